// Global thresholds chosen from the grey-level histogram of each channel of
// the image area.
//
// Every routine takes a source and a destination image of the same size and
// depth (the commands pass the current image as both) and works on the
// source's area: it reads only the pixels of that area and writes only the
// same positions of the destination; pixels outside the area are neither read
// nor written. Accepted images are 8-bit grayscale (imgtype 1) and 24-bit;
// anything else is refused with -26 before anything is allocated or written.
// A 24-bit area is three independent channels, taken in storage order (blue,
// green, red): each gets its own histogram and its own threshold. The palette
// is never touched.
//
// otsu, pun, kapur and kittler write 255 where the source value is greater
// than the channel's threshold T and 0 elsewhere. abutaleb writes four levels
// (0, 63, 127, 255). Work arrays come from kv_calloc and are all taken before
// the first pixel is written; a refused allocation returns -14 with the image
// unchanged.
//
// Pixels are counted exactly in 64-bit integers. The probabilities are then
// formed from the exact counts, so a level holding more than 2^24 pixels of a
// large scan keeps growing (a single-precision counter would stop at 2^24);
// wherever a float counter would have been exact the results are the same.
//
// The *_threshold functions compute T of one channel from its histogram
// (count[k] = number of pixels of level k; at least one pixel in all). They
// clear the work arrays they are given themselves.
#pragma once

#include <cstdint>

#include "platform/imglib/imglib.h"

// ---- the image routines ----------------------------------------------------
// 0 on success, -26 for a refused image (or a destination of another depth),
// -5 when the area does not lie inside both images, -14 when a work array
// cannot be allocated.
int otsu(imgdes* srcimg, imgdes* desimg);
int pun(imgdes* srcimg, imgdes* desimg);
int kapur(imgdes* srcimg, imgdes* desimg);
int kittler(imgdes* srcimg, imgdes* desimg);
// The same, and `levels` receives the threshold T of each channel (storage
// order: blue, green, red).
int otsu_levels(imgdes* srcimg, imgdes* desimg, int* levels);
int pun_levels(imgdes* srcimg, imgdes* desimg, int* levels);
int kapur_levels(imgdes* srcimg, imgdes* desimg, int* levels);
int kittler_levels(imgdes* srcimg, imgdes* desimg, int* levels);
// Also -5 when the window (width, minus 1 when even) is below 3 or larger
// than the area's width or height.
int abutaleb(int width, imgdes* srcimg, imgdes* desimg);
// The same, and `levels` receives (S, T) of each channel in storage order:
// levels[2 * channel] = S, levels[2 * channel + 1] = T.
int abutaleb_levels(int width, imgdes* srcimg, imgdes* desimg, int* levels);

// ---- thresholds of one channel ----------------------------------------------
int otsu_threshold(const uint64_t count[256]);

// Work arrays of 256 floats each.
struct PunWork {
    float* histogramme;
    float* s;
};
int pun_threshold(const uint64_t count[256], const PunWork& w);

struct KapurWork {
    float* histogramme;
    float* s;
    float* hb;
    float* hw;
    float* f;
};
int kapur_threshold(const uint64_t count[256], const KapurWork& w);

struct KittlerWork {
    float* histogramme;
    float* p1;
    float* p2;
    float* m1;
    float* m2;
    float* s1;
    float* s2;
    float* s;
};
int kittler_threshold(const uint64_t count[256], const KittlerWork& w);

// (S, T) of one channel from the grey levels `origine` and the local means
// `image` of its n pixels, and the four-level classification written into
// `image`. abu and P hold 65536 doubles, P2 and abu2 512 each.
struct AbutalebWork {
    double* abu;
    double* P;
    double* P2;
    double* abu2;
};
void abutaleb_pair(const unsigned char* origine, const unsigned char* image, size_t n, const AbutalebWork& w,
                   int* S, int* T);
