// The Kittler-Illingworth minimum-error threshold.
//
// For one channel: eps0 = 1/N (float), p[k] = eps0 * count[k] stored as a
// float, kd and kf the lowest and highest levels present. For every
// candidate t = kd..kf - 1, each sum accumulated level by level in increasing
// order into its own float entry:
//   p1[t] = sum p[i] over kd..t                 p2[t] = sum p[i] over t+1..kf
//   m1[t] = (sum i p[i] over kd..t) / p1[t]     m2[t] likewise over t+1..kf
//   s1[t] = (sum (i - m1[t])^2 p[i]) / p1[t]    s2[t] likewise (variances)
// t is valid when |s1[t]| >= 1e-6 and |s2[t]| >= 1e-6 (a class of one level
// has variance 0, so t = kf and every t leaving one level on a side are not);
// for a valid t
//   s[t] = 1 + 2 (p1 ln s1 + p2 ln s2) - 2 (p1 ln p1 + p2 ln p2)
// with both brackets in double, the result stored as a float.
//
// Tie rule: a running minimum smin over the valid candidates in increasing
// order (starting at the first one); T = t whenever |smin - s[t]| < 1e-6
// after smin has taken in s[t]. T is the last valid candidate within 1e-6 of
// the smallest criterion seen so far: among equal minima the highest level.
//
// Our choice where a channel has no valid candidate (fewer than four distinct
// levels, e.g. a two-level image): T = kd, the lowest level present, so that
// level becomes 0 and every higher one 255. A 0/255 image is left as it is;
// an area of one level becomes 0. The same rule holds for every channel.
#include <cmath>
#include <cstring>

#include "algorithms/thresholds/histo_frame.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"

int kittler_threshold(const uint64_t count[256], const KittlerWork& w) {
    float* hist = w.histogramme;
    float *p1 = w.p1, *p2 = w.p2, *m1 = w.m1, *m2 = w.m2, *s1 = w.s1, *s2 = w.s2, *s = w.s;
    for (float* a : {s, s1, s2, p1, p2, m1, m2}) std::memset(a, 0, 256 * sizeof(float));
    uint64_t n = 0;
    int kd = -1, kf = -1;
    thr_range(count, &n, &kd, &kf);
    if (kd < 0) return 0;
    const float eps0 = (float)(1.0 / (double)n);
    for (int k = 0; k < 256; ++k) hist[k] = (float)((double)eps0 * (double)count[k]);

    for (int t = kd; t < kf; ++t) {
        for (int i = kd; i <= t; ++i) p1[t] = (float)((double)p1[t] + (double)hist[i]);
        for (int i = t + 1; i <= kf; ++i) p2[t] = (float)((double)p2[t] + (double)hist[i]);
    }
    for (int t = kd; t < kf; ++t) {
        for (int i = kd; i <= t; ++i) m1[t] = (float)((double)m1[t] + (double)i * (double)hist[i]);
        m1[t] = (float)((double)m1[t] / (double)p1[t]);
        for (int i = t + 1; i <= kf; ++i) m2[t] = (float)((double)m2[t] + (double)i * (double)hist[i]);
        m2[t] = (float)((double)m2[t] / (double)p2[t]);
    }
    for (int t = kd; t < kf; ++t) {
        for (int i = kd; i <= t; ++i) {
            const double e = (double)i - (double)m1[t];
            s1[t] = (float)((double)s1[t] + e * e * (double)hist[i]);
        }
        s1[t] = (float)((double)s1[t] / (double)p1[t]);
        for (int i = t + 1; i <= kf; ++i) {
            const double e = (double)i - (double)m2[t];
            s2[t] = (float)((double)s2[t] + e * e * (double)hist[i]);
        }
        s2[t] = (float)((double)s2[t] / (double)p2[t]);
    }

    auto valid = [&](int t) { return std::fabs((double)s1[t]) >= 1e-6 && std::fabs((double)s2[t]) >= 1e-6; };
    for (int t = kd; t <= kf; ++t) {
        if (!valid(t)) continue;
        const double P1 = p1[t], P2 = p2[t];
        const double a = P1 * std::log((double)s1[t]) + P2 * std::log((double)s2[t]);
        const double b = P1 * std::log(P1) + P2 * std::log(P2);
        s[t] = (float)(1.0 + 2.0 * a - 2.0 * b);
    }

    int seuil = kd;
    bool first = true;
    float smin = 0.0f;
    for (int t = kd; t <= kf; ++t) {
        if (!valid(t)) continue;
        if (first) {
            smin = s[t];
            seuil = t;
            first = false;
        }
        if (s[t] < smin) smin = s[t];
        if (std::fabs((double)smin - (double)s[t]) < 1e-6) seuil = t;
    }
    return seuil;
}

int kittler(imgdes* srcimg, imgdes* desimg) { return kittler_levels(srcimg, desimg, nullptr); }

int kittler_levels(imgdes* srcimg, imgdes* desimg, int* levels) {
    return thr_run(srcimg, desimg, 8, [](const uint64_t* count, float* const* a) {
        return kittler_threshold(count, KittlerWork{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
    }, levels);
}
