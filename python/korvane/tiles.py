"""How far the local routines reach, for running them on tiles with overlap.

A local routine's output at a pixel depends on the input within ``depth``
rows and columns of it, and at the image border the routine clips its window
to the image. With ``dask.array.map_overlap(..., depth=depth,
boundary="none")`` every tile sees its neighbours' pixels up to that depth and
the tiles at the border see the true image border, so the tiled result equals
the one-shot result exactly. Example::

    import dask.array as da, korvane, numpy
    big = da.from_array(image, chunks=(1024, 1024))
    d = korvane.overlap_depth("median", width=7, height=5)
    out = big.map_overlap(lambda t: korvane.median(t, 7, 5), depth=d,
                          boundary="none", dtype="uint8",
                          meta=numpy.array((), dtype="uint8")).compute()

Every tile with its overlap must still hold the routine's window (the
routine refuses a window larger than its image): keep the chunks at least as
large as the window, merging a thin last chunk into its neighbour if need be.
(``meta`` keeps dask from calling the routine on an empty probe array,
which the routine would refuse.)

For a colour image give the chunks and the depth of the third axis too
(chunks=(1024, 1024, 3), depth={0: r, 1: c, 2: 0}).
"""


def _odd(v):
    return v - 1 if v % 2 == 0 else v


def _window(w, h=None):
    h = w if h is None else h
    return (_odd(h) // 2, _odd(w) // 2)


# name -> function of the routine's parameters giving (rows, columns).
OVERLAP = {
    "averaging": lambda width=7: _window(width),
    "binomial": lambda width=5: _window(width),
    "median": lambda width=3, height=3: _window(width, height),
    "cwmedian": lambda width=3, height=3, weight=3: _window(width, height),
    "sobel": lambda: (2, 2),
    "rosenfeld": lambda: (2, 2),
    "roberts": lambda: (2, 2),
    "gradient": lambda: (2, 2),
    "dilate": lambda radius=1: (radius, radius),
    "erode": lambda radius=1: (radius, radius),
    "open": lambda radius=1: (2 * radius, 2 * radius),
    "close": lambda radius=1: (2 * radius, 2 * radius),
}


def overlap_depth(name, *args, **kwargs):
    """The overlap {0: rows, 1: columns} a tile must share with its
    neighbours for routine ``name`` with these parameters; KeyError for a
    global routine."""
    if name not in OVERLAP:
        raise KeyError(f"{name} is not a local routine: run it on the whole image")
    rows, cols = OVERLAP[name](*args, **kwargs)
    return {0: rows, 1: cols}
