#!/usr/bin/python3
# Independent references for the offline diarization tests: SciPy, fastcluster,
# scikit-learn, torch, Python's base64 and a NumPy transcription of VBx. Run
# with Debian's /usr/bin/python3.
# Inputs are whitespace-separated numbers in files; results are printed one
# value per line with full precision.
import sys

import numpy as np


def emit(values):
    for value in np.asarray(values, dtype=float).ravel():
        print(repr(float(value)))


def linkage(data_file):
    import fastcluster
    from scipy.cluster.hierarchy import linkage as scipy_linkage
    x = np.loadtxt(data_file, ndmin=2)
    emit(scipy_linkage(x, 'centroid'))
    emit(fastcluster.linkage_vector(x, 'centroid'))


def cut(linkage_file, *distances):
    from scipy.cluster.hierarchy import fcluster
    z = np.loadtxt(linkage_file, ndmin=2)
    for distance in distances:
        labels = fcluster(z, float(distance), criterion='monocrit', monocrit=z[:, 2])
        first_seen = {}
        emit([first_seen.setdefault(label, len(first_seen)) for label in labels])


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2**64
        return self.state

    def below(self, bound):
        product = self.next() * bound
        if product % 2**64 < bound:
            threshold = (2**64 - bound) % bound
            while product % 2**64 < threshold:
                product = self.next() * bound
        return product >> 64


def lcg(seed, *bounds):
    generator = Lcg(int(seed))
    states = [generator.next() for _ in range(5)]
    draws = [generator.below(int(bound)) for bound in bounds]
    for value in states + draws:
        print(value)


def kmeans(data_file, k, *seeds):
    from sklearn.cluster import KMeans
    x = np.loadtxt(data_file, ndmin=2)
    norms = np.sqrt((x * x).sum(axis=1))
    x = np.where(norms[:, None] > 1e-10, x / np.where(norms > 1e-10, norms, 1)[:, None], x)
    for seed in seeds:
        generator = Lcg(int(seed))
        order = list(range(len(x)))
        for i in range(len(x) - 1):
            j = i + generator.below(len(x) - i)
            order[i], order[j] = order[j], order[i]
        init = x[order[:int(k)]]
        model = KMeans(n_clusters=int(k), init=init, n_init=1, algorithm='lloyd', tol=0, max_iter=100).fit(x)
        emit(model.labels_)
        emit(model.cluster_centers_)


def vbx(features_file, psi_file, gamma_file, max_iterations, tolerance, fa, fb, smoothing):
    x = np.loadtxt(features_file, ndmin=2)
    phi = np.maximum(np.loadtxt(psi_file, ndmin=1), 1e-12)
    gamma = np.loadtxt(gamma_file, ndmin=2)
    fa, fb, tolerance, smoothing = float(fa), float(fb), float(tolerance), float(smoothing)
    n, d = x.shape
    k = gamma.shape[1]
    a = smoothing * gamma
    e = np.exp(a - a.max(axis=1, keepdims=True))
    gamma = e / e.sum(axis=1, keepdims=True)
    pi = np.full(k, 1.0 / k)
    rho = x * np.sqrt(phi)
    g = -0.5 * ((x * x).sum(axis=1) + d * 1.8378770664093453)
    r = fa / fb
    elbos = []
    for i in range(int(max_iterations)):
        inv_l = 1.0 / (r * gamma.sum(axis=0)[:, None] * phi + 1)
        alpha = r * inv_l * gamma.T.dot(rho)
        log_p = fa * (rho.dot(alpha.T) - 0.5 * (inv_l + alpha**2).dot(phi) + g[:, None])
        a = log_p + np.log(np.maximum(pi, 1e-8))
        m = a.max(axis=1, keepdims=True)
        z = np.exp(a - m).sum(axis=1, keepdims=True)
        gamma = np.exp(a - m) / z
        pi = gamma.sum(axis=0) / gamma.sum()
        elbos.append((m + np.log(z)).sum() + fb / 2 * (np.log(inv_l).sum() - inv_l.sum() - (alpha**2).sum() + k * d))
        if i > 0 and abs(elbos[-1] - elbos[-2]) < tolerance:
            break
    print(len(elbos))
    emit(gamma)
    emit(pi)
    emit(elbos)


def log_softmax(scores_file):
    from scipy.special import log_softmax as reference
    emit(reference(np.loadtxt(scores_file, ndmin=2), axis=1))


def b64decode(text_file):
    import base64
    print(base64.b64decode(open(text_file, 'rb').read()).hex())


if __name__ == '__main__':
    commands = {'linkage': linkage, 'cut': cut, 'lcg': lcg, 'kmeans': kmeans, 'vbx': vbx,
                'log_softmax': log_softmax, 'b64decode': b64decode}
    commands[sys.argv[1]](*sys.argv[2:])
