#!/usr/bin/python3
# Reference log-mel features of the decoder-only recogniser's front end with torch and
# torchaudio. Usage: whisper_mel.py FOLDER. Reads every FOLDER/*.f32 (raw float32 at
# 16 kHz) and writes FOLDER/<name>.mel: 128 rows of frames, float32, mel-major. Also
# writes FOLDER/filterbank.ref: 201 x 128 float32.
import glob
import os
import sys

import numpy as np
import torch
import torchaudio.functional as F

folder = sys.argv[1]
filterbank = F.melscale_fbanks(201, 0.0, 8000.0, 128, 16000, norm="slaney", mel_scale="htk")
filterbank.numpy().astype(np.float32).tofile(os.path.join(folder, "filterbank.ref"))
window = torch.hann_window(400, periodic=True)
for path in sorted(glob.glob(os.path.join(folder, "*.f32"))):
    x = torch.from_numpy(np.fromfile(path, dtype=np.float32))
    frames = x.shape[0] // 160
    padded = torch.cat([x, torch.zeros(240)])
    spectrum = torch.stft(padded, n_fft=400, hop_length=160, window=window, center=False, return_complex=True)
    power = (spectrum.abs() ** 2)[:, :frames]  # [201, frames]
    mel = torch.clamp(filterbank.T @ power, min=1e-10).log10()
    mel = torch.maximum(mel, mel.max() - 8.0)
    mel = (mel + 4.0) / 4.0
    mel.contiguous().numpy().astype(np.float32).tofile(path[:-4] + ".mel")
