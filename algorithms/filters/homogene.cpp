// Homogenisation and straightening against the local mean.
#include "algorithms/filters/homogene.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "algorithms/filters/flou.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

// The bytes are summed as integers in bands over the cores: a double holds
// every integer up to 2^53, far above 255 times the largest image, so each
// partial and their total are exactly the double sum taken byte by byte, in
// any order and on any split.
float val_moyenne(const unsigned char* image, int x, int y) {
    const size_t n = (size_t)x * (size_t)y;
    constexpr size_t kBand = (size_t)1 << 16;
    const int bands = (int)((n + kBand - 1) / kBand);
    std::atomic<uint64_t> total{0};
    par::for_range(0, bands, 16, [&](int b0, int b1) {
        uint64_t sum = 0;
        const size_t end = std::min(n, (size_t)b1 * kBand);
        for (size_t k = (size_t)b0 * kBand; k < end; ++k) sum += image[k];
        total.fetch_add(sum, std::memory_order_relaxed);
    });
    return (float)((double)total.load() / (double)n);
}

namespace {

unsigned char homogene_pixel(unsigned char o, unsigned char m, float moy) {
    if (m == 0) return o;
    const float v = (float)((double)o * (double)moy / (double)m);
    if ((double)v < 1e-6) return 0;
    if (v > 255.0f) return 255;
    return (unsigned char)(int)v;
}

unsigned char straighten_pixel(unsigned char o, unsigned char m, float moy) {
    const float v = (float)((double)o + (double)moy - (double)m);
    if (v >= 0.0f && v <= 255.0f) return (unsigned char)(int)v;
    return o;
}

// The local mean replaces `image` in place; the rule reads the original
// pixel from `origine` and its local mean from `image`, which no other pixel
// needs any more. A pixel's result depends only on its two bytes and the
// channel's mean, so the rule is evaluated once for each of the 65536 pairs
// and the plane is looked up: the same values at a fraction of the cost of a
// double division per pixel.
template <typename Rule>
int correct(int width, imgdes* srcimg, imgdes* desimg, Rule rule) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    unsigned char t[256 * 256];
    return filters::each_plane(srcimg, desimg, [&](const filters::Planes& p) {
        const float moy = val_moyenne(p.origine, p.x, p.y);
        if (!flou(largeur, p.image, p.x, p.y)) return BAD_MEM;
        par::for_range(0, 256, 16, [&](int o0, int o1) {
            for (int o = o0; o < o1; ++o)
                for (int m = 0; m < 256; ++m) t[o * 256 + m] = rule((unsigned char)o, (unsigned char)m, moy);
        });
        par::for_range(0, p.y, filters::PLANE_ROWS, [&](int r0, int r1) {
            const size_t end = (size_t)r1 * (size_t)p.x;
            for (size_t k = (size_t)r0 * (size_t)p.x; k < end; ++k)
                p.image[k] = t[(size_t)p.origine[k] << 8 | p.image[k]];
        });
        return NO_ERROR_CODE;
    });
}

}  // namespace

int homogene(int width, imgdes* srcimg, imgdes* desimg) { return correct(width, srcimg, desimg, homogene_pixel); }

int straighten(int width, imgdes* srcimg, imgdes* desimg) {
    return correct(width, srcimg, desimg, straighten_pixel);
}
