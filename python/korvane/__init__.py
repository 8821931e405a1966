"""Korvane's own image algorithms and file formats on NumPy arrays.

Images are ``uint8`` arrays: H x W for gray, H x W x 3 in R, G, B order for
colour. Every function returns a new array and takes an optional
``area=(left, top, right, bottom)`` (inclusive, as in the program); pixels
outside the area are returned unchanged. The routines are the program's own,
so results match the workbench and its batch runner to the bit.

Errors raise ``ValueError`` (bad parameters or depth), ``MemoryError``
("Insufficient memory") or ``OSError`` (files), carrying the program's own
message; an array of another dtype raises ``TypeError``. The interpreter lock
is released while a routine runs, so threads run routines in parallel (the
median filter, the morphology engine and the edge-driven engine one call at a
time each).

Local routines (each output pixel depends only on a window around it, the
image border handled by the routine): averaging, binomial, median, cwmedian,
sobel, rosenfeld, roberts, gradient, and dilate/erode/open/close with
``binary`` given. They can be run tile by tile with overlap: see
``korvane.tiles``. Global routines must see the whole image: the histogram
thresholds, canny (hysteresis), skeleton, homogene, straighten and the
edge-driven engine (dalmoret, contour, zorlanet, impressionism).
"""

from ._korvane import *  # noqa: F401,F403
from ._korvane import FILE_TYPES  # noqa: F401
from .tiles import OVERLAP, overlap_depth  # noqa: F401
