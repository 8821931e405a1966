// The median and centred weighted median filters: each pixel of each channel
// of the area becomes a rank value of the rectangular window around it.
//
// Output rule: the window of pixel (i, j) is rows i - v .. i + v and columns
// j - h .. j + h (h = largeur / 2, v = hauteur / 2), clipped to the area, so
// pixels outside the area are never read. With N the number of pixels of the
// clipped window and cwm extra counts given to the centre pixel, the result is
// the smallest level k such that at least (N + 2 * cwm + 1) / 2 of the
// N + cwm counts are <= k. With cwm 0 that is the ordinary median, the
// (N + 1) / 2-th smallest value; with cwm > 0 the choice leans toward the
// upper values. Every output is computed from input values only.
//
// Cost: 3 x 3 and 5 x 5 windows go through sorting networks of byte-wise
// minima and maxima (16 or 32 bytes at a time, all channels of a row at
// once), other windows of up to 16383 pixels through column histograms
// updated 16 counts at a time (the same cost per pixel for every window
// size), larger ones through the row walk with its running histogram (cost
// growing with the window height). All give the same level at every vector
// width. Bands of rows, or tiles of the column histograms, are shared out
// over the cores, each thread with counts of its own.
//
// The module keeps its window and area in file variables, so median is not
// re-entrant (commands run one at a time); first, body and last also use
// the module's histogram and buffers.
#pragma once

#include "platform/imglib/imglib.h"

// The filter on the area: width and height forced odd (an even value - 1);
// `cwm` is the centre weight as entered: weight - 1 extra counts when it is
// not 0, none for 0 (the plain median). 0, -26 (not 8-bit grayscale with
// imgtype 1, not 24-bit), -5 (a window side below 3, or larger than the
// area's width or height), -14 (a buffer could not be allocated; nothing is
// written then). A negative weight is refused with -5.
int median(int width, int height, int cwm, imgdes* srcimg, imgdes* desimg);

// The three row zones of one channel, working on the module's window state
// set up by `median`: rows 0 .. demi_haut - 1 (results into the module's
// first-rows buffer), the rows whose window is whole in height, and the last
// rows (results of row i into row i - demi_haut of `image`, which no window
// still to come reads). `cwm` is the number of extra counts.
void first(unsigned char* image, int cwm);
void body(unsigned char* image, int cwm);
void last(unsigned char* image, int cwm);
