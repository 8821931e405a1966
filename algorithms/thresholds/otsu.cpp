// Otsu's threshold: the level that maximises the between-class variance.
//
// For one channel with histogram h, kmin and kmax the lowest and highest
// levels present, every candidate s = kmin + 1 .. kmax - 1 splits the levels
// into kmin..s and s + 1..kmax. a1, d1 (pixel count and sum of levels of the
// lower class) and a2, d2 (the upper class) are single-precision sums
// accumulated level by level in increasing order, each partial sum rounded to
// float (the product e * h[e] is exact before it is added); d1 and d2 then
// become the class means (floats), and g = a1 * a2 * (d1 - d2) * (d1 - d2) is
// evaluated in double from those floats, left to right, and stored as a
// float.
//
// Tie rule: T is the first candidate, in increasing order, whose g is
// strictly greater than every g before it (gmax starts at 0).
//
// Our choice where the method has no candidate (kmax - kmin < 2: one level,
// or two adjacent levels): T = kmin, the lowest level present. Two adjacent
// levels are then separated (kmin becomes 0, kmin + 1 becomes 255) and an
// area of one level becomes 0 throughout, in every channel alike.
//
// Counts are 64-bit: a1 and a2 are the same floats a 32-bit counter would
// have given wherever it did not overflow.
#include <cstring>

#include "algorithms/thresholds/histo_frame.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"

int otsu_threshold(const uint64_t h[256]) {
    uint64_t n = 0;
    int kmin = -1, kmax = -1;
    thr_range(h, &n, &kmin, &kmax);
    if (kmin < 0) return 0;
    if (kmax - kmin < 2) return kmin;

    float gmax = 0.0f;
    int sopt = kmin;
    for (int s = kmin + 1; s <= kmax - 1; ++s) {
        float a1 = 0.0f, d1 = 0.0f, a2 = 0.0f, d2 = 0.0f;
        for (int e = kmin; e <= s; ++e) {
            a1 = (float)((double)a1 + (double)h[e]);
            d1 = (float)((double)d1 + (double)((uint64_t)e * h[e]));
        }
        for (int e = s + 1; e <= kmax; ++e) {
            a2 = (float)((double)a2 + (double)h[e]);
            d2 = (float)((double)d2 + (double)((uint64_t)e * h[e]));
        }
        d1 = (float)((double)d1 / (double)a1);
        d2 = (float)((double)d2 / (double)a2);
        const double diff = (double)d1 - (double)d2;
        const float g = (float)((double)a1 * (double)a2 * diff * diff);
        if (g > gmax) {
            gmax = g;
            sopt = s;
        }
    }
    return sopt;
}

int otsu(imgdes* srcimg, imgdes* desimg) { return otsu_levels(srcimg, desimg, nullptr); }

int otsu_levels(imgdes* srcimg, imgdes* desimg, int* levels) {
    return thr_run(
        srcimg, desimg, 0, [](const uint64_t* count, float* const*) { return otsu_threshold(count); }, levels);
}
