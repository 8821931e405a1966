"""The module against the batch runner, and its handling of arrays and errors."""
import threading

import numpy as np
import pytest

import korvane
from conftest import photo, run_runner

# module call, runner command words. Every routine with non-default
# parameters where it has any, so that the parameters reach the routine in
# the right order.
CASES = [
    ("otsu", {}, ["otsu"]),
    ("pun", {}, ["pun"]),
    ("kapur", {}, ["kapur"]),
    ("kittler", {}, ["kittler"]),
    ("abutaleb", {"width": 7}, ["abutaleb", 7]),
    ("averaging", {"width": 9}, ["averaging", 9]),
    ("binomial", {"width": 7}, ["binomial", 7]),
    ("median", {"width": 5, "height": 7}, ["median", 5, 7]),
    ("cwmedian", {"width": 5, "height": 3, "weight": 4}, ["cwmedian", 5, 3, 4]),
    ("homogene", {"width": 15}, ["homogene", 15]),
    ("straighten", {"width": 21}, ["straighten", 21]),
    ("canny", {"sigma": 1.5, "tlow": 0.3, "thigh": 0.8}, ["canny", 1.5, 0.3, 0.8]),
    ("dilate", {"radius": 2}, ["dilate_8", 2]),
    ("erode", {"radius": 3}, ["erode_8", 3]),
    ("open", {"radius": 1}, ["open_8", 1]),
    ("close", {"radius": 2}, ["close_8", 2]),
    ("sobel", {}, ["sobel"]),
    ("rosenfeld", {}, ["rosenfeld"]),
    ("roberts", {}, ["roberts"]),
    ("gradient", {}, ["subtraction"]),
    ("dalmoret", {"mode": 1, "frame": 7}, ["dalmoret", 1, 7]),
    ("contour", {"mode": 2, "frame": 11, "expo": 1.5}, ["contour", 2, 11, 1.5]),
    ("zorlanet", {"mode": 0, "frame": 9, "expo": 2.0, "op": 3, "beta": 1.5, "k": 1},
     ["zorlanet", 0, 9, 2.0, 3, 1.5, 1]),
    ("impressionism", {"mode": 1, "frame": 13, "expo": 0.5, "delta": 3.0}, ["impressionism", 1, 13, 0.5, 3.0]),
]
THRESHOLDS = {"otsu", "pun", "kapur", "kittler", "abutaleb"}


def call(name, image, kwargs, area=None):
    out = getattr(korvane, name)(image, area=area, **kwargs)
    return out[0] if name in THRESHOLDS else out


@pytest.mark.parametrize("name,kwargs,words", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("depth", ["gray", "rgb"])
@pytest.mark.parametrize("area", [None, (9, 5, 80, 60)], ids=["whole", "area"])
def test_same_bits_as_the_runner(tmp_path, request, name, kwargs, words, depth, area):
    image = request.getfixturevalue(depth)
    expected = run_runner(tmp_path, image, words, area)
    got = call(name, image, kwargs, area)
    assert got.dtype == np.uint8 and got.shape == image.shape
    np.testing.assert_array_equal(got, expected)
    if area is not None:
        # Outside the area nothing moved.
        l, t, r, b = area
        mask = np.ones(image.shape[:2], bool)
        mask[t:b + 1, l:r + 1] = False
        np.testing.assert_array_equal(got[mask], image[mask])


def test_skeleton_same_bits_as_the_runner(tmp_path, gray):
    two = korvane.otsu(gray)[0]
    np.testing.assert_array_equal(korvane.skeleton(two), run_runner(tmp_path, two, ["skelet_8"]))


def test_defaults_are_the_dialogs(tmp_path, gray):
    # The runner's missing arguments keep what the dialog shows when it opens.
    for name, words in [("averaging", ["averaging"]), ("median", ["median"]), ("canny", ["canny"]),
                        ("dalmoret", ["dalmoret"]), ("impressionism", ["impressionism"])]:
        np.testing.assert_array_equal(call(name, gray, {}), run_runner(tmp_path, gray, words, name=name))


def test_threshold_levels_per_channel(rgb):
    image, levels = korvane.otsu(rgb)
    assert isinstance(levels, tuple) and len(levels) == 3
    for c in range(3):
        plane, level = korvane.otsu(np.ascontiguousarray(rgb[:, :, c]))
        assert level == levels[c]
        np.testing.assert_array_equal(image[:, :, c], plane)
        np.testing.assert_array_equal(plane, np.where(rgb[:, :, c] > level, 255, 0))
    _, st = korvane.abutaleb(rgb[:, :, 1].copy())
    assert len(st) == 2 and all(0 <= v <= 255 for v in st)


def test_strided_and_fortran_arrays_read_exactly(rgb):
    expected_gray = korvane.median(np.ascontiguousarray(rgb[::2, ::3, 1]), 5, 5)
    np.testing.assert_array_equal(korvane.median(rgb[::2, ::3, 1], 5, 5), expected_gray)
    fortran = np.asfortranarray(rgb)
    np.testing.assert_array_equal(korvane.sobel(fortran), korvane.sobel(rgb))
    reversed_ = rgb[::-1, ::-1]
    np.testing.assert_array_equal(korvane.averaging(reversed_, 5), korvane.averaging(reversed_.copy(), 5))
    # The input is never written.
    before = rgb.copy()
    korvane.median(rgb, 3, 3)
    np.testing.assert_array_equal(rgb, before)


ERRORS = [
    (lambda g: korvane.median(g, 2, 5), ValueError, "Invalid Data: width must be 3..101"),
    (lambda g: korvane.averaging(g, 103), ValueError, "Invalid Data"),
    (lambda g: korvane.canny(g, sigma=0.0), ValueError, "Invalid Data: sigma"),
    (lambda g: korvane.canny(g, thigh=float("nan")), ValueError, "Invalid Data"),
    (lambda g: korvane.dilate(g, 16), ValueError, "radius must be 1..15"),
    (lambda g: korvane.dalmoret(g, frame=37), ValueError, "frame must be 3..36"),
    (lambda g: korvane.zorlanet(g, k=2), ValueError, "k must be 0..1"),
    (lambda g: korvane.skeleton(g), ValueError, "This is not a binary image"),
    (lambda g: korvane.otsu(g, area=(10, 10, 5, 20)), ValueError, "does not lie inside"),
    (lambda g: korvane.otsu(g, area=(0, 0, 96, 10)), ValueError, "does not lie inside"),
    # A window larger than the area: the routine's own refusal.
    (lambda g: korvane.median(g, 9, 9, area=(0, 0, 4, 4)), ValueError, "Invalid Data"),
    (lambda g: korvane.median(g[:1, :1].copy()), ValueError, "Invalid Data"),
    (lambda g: korvane.otsu(g.astype(np.float32)), TypeError, "uint8"),
    (lambda g: korvane.otsu(g.astype(np.int8)), TypeError, "uint8"),
    (lambda g: korvane.otsu(np.zeros((4, 4, 4), np.uint8)), ValueError, "H x W x 3"),
    (lambda g: korvane.otsu(np.zeros((0, 5), np.uint8)), ValueError, "empty"),
    (lambda g: korvane.otsu(np.zeros(5, np.uint8)), ValueError, "dimensions"),
    (lambda g: korvane.load("/nonexistent/x.png"), OSError, "Cannot open /nonexistent/x.png"),
    (lambda g: korvane.load("/tmp/x.xyz"), OSError, "Invalid filetype: /tmp/x.xyz"),
]


@pytest.mark.parametrize("fn,exc,text", ERRORS)
def test_errors_carry_the_programs_message(gray, fn, exc, text):
    with pytest.raises(exc, match=text.replace(".", r"\.").replace("(", r"\(")):
        fn(gray)


def test_one_pixel_images(gray):
    one = gray[:1, :1].copy()
    assert korvane.otsu(one)[0].shape == (1, 1)
    rgb1 = np.zeros((1, 1, 3), np.uint8)
    assert korvane.kapur(rgb1)[0].shape == (1, 1, 3)


def test_files_round_trip_and_refusals(tmp_path, gray, rgb):
    for name, image in [("g.png", gray), ("c.tif", rgb), ("c.bmp", rgb), ("g.pcx", gray)]:
        korvane.save(str(tmp_path / name), image)
        np.testing.assert_array_equal(korvane.load(str(tmp_path / name)), image)
    korvane.save(str(tmp_path / "l.tif"), gray, type="TIF LZW")
    np.testing.assert_array_equal(korvane.load(str(tmp_path / "l.tif")), gray)
    assert "Image width: 96" in korvane.info(str(tmp_path / "g.png"))
    with pytest.raises(ValueError, match="writes .png files"):
        korvane.save(str(tmp_path / "x.bmp"), gray, type="PNG")
    with pytest.raises(ValueError, match="cannot be saved as TIF Group 4"):
        korvane.save(str(tmp_path / "x.tif"), gray, type=4)
    with pytest.raises(ValueError, match="unknown file type"):
        korvane.save(str(tmp_path / "x.tif"), gray, type="TIFF")
    with pytest.raises(OSError, match="Cannot create"):
        korvane.save(str(tmp_path / "missing" / "x.png"), gray)


def test_threads_run_in_parallel_with_the_same_results():
    images = [photo(120, 100, 1 + 2 * (i % 2), seed=10 + i) for i in range(8)]
    calls = [lambda im: korvane.median(im, 7, 7), lambda im: korvane.canny(im, 1.0),
             lambda im: korvane.dilate(im, 3), lambda im: korvane.averaging(im, 5),
             lambda im: korvane.skeleton(np.where(im >= 128, 255, 0).astype(np.uint8))]
    expected = [[c(im) for c in calls] for im in images]
    got = [[None] * len(calls) for _ in images]

    def work(i):
        for k, c in enumerate(calls):
            got[i][k] = c(images[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(images))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(len(images)):
        for k in range(len(calls)):
            np.testing.assert_array_equal(got[i][k], expected[i][k])


def test_docstrings_state_ranges():
    assert "3..101" in korvane.median.__doc__
    assert "0.1..200" in korvane.canny.__doc__


def test_every_function_documents_its_numerics():
    for name in ["otsu", "pun", "kapur", "kittler", "abutaleb", "averaging", "binomial", "median", "cwmedian",
                 "homogene", "straighten", "canny", "dilate", "erode", "open", "close", "skeleton", "sobel",
                 "rosenfeld", "roberts", "gradient", "dalmoret", "contour", "zorlanet", "impressionism"]:
        assert "Numerics:" in getattr(korvane, name).__doc__, name


def test_an_image_over_the_pixel_limit_is_a_memory_error():
    # The limit is read at every image, so a subprocess is not needed.
    import os

    old = os.environ.get("KORVANE_MAX_PIXELS")
    os.environ["KORVANE_MAX_PIXELS"] = "100"
    try:
        with pytest.raises(MemoryError, match="Insufficient memory"):
            korvane.median(np.zeros((20, 20), np.uint8))
        assert korvane.median(np.zeros((5, 20), np.uint8)).shape == (5, 20)
    finally:
        if old is None:
            del os.environ["KORVANE_MAX_PIXELS"]
        else:
            os.environ["KORVANE_MAX_PIXELS"] = old
