#!/usr/bin/env python3
"""Writes core7.txt: a made-up sediment-core series with uneven ages.

Ages grow by gamma-distributed steps (sedimentation is uneven), the value is
an AR(1) red-noise signal on a slow trend, with a warm excursion in the
middle whose variability is larger.  Deterministic: the same file each run.
"""
import math
import random

rng = random.Random(7)
age = 0.0
signal = 0.0
lines = ["# Core 7 (synthetic), benthic d18O", "# age [yr BP]   d18O [permil]"]
for i in range(420):
    age += rng.gammavariate(2.0, 2.4)
    excursion = math.exp(-((age - 1000.0) / 180.0) ** 2)
    signal = 0.8 * signal + rng.gauss(0.0, 0.08 * (1.0 + 2.0 * excursion))
    value = 3.2 + 0.0004 * age - 0.6 * excursion + signal
    lines.append(f"{age:9.2f}  {value:7.3f}")
open("core7.txt", "w").write("\n".join(lines) + "\n")
