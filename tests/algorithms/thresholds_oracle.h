// Otsu's threshold and the two-level frame written the plain way: every
// candidate's class sums taken afresh, level by level, and every pixel of
// every channel counted and written one at a time. The routines of the
// program must give the same thresholds and the same bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/imglib/imglib.h"

namespace oracle {

inline int otsu_threshold(const uint64_t h[256]) {
    int kmin = -1, kmax = -1;
    for (int k = 0; k < 256; ++k)
        if (h[k]) {
            if (kmin < 0) kmin = k;
            kmax = k;
        }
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

// The histogram of channel k of the area of img.
inline std::vector<uint64_t> histogram(const imgdes* img, int k) {
    const int b = img_bpp(img) / 8;
    std::vector<uint64_t> h(256);
    for (unsigned y = img->sty; y <= img->endy; ++y)
        for (unsigned x = img->stx; x <= img->endx; ++x) ++h[img_row(img, y)[(size_t)x * b + k]];
    return h;
}

// Channel after channel: its histogram, its threshold from `threshold`, then
// 255 above it and 0 elsewhere, written into the same area of des.
template <typename Threshold>
void two_levels(const imgdes* src, imgdes* des, Threshold threshold) {
    const int b = img_bpp(src) / 8;
    for (int k = 0; k < b; ++k) {
        const std::vector<uint64_t> h = histogram(src, k);
        const int T = threshold(h.data());
        for (unsigned y = src->sty; y <= src->endy; ++y)
            for (unsigned x = src->stx; x <= src->endx; ++x)
                img_row(des, y)[(size_t)x * b + k] = img_row(src, y)[(size_t)x * b + k] > T ? 255 : 0;
    }
}

// Abutaleb's pair (S, T) from the grey levels g and local means m of n
// pixels: the joint histogram by adding 1.0 per pixel, the cells' terms and
// the total entropy in cell order, the cumulative sums over the full
// 256 x 256 rectangle kept row by row, the last pair that beat the best
// before it by more than 1e-6.
inline std::pair<int, int> abutaleb_pair(const std::vector<uint8_t>& g, const std::vector<uint8_t>& m) {
    std::vector<double> abu(65536, 0.0), P(65536, 0.0);
    for (size_t k = 0; k < g.size(); ++k) abu[(size_t)g[k] * 256 + m[k]] += 1.0;
    const double N = (double)g.size();
    double Hmm = 0.0;
    for (int c = 0; c < 65536; ++c) {
        const double Pij = abu[c] / N;
        if (std::fabs(Pij) > 1e-6) {
            abu[c] = -std::log(Pij) * Pij;
            P[c] = Pij;
            Hmm += abu[c];
        } else {
            abu[c] = P[c] = 0.0;
        }
    }
    std::vector<double> Pc(65536), Hc(65536);
    double best = 0.0;
    int S = 0, T = 0;
    for (int s = 0; s < 256; ++s)
        for (int t = 0; t < 256; ++t) {
            const int c = s * 256 + t;
            double Pst, Hst;
            if (s == 0 && t == 0) {
                Pst = P[c], Hst = abu[c];
            } else if (s == 0) {
                Pst = Pc[c - 1] + P[c], Hst = Hc[c - 1] + abu[c];
            } else if (t == 0) {
                Pst = Pc[c - 256] + P[c], Hst = Hc[c - 256] + abu[c];
            } else {
                Pst = Pc[c - 1] + Pc[c - 256] - Pc[c - 257] + P[c];
                Hst = Hc[c - 1] + Hc[c - 256] - Hc[c - 257] + abu[c];
            }
            Pc[c] = Pst, Hc[c] = Hst;
            if (Pst > 1e-6 && 1.0 - Pst > 1e-6 && Pst * (1.0 - Pst) > 1e-6) {
                const double Psi = std::log(Pst * (1.0 - Pst)) + Hst / Pst + (Hmm - Hst) / (1.0 - Pst);
                if (Psi - 1e-6 > best) best = Psi, S = s, T = t;
            }
        }
    return {S, T};
}

}  // namespace oracle
