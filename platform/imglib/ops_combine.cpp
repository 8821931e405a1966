// Two-image operations: the area of source 1 and the area of source 2,
// pixel by pixel from their top-left corners, into the area of the
// destination; the common part of the three areas is processed.
//
// All three images have one depth. 8-bit grayscale images are combined on
// their pixel values; when any of the three is an 8-bit colour palette
// image, the pixels are combined on the blue, green and red of their palette
// colours and stored as the nearest colours of the destination's palette
// (ops_util.h); 1-bit images (and, or, xor only) on the levels 0 and 255.
// Each channel is combined on its own except in cover, which decides per
// pixel.
//
// When the three images are all 8-bit grayscale or all 24-bit and neither
// source shares the destination's buffer (unless as the very same area), the
// rows go straight from the sources into the destination through a row
// routine the compiler can vectorise; otherwise both areas are first copied
// into work buffers, which also covers overlapping areas of one buffer.
#include <cstring>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"

using namespace imgops;

namespace {

bool direct_rows(const imgdes* s1, const imgdes* s2, const imgdes* des) {
    auto plain = [](const imgdes* d) { return img_bpp(d) == 24 || (img_bpp(d) == 8 && !is_colour8(d)); };
    auto apart = [des](const imgdes* s) {
        return s->ibuff != des->ibuff || (s->stx == des->stx && s->sty == des->sty && s->buffwidth == des->buffwidth);
    };
    return plain(s1) && plain(s2) && plain(des) && apart(s1) && apart(s2);
}

// fn(p, q, c) combines the pixel p of c channels with q into p; row(p, q, d,
// w, c) does the same for w pixels into d.
template <typename Fn, typename Row>
int combine(imgdes* s1, imgdes* s2, imgdes* des, unsigned depths, Fn fn, Row row) {
    int rc = check_pair(s1, des, depths);
    if (rc) return rc;
    if ((rc = check_pair(s2, des, depths))) return rc;
    unsigned w, h, w2, h2;
    common_size(s1, des, &w, &h);
    common_size(s2, des, &w2, &h2);
    if (w2 < w) w = w2;
    if (h2 < h) h = h2;
    int c = (work_channels(s1) == 3 || work_channels(s2) == 3 || work_channels(des) == 3) ? 3 : 1;
    if (direct_rows(s1, s2, des)) {
        for (unsigned y = 0; y < h; ++y)
            row(img_row(s1, s1->sty + y) + (size_t)s1->stx * c, img_row(s2, s2->sty + y) + (size_t)s2->stx * c,
                img_row(des, des->sty + y) + (size_t)des->stx * c, w, c);
        return 0;
    }
    Work a, b;
    if ((rc = load_work(s1, w, h, c, &a)) || (rc = load_work(s2, w, h, c, &b))) return rc;
    for (unsigned y = 0; y < h; ++y) {
        uint8_t* p = a.row(y);
        const uint8_t* q = b.row(y);
        for (unsigned x = 0; x < w; ++x) fn(p + (size_t)x * c, q + (size_t)x * c, c);
    }
    return store_work(a, des);
}

// Each byte on its own. The row reads byte i of both sources before it
// writes byte i, so a source that is the destination's area is no obstacle.
template <typename Op>
int per_channel(imgdes* s1, imgdes* s2, imgdes* des, unsigned depths, Op op) {
    return combine(
        s1, s2, des, depths,
        [op](uint8_t* p, const uint8_t* q, int c) {
            for (int k = 0; k < c; ++k) p[k] = op(p[k], q[k]);
        },
        [op](const uint8_t* p, const uint8_t* q, uint8_t* d, size_t w, int c) {
            for (size_t i = 0, n = w * (size_t)c; i < n; ++i) d[i] = op(p[i], q[i]);
        });
}

}  // namespace

int addimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D8 | D24, [](uint8_t a, uint8_t b) {
        unsigned v = (unsigned)a + b;
        return (uint8_t)(v > 255 ? 255 : v);
    });
}

int subimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D8 | D24, [](uint8_t a, uint8_t b) { return (uint8_t)(a > b ? a - b : 0); });
}

int andimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D1 | D8 | D24, [](uint8_t a, uint8_t b) { return (uint8_t)(a & b); });
}

int orimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D1 | D8 | D24, [](uint8_t a, uint8_t b) { return (uint8_t)(a | b); });
}

int xorimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D1 | D8 | D24, [](uint8_t a, uint8_t b) { return (uint8_t)(a ^ b); });
}

// (percent a + (100 - percent) b + 50) / 100 in 16-bit arithmetic: the sum
// is at most 25550, and for every such x, x / 100 is (x * 41944) >> 22:
// 41944 / 2^22 exceeds 1 / 100 by less than 0.0000003, so the quotient
// grows by less than 0.008 and never reaches the next whole number.
int wtaverage(int percent, imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    if (percent < 0 || percent > 100) return BAD_RANGE;
    const uint16_t pa = (uint16_t)percent, pb = (uint16_t)(100 - percent);
    return per_channel(srcimg, oprimg, desimg, D8 | D24, [pa, pb](uint8_t a, uint8_t b) {
        uint16_t x = (uint16_t)(pa * a + pb * b + 50);
        // The high half of a 16-bit product, then 6 more bits.
        uint16_t hi = (uint16_t)(((uint32_t)x * 41944u) >> 16);
        return (uint8_t)(hi >> 6);
    });
}

int cover(int threshold, imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return combine(
        srcimg, oprimg, desimg, D8 | D24,
        [threshold](uint8_t* p, const uint8_t* q, int c) {
            int level = c == 3 ? luma(q[0], q[1], q[2]) : q[0];
            if (level > threshold)
                for (int k = 0; k < c; ++k) p[k] = q[k];
        },
        [threshold](const uint8_t* p, const uint8_t* q, uint8_t* d, size_t w, int c) {
            const int t = threshold;
            if (c == 1) {
                // As bytes: every level is above a threshold below 0, none
                // above one of 255 or more.
                const uint8_t take_all = t < 0 ? 255 : 0, tb = (uint8_t)(t < 0 ? 0 : t > 255 ? 255 : t);
                for (size_t x = 0; x < w; ++x) {
                    uint8_t m = (uint8_t)((q[x] > tb ? 255 : 0) | take_all);
                    d[x] = (uint8_t)((q[x] & m) | (p[x] & ~m));
                }
                return;
            }
            // The operand's levels a stretch of the row at a time.
            uint8_t level[256];
            for (size_t x0 = 0; x0 < w; x0 += 256) {
                size_t n = w - x0 < 256 ? w - x0 : 256;
                luma_row24(q + 3 * x0, level, (unsigned)n);
                for (size_t i = 0; i < n; ++i) {
                    size_t x = 3 * (x0 + i);
                    const uint8_t* v = level[i] > t ? q : p;
                    uint8_t b = v[x], g = v[x + 1], r = v[x + 2];
                    d[x] = b;
                    d[x + 1] = g;
                    d[x + 2] = r;
                }
            }
        });
}
