// The Kapur-Sahoo-Wong entropy threshold, smoothed.
//
// For one channel: deps0 = 1/N (double), p[k] = deps0 * count[k] stored as a
// float, s[k] the cumulative probability (float sums, s[0] = p[0]). For every
// t = 0..255:
//   hb[t] = -sum xb ln xb over i = 0..t,       xb = p[i] / s[t] (float),
//           when s[t] > 1e-6, terms with xb > 1e-6 only;
//   hw[t] = -sum xw ln xw over i = t + 1..255, xw = p[i] / (1 - s[t]) (float),
//           when 1 - s[t] > 1e-6, terms with xw > 1e-6 only;
// each sum accumulated into its float entry. With H[k] = hb[k] + hw[k]
// (double), f[b] = H[b-2] + 2 H[b-1] + 3 H[b] + 2 H[b+1] + H[b+2] for
// b = 2..252, evaluated left to right in double and stored as a float; f is 0
// elsewhere.
//
// b = 4..250 is a local maximum when f[b] >= f[b-1], f[b-2], f[b+1], f[b+2]
// (ties count: every point of a flat stretch qualifies). T is the local
// maximum whose |s[b] - 0.5| (stored as a float) is smallest, kept in the
// float htt (start 1e6): a later maximum replaces the kept one only when its
// distance is strictly smaller, so among equal distances the lowest level
// wins. T always lies in 4..250.
//
// Our choice where no level of 4..250 is a local maximum (f rising or falling
// over the whole range): T = the level of 4..250 with the largest f, the
// lowest of equal ones, i.e. the end of the range towards which the smoothed
// entropy rises. The same rule holds for every channel.
#include <cmath>
#include <cstring>

#include "algorithms/thresholds/histo_frame.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"

int kapur_threshold(const uint64_t count[256], const KapurWork& w) {
    float* hist = w.histogramme;
    float* s = w.s;
    float* hb = w.hb;
    float* hw = w.hw;
    float* f = w.f;
    uint64_t n = 0;
    for (int k = 0; k < 256; ++k) n += count[k];
    std::memset(hw, 0, 256 * sizeof(float));
    std::memset(hb, 0, 256 * sizeof(float));
    std::memset(s, 0, 256 * sizeof(float));
    std::memset(f, 0, 256 * sizeof(float));
    if (n == 0) return 4;
    const double deps0 = 1.0 / (double)n;
    for (int k = 0; k < 256; ++k) hist[k] = (float)(deps0 * (double)count[k]);

    float htt = 1.0e6f;
    s[0] = hist[0];
    for (int k = 1; k < 256; ++k) s[k] = (float)((double)s[k - 1] + (double)hist[k]);

    for (int t = 0; t < 256; ++t) {
        if ((double)s[t] > 1e-6) {
            for (int i = 0; i <= t; ++i) {
                const float xb = (float)((double)hist[i] / (double)s[t]);
                if ((double)xb > 1e-6) hb[t] = (float)((double)hb[t] - (double)xb * std::log((double)xb));
            }
        }
        const double rest = 1.0 - (double)s[t];
        if (rest > 1e-6) {
            for (int i = t + 1; i < 256; ++i) {
                const float xw = (float)((double)hist[i] / rest);
                if ((double)xw > 1e-6) hw[t] = (float)((double)hw[t] - (double)xw * std::log((double)xw));
            }
        }
    }

    auto H = [&](int k) { return (double)hb[k] + (double)hw[k]; };
    for (int b = 2; b <= 252; ++b)
        f[b] = (float)(H(b - 2) + 2.0 * H(b - 1) + 3.0 * H(b) + 2.0 * H(b + 1) + H(b + 2));

    int seuil = -1;
    for (int b = 4; b <= 250; ++b) {
        if (f[b] >= f[b - 1] && f[b] >= f[b - 2] && f[b] >= f[b + 1] && f[b] >= f[b + 2]) {
            // The distance is stored (a float) before it is compared.
            const float d = (float)std::fabs((double)s[b] - 0.5);
            if (d < htt) {
                htt = d;
                seuil = b;
            }
        }
    }
    if (seuil < 0) {
        seuil = 4;
        for (int b = 5; b <= 250; ++b)
            if (f[b] > f[seuil]) seuil = b;
    }
    return seuil;
}

int kapur(imgdes* srcimg, imgdes* desimg) { return kapur_levels(srcimg, desimg, nullptr); }

int kapur_levels(imgdes* srcimg, imgdes* desimg, int* levels) {
    return thr_run(srcimg, desimg, 5, [](const uint64_t* count, float* const* a) {
        return kapur_threshold(count, KapurWork{a[0], a[1], a[2], a[3], a[4]});
    }, levels);
}
