#!/usr/bin/python3
# Half-precision conversions with numpy. Usage: half_float.py FOLDER. Writes
# FOLDER/all.f32ref (every 16-bit pattern widened to float32) and, for
# FOLDER/values.f32, FOLDER/values.f16ref (each value rounded to float16).
import os
import sys

import numpy as np

folder = sys.argv[1]
np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16).astype(np.float32).tofile(
    os.path.join(folder, "all.f32ref"))
values = np.fromfile(os.path.join(folder, "values.f32"), dtype=np.float32)
with np.errstate(over="ignore"):
    values.astype(np.float16).view(np.uint16).tofile(os.path.join(folder, "values.f16ref"))
