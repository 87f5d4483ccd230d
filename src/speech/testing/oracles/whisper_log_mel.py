#!/usr/bin/python3
# Reference log-mel features of Whisper's feature extractor, written out in NumPy from its
# formula alone (no torch, nothing of ours): mel filters on Slaney's scale (linear below
# 1 kHz, logarithmic above) each scaled to unit area, as librosa makes the filters Whisper
# ships; a periodic Hann window of 400; frames every 160 samples, centred, on the signal
# reflected by 200 at each end; the power spectrum of a 400-point FFT; the last frame
# dropped; log10 of max(x, 1e-10); a floor at the maximum - 8; then (x + 4) / 4.
# Usage: whisper_log_mel.py FOLDER. Reads every FOLDER/*.f32 (raw float32 at 16 kHz) and
# writes FOLDER/<name>.mel: 128 rows of frames, float32, mel-major. Also writes
# FOLDER/filterbank.ref: 128 x 201 float32, band-major.
import glob
import os
import sys

import numpy as np

RATE, N_FFT, HOP, BANDS = 16000, 400, 160, 128


def hz_to_mel(hz):
    hz = np.asarray(hz, dtype=np.float64)
    linear = hz / (200.0 / 3.0)
    logarithmic = 15.0 + np.log(np.maximum(hz, 1e-10) / 1000.0) / (np.log(6.4) / 27.0)
    return np.where(hz >= 1000.0, logarithmic, linear)


def mel_to_hz(mel):
    mel = np.asarray(mel, dtype=np.float64)
    linear = mel * (200.0 / 3.0)
    logarithmic = 1000.0 * np.exp((np.log(6.4) / 27.0) * (mel - 15.0))
    return np.where(mel >= 15.0, logarithmic, linear)


def mel_filters():
    frequencies = np.linspace(0.0, RATE / 2, 1 + N_FFT // 2)
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(RATE / 2), BANDS + 2))
    widths = np.diff(edges)
    ramps = edges[:, None] - frequencies[None, :]
    weights = np.zeros((BANDS, frequencies.size))
    for band in range(BANDS):
        rising = -ramps[band] / widths[band]
        falling = ramps[band + 2] / widths[band + 1]
        weights[band] = np.maximum(0.0, np.minimum(rising, falling))
    weights *= (2.0 / (edges[2:] - edges[:-2]))[:, None]
    return weights.astype(np.float32)


def log_mel(samples, filters):
    padded = np.pad(samples.astype(np.float64), N_FFT // 2, mode="reflect")
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(N_FFT) / N_FFT)
    count = 1 + (padded.size - N_FFT) // HOP
    frames = np.stack([padded[t * HOP:t * HOP + N_FFT] * window for t in range(count)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    power = power[:-1]
    mel = filters.astype(np.float64) @ power.T
    logs = np.log10(np.maximum(mel, 1e-10))
    logs = np.maximum(logs, logs.max() - 8.0)
    return (logs + 4.0) / 4.0


folder = sys.argv[1]
filters = mel_filters()
filters.tofile(os.path.join(folder, "filterbank.ref"))
for path in sorted(glob.glob(os.path.join(folder, "*.f32"))):
    samples = np.fromfile(path, dtype=np.float32)
    log_mel(samples, filters).astype(np.float32).tofile(path[:-4] + ".mel")
