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
//
// The lower class of candidate s is summed from kmin up to s, so its sums are
// those of s - 1 with one more term: one running pair serves every candidate.
// The upper class starts at s + 1, so each candidate has a chain of its own;
// the vector paths run the chains of neighbouring candidates side by side,
// lane by lane the same roundings in the same order. A lane that has passed
// kmax adds the counts of the empty levels above it, zeros, which leave a
// float sum as it is.
#include <immintrin.h>

#include <cstring>

#include "algorithms/thresholds/histo_frame.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"
#include "platform/par/simd.h"

namespace {

// Levels as doubles, zero above 255, so that lanes may read past kmax.
enum { PADDED = 256 + 16 };

// a2[s], d2[s] for s = kmin + 1 .. kmax - 1: the float chains over s + 1 .. kmax.
void upper_sums_scalar(const double* hd, const double* ed, int kmin, int kmax, float* a2, float* d2) {
    for (int s = kmin + 1; s <= kmax - 1; ++s) {
        float a = 0.0f, d = 0.0f;
        for (int e = s + 1; e <= kmax; ++e) {
            a = (float)((double)a + hd[e]);
            d = (float)((double)d + ed[e]);
        }
        a2[s] = a;
        d2[s] = d;
    }
}

void upper_sums_sse2(const double* hd, const double* ed, int kmin, int kmax, float* a2, float* d2) {
    enum { G = 4 };  // groups of two candidates, run side by side
    for (int s0 = kmin + 1; s0 <= kmax - 1; s0 += 2 * G) {
        __m128 a[G], d[G];
        for (int g = 0; g < G; ++g) a[g] = d[g] = _mm_setzero_ps();
        for (int k = 0; k < kmax - s0; ++k)
            for (int g = 0; g < G; ++g) {
                const int e = s0 + 1 + k + 2 * g;
                a[g] = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(a[g]), _mm_loadu_pd(hd + e)));
                d[g] = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(d[g]), _mm_loadu_pd(ed + e)));
            }
        float ta[2 * G * 2], td[2 * G * 2];
        for (int g = 0; g < G; ++g) {
            _mm_storeu_ps(ta + 2 * g, a[g]);
            _mm_storeu_ps(td + 2 * g, d[g]);
        }
        for (int l = 0; l < 2 * G && s0 + l <= kmax - 1; ++l) a2[s0 + l] = ta[l], d2[s0 + l] = td[l];
    }
}

__attribute__((target("avx2"))) void upper_sums_avx2(const double* hd, const double* ed, int kmin, int kmax,
                                                      float* a2, float* d2) {
    enum { G = 3 };  // groups of four candidates, run side by side
    for (int s0 = kmin + 1; s0 <= kmax - 1; s0 += 4 * G) {
        __m128 a[G], d[G];
        for (int g = 0; g < G; ++g) a[g] = d[g] = _mm_setzero_ps();
        for (int k = 0; k < kmax - s0; ++k)
            for (int g = 0; g < G; ++g) {
                const int e = s0 + 1 + k + 4 * g;
                a[g] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(a[g]), _mm256_loadu_pd(hd + e)));
                d[g] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(d[g]), _mm256_loadu_pd(ed + e)));
            }
        float ta[4 * G], td[4 * G];
        for (int g = 0; g < G; ++g) {
            _mm_storeu_ps(ta + 4 * g, a[g]);
            _mm_storeu_ps(td + 4 * g, d[g]);
        }
        for (int l = 0; l < 4 * G && s0 + l <= kmax - 1; ++l) a2[s0 + l] = ta[l], d2[s0 + l] = td[l];
    }
}

}  // namespace

int otsu_threshold(const uint64_t h[256]) {
    uint64_t n = 0;
    int kmin = -1, kmax = -1;
    thr_range(h, &n, &kmin, &kmax);
    if (kmin < 0) return 0;
    if (kmax - kmin < 2) return kmin;

    double hd[PADDED] = {}, ed[PADDED] = {};
    for (int e = 0; e < 256; ++e) {
        hd[e] = (double)h[e];
        ed[e] = (double)((uint64_t)e * h[e]);
    }
    float a2[256], d2[256];
    const int level = simd::level();
    if (level >= simd::SIMD_AVX2) {
        upper_sums_avx2(hd, ed, kmin, kmax, a2, d2);
    } else if (level >= simd::SIMD_SSE2) {
        upper_sums_sse2(hd, ed, kmin, kmax, a2, d2);
    } else {
        upper_sums_scalar(hd, ed, kmin, kmax, a2, d2);
    }

    float gmax = 0.0f, a1 = 0.0f, d1 = 0.0f;
    a1 = (float)((double)a1 + hd[kmin]);
    d1 = (float)((double)d1 + ed[kmin]);
    int sopt = kmin;
    for (int s = kmin + 1; s <= kmax - 1; ++s) {
        a1 = (float)((double)a1 + hd[s]);
        d1 = (float)((double)d1 + ed[s]);
        const float m1 = (float)((double)d1 / (double)a1);
        const float m2 = (float)((double)d2[s] / (double)a2[s]);
        const double diff = (double)m1 - (double)m2;
        const float g = (float)((double)a1 * (double)a2[s] * diff * diff);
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
