#!/usr/bin/python3
# PLDA features as the reference pipeline computes them. Usage:
# plda_features.py FOLDER. Writes random PLDA arrays as FOLDER/xvec_transform.npz
# (mean1, mean2, lda; np.savez) and FOLDER/plda.npz (mu, tr, psi;
# np.savez_compressed), then, for the float32 embeddings of
# FOLDER/embeddings.f32 (rows of 256), FOLDER/features.f64 (rows of 128) and
# FOLDER/phi.f64, by the steps of the reference: length normalisations, LDA,
# W = inv(tr' tr), B = inv((tr' / psi) tr), (acvar, wccn) = eigh(B, W) reversed.
import os
import sys

import numpy as np
from scipy.linalg import eigh

folder = sys.argv[1]
rng = np.random.default_rng(11)
mean1 = rng.standard_normal(256) * 0.1
mean2 = rng.standard_normal(128) * 0.1
lda = rng.standard_normal((256, 128)) / 16
mu = rng.standard_normal(128) * 0.1
tr = rng.standard_normal((128, 128)) / np.sqrt(128) + np.eye(128)
psi = rng.uniform(0.1, 50.0, 128)
np.savez(os.path.join(folder, "xvec_transform.npz"), mean1=mean1, mean2=mean2, lda=lda)
np.savez_compressed(os.path.join(folder, "plda.npz"), mu=mu, tr=tr, psi=psi)


def l2_norm(x):
    return x / np.linalg.norm(x, axis=1, ord=2)[:, np.newaxis]


x = np.fromfile(os.path.join(folder, "embeddings.f32"), dtype=np.float32).reshape(-1, 256).astype(np.float64)
W = np.linalg.inv(tr.T.dot(tr))
B = np.linalg.inv((tr.T / psi).dot(tr))
acvar, wccn = eigh(B, W)
phi = acvar[::-1]
plda_tr = wccn.T[::-1]
x1 = np.sqrt(128) * l2_norm(lda.T.dot((np.sqrt(256) * l2_norm(x - mean1)).T).T - mean2)
features = (x1 - mu).dot(plda_tr.T)[:, :128]
features.tofile(os.path.join(folder, "features.f64"))
phi[:128].tofile(os.path.join(folder, "phi.f64"))
