#!/usr/bin/python3
# Archives of NumPy arrays as NumPy itself writes and reads them. Usage:
# numpy_npz.py FOLDER. Writes FOLDER/stored.npz (np.savez) and
# FOLDER/compressed.npz (np.savez_compressed) with float32 and float64 arrays in
# C and Fortran order, and FOLDER/reference.txt: for every archive and array as
# np.load reads it, a line "archive name shape..." and a line of its values in
# row-major order.
import os
import sys

import numpy as np

folder = sys.argv[1]
rng = np.random.default_rng(7)
arrays = {
    "vector64": rng.standard_normal(256),
    "matrix32": rng.standard_normal((256, 128)).astype(np.float32),
    "fortran64": np.asfortranarray(rng.standard_normal((5, 7))),
    "fortran32": np.asfortranarray(rng.standard_normal((3, 4, 2)).astype(np.float32)),
    "scalar": np.float64(0.1),
    "empty": np.zeros((0, 3)),
}
np.savez(os.path.join(folder, "stored.npz"), **arrays)
np.savez_compressed(os.path.join(folder, "compressed.npz"), **arrays)
with open(os.path.join(folder, "reference.txt"), "w") as out:
    for archive in ("stored", "compressed"):
        with np.load(os.path.join(folder, archive + ".npz")) as loaded:
            for name in loaded.files:
                array = loaded[name]
                out.write(" ".join([archive, name] + [str(d) for d in array.shape]) + "\n")
                out.write(" ".join(repr(float(v)) for v in np.ravel(array, order="C")) + "\n")
