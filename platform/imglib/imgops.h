// Operations of the imaging library on the image area: parameters first, then
// the source and the destination descriptor. Each returns 0 or a negative
// code; -26 for a depth the operation does not handle. The area of the source
// is read and the same-sized area of the destination written.
#pragma once

#include "platform/imglib/imglib.h"

// Negative: every bit of the area inverted (v -> 255 - v per byte for 8- and
// 24-bit, 0 <-> 1 for 1-bit). 1-, 8- and 24-bit.
int negative(imgdes* srcimg, imgdes* desimg);
// The area turned upside down (row sty <-> endy). 1-, 8- and 24-bit.
int flipimage(imgdes* srcimg, imgdes* desimg);
// The area reversed left to right (column stx <-> endx). 1-, 8- and 24-bit.
int mirrorimage(imgdes* srcimg, imgdes* desimg);

// ---- point operations (ops_point.cpp) ---------------------------------------
// 8- and 24-bit. Each level v of the area becomes table[v], per channel; an
// 8-bit grayscale image (imgtype 1) maps its pixel values, an 8-bit colour
// palette image maps the red, green and blue of its palette entries (indices
// unchanged, so every pixel of the image showing a changed entry changes).
// Histograms are counted over the area (from the palette colours of its
// pixels for a colour palette image). Results are rounded to the nearest.

// Histogram equalization per channel: v -> 255 (cdf(v) - cdf_min) / (N - cdf_min); one level present: unchanged.
int histoequalize(imgdes* srcimg, imgdes* desimg);
// Auto-levels: the levels lo..hi holding all but 1 % (N / 100 samples) at each end, all channels together, stretched onto 0..255.
int histobrighten(imgdes* srcimg, imgdes* desimg);
// Gamma: v -> 255 (v / 255)^gamma (gamma below 1 brightens); gamma < 0 or not finite: -1.
int gammabrighten(double gamma, imgdes* srcimg, imgdes* desimg);
// Contrast stretch: v <= min -> 0, v >= max -> 255, else 255 (v - min) / (max - min); min == max thresholds at min; min > max or outside 0..255: -1.
int expandcontrast(int min, int max, imgdes* srcimg, imgdes* desimg);
// Brightness: v -> v + amount, limited to 0..255.
int changebright(int amount, imgdes* srcimg, imgdes* desimg);
// v -> v * multiplier, limited to 255; multiplier < 0: -1.
int multiply(int multiplier, imgdes* srcimg, imgdes* desimg);
// v -> v / divisor (integer division); divisor <= 0: -1.
int divide(int divisor, imgdes* srcimg, imgdes* desimg);
// Levels min..max (inclusive) -> newval, others unchanged; min > max or a value outside 0..255: -1.
int exchangelevel(int min, int max, int newval, imgdes* srcimg, imgdes* desimg);
// Threshold: v >= threshold -> 255, else 0.
int kodalith(int threshold, imgdes* srcimg, imgdes* desimg);
// Mid-tone lift for print: v -> v + v (255 - v) / 510 (up to +32 at mid-gray, 0 and 255 kept).
int brightenmidrange(imgdes* srcimg, imgdes* desimg);
// Arbitrary tables: blue through blutab, green through grntab, red through redtab; an 8-bit grayscale image through redtab.
int usetable(const unsigned char* redtab, const unsigned char* grntab, const unsigned char* blutab,
             imgdes* srcimg, imgdes* desimg);
// Mean level of each channel over the area, rounded; an 8-bit grayscale image gives its mean in all three.
int calcavglevel(imgdes* srcimg, int* redavg, int* grnavg, int* bluavg);

// ---- neighbourhood operations (ops_filter.cpp) ------------------------------
// 3 x 3 window per channel, the area's border pixels repeated outside it;
// sums divided and rounded (halves away from zero), limited to 0..255. An
// 8-bit colour palette image is filtered on its pixels' colours and stored as
// the nearest palette colours. 8- and 24-bit (erode and dilate also 1-bit, as
// levels 0/255 stored back at 128).

// Gentle sharpening: kernel -1 -1 -1 / -1 16 -1 / -1 -1 -1, divisor 8.
int sharpengentle(imgdes* srcimg, imgdes* desimg);
// Sharpening: kernel 0 -1 0 / -1 5 -1 / 0 -1 0.
int sharpen(imgdes* srcimg, imgdes* desimg);
// Laplacian outline: kernel -1 -1 -1 / -1 8 -1 / -1 -1 -1 (negative responses become 0).
int outline(imgdes* srcimg, imgdes* desimg);
// Noise removal: the median of the 3 x 3 window.
int removenoise(imgdes* srcimg, imgdes* desimg);
// Convolution (correlation, top row of the kernel on the row above): kernel[0..8] row by row, divisor kernel[9]; divisor 0: -5.
int matrixconv(const signed char* kernel, imgdes* srcimg, imgdes* desimg);
// Blur: the mean of the 3 x 3 window.
int blur(imgdes* srcimg, imgdes* desimg);
// Blocks of factor x factor from the area's top-left corner (smaller at its right and bottom edges) each set to their mean; factor 0 or 1: unchanged; below 0: -1.
int pixellize(int factor, imgdes* srcimg, imgdes* desimg);
// Brightening erosion: v -> v + (max of the window - v) amount / 255, truncated toward zero, limited to 0..255.
int erode(int amount, imgdes* srcimg, imgdes* desimg);
// Darkening dilatation: v -> v + (min of the window - v) amount / 255, truncated toward zero, limited to 0..255.
int dilate(int amount, imgdes* srcimg, imgdes* desimg);

// ---- geometry (ops_geometry.cpp) --------------------------------------------
// Size of the box holding a w x h area turned by angle degrees: with
// s = |trunc(sin r * 32768)| and c = |trunc(cos r * 32768)| (angle reduced into
// (0, 360] or [-360, 0) beyond a turn), dw = (c w + s h + 32767) >> 15,
// dh = (s w + c h + 32767) >> 15, in 64-bit arithmetic. Not finite: -1.
int rotatebox(double angle, unsigned w, unsigned h, unsigned long long* dw, unsigned long long* dh);
// Geometry: an 8-bit destination takes the source's palette and gray flag.
// Rotation about the area's centre, counter-clockwise on screen, bilinear, into the rotatebox() box at the destination's top-left; destination pixels not reached are left as they are. 1-, 8-, 24-bit.
int rotate(double angle, imgdes* srcimg, imgdes* desimg);
// Scaling of the source area into the destination area; mode 1: area average along a shrinking axis, linear interpolation between pixel centres otherwise; mode 0: nearest pixel; other modes -1. 1-, 8-, 24-bit.
int resizeex(imgdes* srcimg, imgdes* desimg, int mode);

// ---- conversions (ops_convert.cpp) ------------------------------------------
// Gray = (299 R + 587 G + 114 B + 500) / 1000 of each pixel (its palette colour for 8-bit) into an 8-bit destination that becomes grayscale (ramp palette, imgtype 1). Source 8 or 24-bit.
int colortogray(imgdes* srcimg, imgdes* desimg);
// 24-bit to an 8-bit palette of `colors` (2..256) entries by median cut; method 2 with Floyd-Steinberg error diffusion, 0 and 1 nearest colour only; others -1.
int convertrgbtopalex(int colors, imgdes* srcimg, imgdes* desimg, int method);
// 8-bit to 24-bit: each pixel gets its palette colour.
int convertpaltorgb(imgdes* srcimg, imgdes* desimg);
// 8-bit to 8-bit with des->colors (2..256) colours: median cut of the colours the area uses, each pixel the nearest new entry (no diffusion).
int reduceimagecolors(imgdes* srcimg, imgdes* desimg);
// 1-bit to 8-bit grayscale: each pixel the luminance of its palette colour (0 and 255 for black and white).
int convert1bitto8bit(imgdes* srcimg, imgdes* desimg);
// 8-bit to 1-bit (palette black, white): mode 0 bit 1 where the level (gray value or palette luminance) >= 128; mode 1 the same with Floyd-Steinberg diffusion; others -1.
int convert8bitto1bit(int mode, imgdes* srcimg, imgdes* desimg);
// Source pixels (1-, 8- or 24-bit) into an 8-bit destination as the nearest colours of the destination's palette (lowest index on a tie); modes 0 and 1 alike, others -1.
int matchcolorimageex(imgdes* srcimg, imgdes* desimg, int mode);

// ---- two-image operations (ops_combine.cpp) ---------------------------------
// Source area and operand area from their top-left corners into the
// destination area, per channel; all of one depth. 8-bit colour palette
// images combine their colours and store the nearest destination colours.

// Sum limited to 255. 8-, 24-bit.
int addimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg);
// Source minus operand, limited to 0. 8-, 24-bit.
int subimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg);
// Bitwise and. 1-, 8-, 24-bit.
int andimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg);
// Bitwise or. 1-, 8-, 24-bit.
int orimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg);
// Bitwise exclusive or. 1-, 8-, 24-bit.
int xorimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg);
// (percent * source + (100 - percent) * operand + 50) / 100; percent outside 0..100: -1. 8-, 24-bit.
int wtaverage(int percent, imgdes* srcimg, imgdes* oprimg, imgdes* desimg);
// The operand's pixel where its level (gray value, or luminance of its colour) is above threshold, else the source's. 8-, 24-bit.
int cover(int threshold, imgdes* srcimg, imgdes* oprimg, imgdes* desimg);
