// The separable box mean of odd width with windows clipped at the border of
// the work image, and the averaging filter built on it.
//
// Output rule: with an odd width 2h + 1, output p of a line is the integer
// part of the mean of the inputs max(0, p - h) .. min(n - 1, p + h); the
// window shrinks at the border instead of reading outside the line. `flou`
// runs it along every row, truncates, then along every column of the row
// results, and truncates again. Pixels outside the image area are never read:
// the area's border is the work image's border.
#pragma once

#include "platform/imglib/imglib.h"

// Box mean of one line of nb_pt samples into bufout (nb_pt >= flou_largeur).
// The running sum and the count are single-precision floats; the sums are
// whole numbers below 2^24, so they are exact and the truncated quotient is
// the integer part of the true mean. For an even width w the window of output
// p is p - (w / 2 - 1) .. p + w / 2, clipped.
void flou_ligne(int flou_largeur, const unsigned char* bufin, unsigned char* bufout, int nb_pt);
// Smooths the x * y work image (row-major, row 0 the area's top row) in place
// with a largeur x largeur box mean, rows first, then columns, each pass
// truncated to an integer. Returns `image`, or nullptr when its line buffers
// cannot be allocated (the image is then unchanged). Requires
// 1 <= largeur <= min(x, y); outside that it returns nullptr and changes
// nothing. The cost per pixel grows at most with the logarithm of the width
// (sums by doubling along the rows, running sums down the columns); the
// result is the one flou_ligne gives on every row and then every column.
unsigned char* flou(int largeur, unsigned char* image, int x, int y);
// The averaging filter on the area: an even width is used as width - 1; 0,
// -26 (not 8-bit grayscale with imgtype 1, not 24-bit), -5 (width below 3 or
// above the area's width or height), -14 (work memory could not be had).
// It works on the area itself, all channels at once, with all its memory
// taken before the first pixel is written, so every refusal leaves the image
// unchanged; only windows wider than 257, which go through one channel plane
// at a time, may leave the earlier channels of a 24-bit area smoothed after a
// -14.
int averaging(int width, imgdes* srcimg, imgdes* desimg);
