#!/usr/bin/python3
# Reference log-mel features for the recogniser's 512-point front end, computed with
# torch and torchaudio in double precision. Usage: nemo_mel.py FOLDER. Reads every FOLDER/*.f32 (raw
# float32 samples at 16 kHz) and writes FOLDER/<name>.mel: frame-major float32,
# 128 values per frame. Also writes FOLDER/filterbank.ref: 257 x 128 float32.
import glob
import os
import sys

import numpy as np
import torch
import torchaudio.functional as F

folder = sys.argv[1]
filterbank = F.melscale_fbanks(257, 0.0, 8000.0, 128, 16000, norm="slaney", mel_scale="slaney")
filterbank.numpy().astype(np.float32).tofile(os.path.join(folder, "filterbank.ref"))
filterbank = filterbank.double()
window = torch.hann_window(400, periodic=False, dtype=torch.float64)
for path in sorted(glob.glob(os.path.join(folder, "*.f32"))):
    x = torch.from_numpy(np.fromfile(path, dtype=np.float32).astype(np.float64))
    emphasised = torch.cat([x[:1], x[1:] - 0.97 * x[:-1]])
    spectrum = torch.stft(emphasised, n_fft=512, hop_length=160, win_length=400, window=window,
                          center=True, pad_mode="constant", return_complex=True)
    power = spectrum.real ** 2 + spectrum.imag ** 2  # [257, frames]
    mel = torch.log(filterbank.T @ power + 2.0 ** -24)  # [128, frames]
    mel.T.contiguous().numpy().astype(np.float32).tofile(path[:-4] + ".mel")
