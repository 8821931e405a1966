// The binomial filter: a separable weighted mean whose weights are the
// binomial coefficients C(largeur - 1, k), a discrete approximation of a
// Gaussian, with windows clipped at the border of the work image.
//
// Output rule: output j of a line is the integer part of
//   sum of in[k] * C(largeur - 1, h + k - j) / sum of C(largeur - 1, h + k - j)
// over k = j - h .. j + h clipped to the line (h = largeur / 2), so at the
// border the weights are renormalised by their partial sum. `flou_binomial`
// runs it along every row, truncates, then along every column of the row
// results, and truncates again.
//
// Arithmetic, our choice: the weights are the exact coefficients (a Pascal
// triangle in 128-bit integers) and both sums are exact integers, so the
// quotient is the true weighted mean and a uniform area stays unchanged at
// every width. Sums held in single precision would stay exact only below
// 2^24, which every width up to 17 respects: there the result is the one of
// single-precision sums. From width 19 on such sums round (a uniform 133
// became 132 at width 19); exact sums do not. Exact 128-bit sums hold widths
// up to 121; wider windows are refused.
#pragma once

#include "platform/imglib/imglib.h"

// One weight of the line: C(n, k) is exact in 128 bits for every n < 128.
typedef unsigned __int128 pascal_t;

// Widest window whose sums fit exactly: 255 * 2^(largeur - 1) < 2^128.
enum { BINOMIAL_MAX_WIDTH = 121 };

// Weighted mean of one line of nb_pt samples (nb_pt >= flou_largeur, odd
// flou_largeur <= BINOMIAL_MAX_WIDTH) with the weights cpascal[0 .. flou_largeur - 1].
void flou_ligne_binomial(int flou_largeur, const unsigned char* bufin, unsigned char* bufout, int nb_pt,
                         const pascal_t* cpascal);
// Smooths the x * y work image in place, rows first, then columns. Returns
// `image`, or nullptr when a table or line buffer cannot be allocated (the
// image is then unchanged). Requires an odd 1 <= largeur <= min(x, y) and
// largeur <= BINOMIAL_MAX_WIDTH; outside that it returns nullptr and changes
// nothing.
unsigned char* flou_binomial(int largeur, unsigned char* image, int x, int y);
// The binomial filter on the area: an even width is used as width - 1; 0,
// -26 (not 8-bit grayscale with imgtype 1, not 24-bit), -5 (width below 3,
// above the area's width or height, or above BINOMIAL_MAX_WIDTH), -14 (work
// memory could not be had). It works on the area itself, all channels at
// once, with all its memory taken before the first pixel is written, so every
// refusal leaves the image unchanged.
int binomial(int width, imgdes* srcimg, imgdes* desimg);
