"""Tiles with overlap give the one-shot result; a chain maps over a bag of
files. The local scheduler stands in for a cluster: the code is the same."""
import dask
import dask.array as da
import dask.bag as db
import numpy as np
import pytest

import korvane
from conftest import photo

LOCAL = [
    ("averaging", {"width": 9}),
    ("binomial", {"width": 7}),
    ("median", {"width": 7, "height": 5}),
    ("cwmedian", {"width": 5, "height": 5, "weight": 5}),
    ("sobel", {}),
    ("rosenfeld", {}),
    ("roberts", {}),
    ("gradient", {}),
    ("dilate", {"radius": 3}),
    ("close", {"radius": 2}),
]


def tiled(name, kwargs, image, chunks):
    params = {k: v for k, v in kwargs.items()}
    extra = {"binary": False} if name in ("dilate", "erode", "open", "close") else {}
    fn = getattr(korvane, name)
    depth = korvane.overlap_depth(name, **params)
    if image.ndim == 3:
        depth = {0: depth[0], 1: depth[1], 2: 0}
        chunks = chunks + (3,)
    big = da.from_array(image, chunks=chunks)
    out = big.map_overlap(lambda t: fn(t, **params, **extra), depth=depth, boundary="none", dtype=np.uint8,
                          meta=np.array((), dtype=np.uint8))
    return out.compute(scheduler="threads"), fn(image, **params, **extra)


@pytest.mark.parametrize("name,kwargs", LOCAL, ids=[n for n, _ in LOCAL])
def test_map_overlap_equals_one_shot(name, kwargs):
    image = photo(230, 260, 1, seed=7)
    got, expected = tiled(name, kwargs, image, (58, 66))
    np.testing.assert_array_equal(got, expected)


def test_map_overlap_colour():
    image = photo(150, 170, 3, seed=8)
    got, expected = tiled("median", {"width": 5, "height": 5}, image, (40, 45))
    np.testing.assert_array_equal(got, expected)


def test_global_routines_are_named_so():
    for name in ("otsu", "canny", "skeleton", "homogene", "dalmoret"):
        with pytest.raises(KeyError, match="not a local routine"):
            korvane.overlap_depth(name)


def test_threshold_chain_over_a_bag_of_files(tmp_path):
    paths = []
    for i in range(6):
        p = tmp_path / f"scan{i}.png"
        korvane.save(str(p), photo(64, 80, 1 + 2 * (i % 2), seed=20 + i))
        paths.append(str(p))

    def chain(path):
        return korvane.otsu(korvane.median(korvane.load(path), 3, 3))

    bag = db.from_sequence(paths, npartitions=3).map(chain)
    with dask.config.set(scheduler="threads"):
        results = bag.compute()
    for path, (image, level) in zip(paths, results):
        expected_image, expected_level = chain(path)
        np.testing.assert_array_equal(image, expected_image)
        assert level == expected_level
