// Neighbourhood operations on the 3 x 3 window of each pixel of the area.
//
// Only the area is read: at its border the window takes the nearest pixel of
// the area instead of one outside it (the border rows and columns repeat).
// Each channel is filtered on its own (blue, green, red for 24-bit; an 8-bit
// colour palette image is filtered on the colours of its pixels and stored as
// the nearest palette colours, see ops_util.h). Kernel sums are divided by
// the divisor and rounded to the nearest integer, halves away from zero, then
// limited to 0..255.
#include <algorithm>
#include <cstring>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"

using namespace imgops;

namespace {

inline uint8_t clamp255(long v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// n / d rounded to the nearest, halves away from zero (d != 0).
inline long div_round(long n, long d) {
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// Column offsets of the left and right neighbours, clamped to the area.
struct Cols {
    kv_ptr<unsigned> left, right;
    bool init(unsigned w, int c) {
        left = kv_alloc<unsigned>(w);
        right = kv_alloc<unsigned>(w);
        if (!left || !right) return false;
        for (unsigned x = 0; x < w; ++x) {
            left[x] = (x ? x - 1 : 0) * (unsigned)c;
            right[x] = (x + 1 < w ? x + 1 : x) * (unsigned)c;
        }
        return true;
    }
};

// Runs fn(top, mid, bottom, x offsets..., out) over every pixel: fn gets the
// nine samples of one channel and returns the new level.
template <typename Fn>
int window3(const Work& in, Work* out, Fn fn) {
    Cols cols;
    if (!cols.init(in.w, in.c)) return BAD_MEM;
    const int c = in.c;
    for (unsigned y = 0; y < in.h; ++y) {
        const uint8_t* t = in.row(y ? y - 1 : 0);
        const uint8_t* m = in.row(y);
        const uint8_t* b = in.row(y + 1 < in.h ? y + 1 : y);
        uint8_t* o = out->row(y);
        for (unsigned x = 0; x < in.w; ++x) {
            unsigned l = cols.left[x], r = cols.right[x], mx = x * (unsigned)c;
            for (int k = 0; k < c; ++k) {
                int v[9] = {t[l + k], t[mx + k], t[r + k], m[l + k], m[mx + k], m[r + k],
                            b[l + k], b[mx + k], b[r + k]};
                o[mx + k] = fn(v);
            }
        }
    }
    return 0;
}

// Loads the area, runs the window, stores the result.
template <typename Fn>
int filter3(imgdes* src, imgdes* des, unsigned depths, Fn fn) {
    int rc = check_pair(src, des, depths);
    if (rc) return rc;
    unsigned w, h;
    common_size(src, des, &w, &h);
    int c = work_channels(src);
    Work in, out;
    if ((rc = load_work(src, w, h, c, &in)) || (rc = alloc_work(&out, w, h, c))) return rc;
    if ((rc = window3(in, &out, fn))) return rc;
    return store_work(out, des);
}

int convolve(imgdes* src, imgdes* des, const int* k, int div) {
    return filter3(src, des, D8 | D24, [k, div](const int* v) {
        long s = 0;
        for (int i = 0; i < 9; ++i) s += (long)k[i] * v[i];
        return clamp255(div_round(s, div));
    });
}

// Median of nine by a sorting network (exchanges of a fixed order).
inline void sort2(int& a, int& b) {
    if (a > b) std::swap(a, b);
}
inline int median9(int* p) {
    sort2(p[1], p[2]); sort2(p[4], p[5]); sort2(p[7], p[8]);
    sort2(p[0], p[1]); sort2(p[3], p[4]); sort2(p[6], p[7]);
    sort2(p[1], p[2]); sort2(p[4], p[5]); sort2(p[7], p[8]);
    sort2(p[0], p[3]); sort2(p[5], p[8]); sort2(p[4], p[7]);
    sort2(p[3], p[6]); sort2(p[1], p[4]); sort2(p[2], p[5]);
    sort2(p[4], p[7]); sort2(p[4], p[2]); sort2(p[6], p[4]);
    sort2(p[4], p[2]);
    return p[4];
}

// Moves each level towards the extreme of its window by amount / 255 of the
// distance (truncated toward zero).
int morph(int amount, bool use_max, imgdes* src, imgdes* des) {
    return filter3(src, des, D1 | D8 | D24, [amount, use_max](const int* v) {
        int e = v[0];
        for (int i = 1; i < 9; ++i) e = use_max ? std::max(e, v[i]) : std::min(e, v[i]);
        long d = (long)(e - v[4]) * amount / 255;
        return clamp255(v[4] + d);
    });
}

}  // namespace

int sharpengentle(imgdes* srcimg, imgdes* desimg) {
    static const int k[9] = {-1, -1, -1, -1, 16, -1, -1, -1, -1};
    return convolve(srcimg, desimg, k, 8);
}

int sharpen(imgdes* srcimg, imgdes* desimg) {
    static const int k[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    return convolve(srcimg, desimg, k, 1);
}

int outline(imgdes* srcimg, imgdes* desimg) {
    static const int k[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    return convolve(srcimg, desimg, k, 1);
}

int blur(imgdes* srcimg, imgdes* desimg) {
    static const int k[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    return convolve(srcimg, desimg, k, 9);
}

int matrixconv(const signed char* kernel, imgdes* srcimg, imgdes* desimg) {
    if (!kernel) return BAD_DATA;
    if (kernel[9] == 0) return BAD_DATA;
    int k[9];
    for (int i = 0; i < 9; ++i) k[i] = kernel[i];
    return convolve(srcimg, desimg, k, kernel[9]);
}

int removenoise(imgdes* srcimg, imgdes* desimg) {
    return filter3(srcimg, desimg, D8 | D24, [](const int* v) {
        int p[9];
        std::memcpy(p, v, sizeof p);
        return (uint8_t)median9(p);
    });
}

int erode(int amount, imgdes* srcimg, imgdes* desimg) { return morph(amount, true, srcimg, desimg); }

int dilate(int amount, imgdes* srcimg, imgdes* desimg) { return morph(amount, false, srcimg, desimg); }

int pixellize(int factor, imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    if (factor < 0) return BAD_RANGE;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    int c = work_channels(srcimg);
    Work wk;
    if ((rc = load_work(srcimg, w, h, c, &wk))) return rc;
    unsigned f = factor < 1 ? 1 : (unsigned)factor;
    for (unsigned by = 0; by < h; by += f) {
        unsigned bh = std::min(f, h - by);
        for (unsigned bx = 0; bx < w; bx += f) {
            unsigned bw = std::min(f, w - bx);
            unsigned long n = (unsigned long)bw * bh;
            for (int k = 0; k < c; ++k) {
                unsigned long s = 0;
                for (unsigned y = by; y < by + bh; ++y)
                    for (unsigned x = bx; x < bx + bw; ++x) s += wk.row(y)[x * c + k];
                uint8_t m = (uint8_t)((s + n / 2) / n);
                for (unsigned y = by; y < by + bh; ++y)
                    for (unsigned x = bx; x < bx + bw; ++x) wk.row(y)[x * c + k] = m;
            }
        }
    }
    return store_work(wk, desimg);
}
