// Homogenisation and straightening against the local mean.
#include "algorithms/filters/homogene.h"

#include <algorithm>
#include <cstring>

#include "algorithms/filters/flou.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"

float val_moyenne(const unsigned char* image, int x, int y) {
    const size_t n = (size_t)x * (size_t)y;
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) sum += (double)image[k];
    return (float)(sum / (double)n);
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
// needs any more.
template <typename Rule>
int correct(int width, imgdes* srcimg, imgdes* desimg, Rule rule) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    return filters::each_plane(srcimg, desimg, [&](const filters::Planes& p) {
        const float moy = val_moyenne(p.origine, p.x, p.y);
        if (!flou(largeur, p.image, p.x, p.y)) return BAD_MEM;
        for (size_t k = 0; k < p.n; ++k) p.image[k] = rule(p.origine[k], p.image[k], moy);
        return NO_ERROR_CODE;
    });
}

}  // namespace

int homogene(int width, imgdes* srcimg, imgdes* desimg) { return correct(width, srcimg, desimg, homogene_pixel); }

int straighten(int width, imgdes* srcimg, imgdes* desimg) {
    return correct(width, srcimg, desimg, straighten_pixel);
}
