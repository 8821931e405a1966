// Pun's entropy threshold.
//
// For one channel: N pixels, eps0 = 1/N (float), p[k] = eps0 * count[k]
// stored as a float. kd, kf are the lowest and highest levels present.
// htt = -sum p ln p over the non-empty levels (p >= eps0), a float sum
// accumulated level by level. For each candidate t = kd..kf, with p the
// cumulative probability of kd..t, ht the entropy of kd..t (both float sums
// built the same way), hmax1 the largest p[i] of kd..t and hmax2 the largest
// of t + 1..kf (0 when empty):
//   s1 = (ln p * ht) / (ln hmax1 * htt)                 when hmax1 > 1e-6, else 0
//   s2 = (ln(1 - p) * (htt - ht)) / (ln hmax2 * htt)     when hmax2 > 1e-6, else 0
//   s[t] = s1 + s2
// numerators and denominators in double, the quotients and s[t] stored as
// floats.
//
// Tie rule: a running maximum M over t = kd..kf in increasing order; T = t
// whenever |M - s[t]| < 1e-6 after M has taken in s[t]. T is the last
// candidate within 1e-6 of the largest criterion seen so far, so among equal
// maxima the highest level wins. An area of one level has the single
// candidate T = kd (every pixel becomes 0); its criterion is not evaluated.
//
// Our choice where a quotient is undefined: in a large area the float
// cumulative p can round to 1 (or just above) before t reaches kf, and a
// level can hold so many pixels that its p rounds to 1. When 1 - p <= 0 the
// logarithm has no value and s2 counts 0 (its limit: the upper class is
// empty to float precision); when a denominator is 0 (ln hmax = 0) that
// quotient counts 0 too. The routine always completes.
#include <cmath>
#include <cstring>

#include "algorithms/thresholds/histo_frame.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"

static float quotient(double num, double den) { return den != 0.0 ? (float)(num / den) : 0.0f; }

int pun_threshold(const uint64_t count[256], const PunWork& w) {
    float* hist = w.histogramme;
    float* s = w.s;
    uint64_t n = 0;
    int kd = -1, kf = -1;
    thr_range(count, &n, &kd, &kf);
    std::memset(s, 0, 256 * sizeof(float));
    if (kd < 0) return 0;
    const float eps0 = (float)(1.0 / (double)n);
    for (int k = 0; k < 256; ++k) hist[k] = (float)((double)eps0 * (double)count[k]);
    if (kd == kf) return kd;

    float htt = 0.0f;
    for (int k = kd; k <= kf; ++k)
        if (hist[k] >= eps0) htt = (float)((double)htt - (double)hist[k] * std::log((double)hist[k]));

    float p = 0.0f, ht = 0.0f, hmax1 = 0.0f;
    for (int t = kd; t <= kf; ++t) {
        p = (float)((double)p + (double)hist[t]);
        if (hist[t] >= eps0) ht = (float)((double)ht - (double)hist[t] * std::log((double)hist[t]));
        if (hist[t] > hmax1) hmax1 = hist[t];
        float hmax2 = 0.0f;
        for (int i = t + 1; i <= kf; ++i)
            if (hist[i] > hmax2) hmax2 = hist[i];

        float s1 = 0.0f, s2 = 0.0f;
        if ((double)hmax1 > 1e-6)
            s1 = quotient(std::log((double)p) * (double)ht, std::log((double)hmax1) * (double)htt);
        if ((double)hmax2 > 1e-6) {
            const double q = 1.0 - (double)p;
            if (q > 0.0)
                s2 = quotient(std::log(q) * ((double)htt - (double)ht), std::log((double)hmax2) * (double)htt);
        }
        s[t] = (float)((double)s1 + (double)s2);
    }

    int seuil = kd;
    float M = s[kd];
    for (int t = kd + 1; t <= kf; ++t) {
        if (s[t] > M) M = s[t];
        if (std::fabs((double)M - (double)s[t]) < 1e-6) seuil = t;
    }
    return seuil;
}

int pun(imgdes* srcimg, imgdes* desimg) { return pun_levels(srcimg, desimg, nullptr); }

int pun_levels(imgdes* srcimg, imgdes* desimg, int* levels) {
    return thr_run(srcimg, desimg, 2, [](const uint64_t* count, float* const* a) {
        return pun_threshold(count, PunWork{a[0], a[1]});
    }, levels);
}
