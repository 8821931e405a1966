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
#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"

using namespace imgops;

namespace {

template <typename Fn>
int combine(imgdes* s1, imgdes* s2, imgdes* des, unsigned depths, Fn fn) {
    int rc = check_pair(s1, des, depths);
    if (rc) return rc;
    if ((rc = check_pair(s2, des, depths))) return rc;
    unsigned w, h, w2, h2;
    common_size(s1, des, &w, &h);
    common_size(s2, des, &w2, &h2);
    if (w2 < w) w = w2;
    if (h2 < h) h = h2;
    int c = (work_channels(s1) == 3 || work_channels(s2) == 3 || work_channels(des) == 3) ? 3 : 1;
    Work a, b;
    if ((rc = load_work(s1, w, h, c, &a)) || (rc = load_work(s2, w, h, c, &b))) return rc;
    for (unsigned y = 0; y < h; ++y) {
        uint8_t* p = a.row(y);
        const uint8_t* q = b.row(y);
        for (unsigned x = 0; x < w; ++x) fn(p + (size_t)x * c, q + (size_t)x * c, c);
    }
    return store_work(a, des);
}

template <typename Op>
int per_channel(imgdes* s1, imgdes* s2, imgdes* des, unsigned depths, Op op) {
    return combine(s1, s2, des, depths, [op](uint8_t* p, const uint8_t* q, int c) {
        for (int k = 0; k < c; ++k) p[k] = (uint8_t)op(p[k], q[k]);
    });
}

}  // namespace

int addimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D8 | D24, [](int a, int b) { return a + b > 255 ? 255 : a + b; });
}

int subimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D8 | D24, [](int a, int b) { return a - b < 0 ? 0 : a - b; });
}

int andimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D1 | D8 | D24, [](int a, int b) { return a & b; });
}

int orimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D1 | D8 | D24, [](int a, int b) { return a | b; });
}

int xorimage(imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return per_channel(srcimg, oprimg, desimg, D1 | D8 | D24, [](int a, int b) { return a ^ b; });
}

int wtaverage(int percent, imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    if (percent < 0 || percent > 100) return BAD_RANGE;
    return per_channel(srcimg, oprimg, desimg, D8 | D24,
                       [percent](int a, int b) { return (percent * a + (100 - percent) * b + 50) / 100; });
}

int cover(int threshold, imgdes* srcimg, imgdes* oprimg, imgdes* desimg) {
    return combine(srcimg, oprimg, desimg, D8 | D24, [threshold](uint8_t* p, const uint8_t* q, int c) {
        int level = c == 3 ? luma(q[0], q[1], q[2]) : q[0];
        if (level > threshold)
            for (int k = 0; k < c; ++k) p[k] = q[k];
    });
}
