#!/usr/bin/python3
# Writes PercentileTable.inc: lists of chunk levels with numpy's linear
# percentiles, the reference the detector's percentile is checked against.
# Run with Debian's python3-numpy: /usr/bin/python3 make_percentile_table.py
import pathlib

import numpy

rng = numpy.random.default_rng(20261213)
lists = [
    [0.25],
    [0.5, 0.1],
    [0.003, 0.001, 0.002],
    [0.01, 0.01, 0.01, 0.2],
]
for length in (5, 7, 12, 40, 233):
    lists.append([float(v) for v in rng.uniform(0.0, 0.3, length).astype(numpy.float32)])

rows = []
for values in lists:
    for p in (0.2, 0.5, 0.9):
        expected = numpy.percentile(numpy.array(values, dtype=numpy.float64), p * 100, method="linear")
        rows.append("    {{%s}, %.2ff, %.9ef}," % (", ".join("%.9ef" % v for v in values), p, expected))

out = pathlib.Path(__file__).with_name("PercentileTable.inc")
out.write_text("// Made by make_percentile_table.py; do not edit.\n" + "\n".join(rows) + "\n")
