"""Shared fixtures of the module's tests: photograph-like images and the batch
runner, whose results the module must give to the bit."""
import os
import subprocess

import numpy as np
import pytest

import korvane

RUNNER = os.environ.get("KORVANE_RUN", "korvane-run")


def photo(h, w, channels=1, seed=1):
    """Smooth shapes, a gradient and noise: a small stand-in for a photograph,
    with many levels and edges of every direction."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    planes = []
    for c in range(channels):
        base = 90 + 60 * np.sin(x / (7.0 + 3 * c)) * np.cos(y / (11.0 - 2 * c)) + 0.4 * x
        blob = 80 * np.exp(-(((x - w * (0.3 + 0.2 * c)) ** 2 + (y - h * 0.6) ** 2) / (2 * (0.15 * w) ** 2)))
        square = np.where((abs(x - w * 0.7) < w * 0.12) & (abs(y - h * 0.3) < h * 0.15), 60.0, 0.0)
        plane = base + blob + square + rng.normal(0, 8, size=(h, w))
        planes.append(np.clip(plane, 0, 255).astype(np.uint8))
    return planes[0] if channels == 1 else np.dstack(planes)


def run_runner(tmp_path, image, words, area=None, name="in"):
    """Runs korvane-run on `image` (saved as PNG) with the command words;
    returns the result as the module loads it."""
    src = tmp_path / f"{name}.png"
    out = tmp_path / f"{name}-out.png"
    korvane.save(str(src), image)
    cmd = [RUNNER]
    if area is not None:
        cmd += ["--area", ",".join(str(v) for v in area)]
    cmd += [str(src), str(out)] + [str(w) for w in words]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    return korvane.load(str(out))


@pytest.fixture(scope="session")
def gray():
    return photo(72, 96, 1, seed=3)


@pytest.fixture(scope="session")
def rgb():
    return photo(72, 96, 3, seed=4)
