// Channel planes of the smoothing filters and the checks every filter makes
// before it touches a pixel.
//
// A plane is one channel of the image area as a packed row-major array of
// x * y bytes, row 0 the area's top row, column 0 its left column; a 24-bit
// area is three independent planes, blue (0), green (1), red (2). Pixels are
// addressed by the pixel-offset rule, so the bytes beyond a row's last pixel
// and every pixel outside the area are neither read nor written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "algorithms/filters/channel_copy.h"
#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace filters {

// The checks every filter makes first, in this order: -26 unless the source
// is 8-bit grayscale (imgtype 1) or 24-bit; then -5 when the source's or the
// destination's area does not lie inside its image, and -26 / -5 when the
// destination cannot take the source's area (another depth, another area
// size). The commands always pass one image twice; the checks keep a
// mismatched call from writing outside the destination.
inline bool area_ok(const imgdes* d) {
    return d && d->bmh && d->ibuff && d->stx <= d->endx && d->sty <= d->endy &&
           (long)d->endx < (long)d->bmh->biWidth && (long)d->endy < (long)d->bmh->biHeight;
}
inline int check_images(const imgdes* src, const imgdes* des) {
    if (!src || !src->bmh || !src->ibuff) return BAD_DATA;
    if (!img_is_gray_or_rgb(src)) return BAD_BPP;
    if (!area_ok(src) || !area_ok(des)) return BAD_DATA;
    if (img_bpp(des) != img_bpp(src)) return BAD_BPP;
    if (img_area_w(des) != img_area_w(src) || img_area_h(des) != img_area_h(src)) return BAD_DATA;
    return 0;
}

// Rows per task of the plane copies.
constexpr int PLANE_ROWS = 64;

// Channel k of the source's area into `plane` (rows shared out over the cores).
inline void plane_in(const imgdes* src, int k, unsigned char* plane) {
    const unsigned b = (unsigned)img_bpp(src) / 8;
    const unsigned x = img_area_w(src), y = img_area_h(src);
    par::for_range(0, (int)y, PLANE_ROWS, [&](int r0, int r1) {
        for (unsigned r = (unsigned)r0; r < (unsigned)r1; ++r) {
            const unsigned char* row = img_row(src, src->sty + r) + (size_t)src->stx * b + k;
            unsigned char* out = plane + (size_t)r * x;
            if (b == 1) {
                std::memcpy(out, row, x);
            } else {
                channel_in(row - k, k, out, x);
            }
        }
    });
}

// `plane` into channel k of the destination's area (same size as the source's).
inline void plane_out(const unsigned char* plane, imgdes* des, int k) {
    const unsigned b = (unsigned)img_bpp(des) / 8;
    const unsigned x = img_area_w(des), y = img_area_h(des);
    par::for_range(0, (int)y, PLANE_ROWS, [&](int r0, int r1) {
        for (unsigned r = (unsigned)r0; r < (unsigned)r1; ++r) {
            unsigned char* row = img_row(des, des->sty + r) + (size_t)des->stx * b + k;
            const unsigned char* in = plane + (size_t)r * x;
            if (b == 1) {
                std::memcpy(row, in, x);
            } else {
                channel_out(in, k, row - k, x);
            }
        }
    });
}

// The window actually used for an entered side: an even value loses 1.
// Values below 3 are refused whatever they become, so they are left as they
// are (the most negative int has no predecessor).
inline int odd_width(int width) { return (width >= 3 && width % 2 == 0) ? width - 1 : width; }

// check_images, then -5 when a window side is below 3 or larger than the
// smaller of the area's width and height.
inline int check_window(const imgdes* src, const imgdes* des, int largeur, int hauteur) {
    int rc = check_images(src, des);
    if (rc) return rc;
    const long smaller = (long)std::min(img_area_w(src), img_area_h(src));
    if (largeur < 3 || hauteur < 3 || smaller < largeur || smaller < hauteur) return BAD_DATA;
    return 0;
}

// One channel of the area as two work planes of x * y bytes: `origine`
// keeps the input, `image` is worked on and written back.
struct Planes {
    unsigned char* origine;
    unsigned char* image;
    int x, y;
    size_t n;
};

// The per-channel loop of the filters: the work planes `origine` and `image`
// (-14 on the first refusal, nothing written), then for each channel: copy
// it into both, step(planes) (a non-zero result ends the routine with that
// code; the earlier channels of a 24-bit area are then already written),
// copy `image` back into the channel. The caller has made its checks.
template <typename Step>
int each_plane(imgdes* srcimg, imgdes* desimg, Step step) {
    const int nboctet = img_bpp(srcimg) / 8;
    const unsigned x = img_area_w(srcimg), y = img_area_h(srcimg);
    const size_t n = (size_t)x * y;
    kv_ptr<unsigned char> origine = kv_alloc<unsigned char>(n);
    if (!origine) return BAD_MEM;
    kv_ptr<unsigned char> image = kv_alloc<unsigned char>(n);
    if (!image) return BAD_MEM;
    const Planes p{origine.get(), image.get(), (int)x, (int)y, n};
    for (int color = 0; color < nboctet; ++color) {
        plane_in(srcimg, color, p.image);
        std::memcpy(p.origine, p.image, n);
        if (int rc = step(p)) return rc;
        plane_out(p.image, desimg, color);
    }
    return NO_ERROR_CODE;
}

// The filters that smooth each channel with one routine (averaging with
// flou, the binomial filter): the window checks, then each_plane with the
// smoother; a smoother that returns nullptr gives -14.
using PlaneSmoother = unsigned char* (*)(int largeur, unsigned char* image, int x, int y);
inline int smooth_channels(int largeur, imgdes* srcimg, imgdes* desimg, PlaneSmoother smooth) {
    int rc = check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    return each_plane(srcimg, desimg, [&](const Planes& p) {
        return smooth(largeur, p.image, p.x, p.y) ? NO_ERROR_CODE : BAD_MEM;
    });
}

}  // namespace filters
