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
#include "platform/par/par.h"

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

// One row of the area with its first and last pixel repeated outside it.
void pad_row(const Work& in, unsigned y, uint8_t* p) {
    const size_t c = (size_t)in.c, n = (size_t)in.w * c;
    const uint8_t* r = in.row(y);
    std::memcpy(p + c, r, n);
    std::memcpy(p, r, c);
    std::memcpy(p + c + n, r + n - c, c);
}

// Calls rows(y, top, mid, bottom) for every row y of the area with the
// padded copies of the rows above, at and below it (the area's edge rows
// repeated): sample i of the window's left column is at index i of a row,
// its middle column at i + c, its right column at i + 2c. The rows are
// shared out over the cores, each thread with copies of its own, so rows()
// may run on several rows at once: it writes row y's output only.
template <typename Rows>
int padded_rows(const Work& in, Rows rows) {
    const size_t pw = ((size_t)in.w + 2) * (size_t)in.c;
    const int slots = par::slots();
    kv_ptr<uint8_t> pad = kv_alloc<uint8_t>((size_t)slots * 3 * pw);
    if (!pad) return BAD_MEM;
    par::for_range(0, (int)in.h, 16, [&](int y0, int y1) {
        uint8_t *t = pad.get() + (size_t)par::slot() * 3 * pw, *m = t + pw, *b = m + pw;
        for (unsigned y = (unsigned)y0; y < (unsigned)y1; ++y) {
            pad_row(in, y ? y - 1 : 0, t);
            pad_row(in, y, m);
            pad_row(in, y + 1 < in.h ? y + 1 : y, b);
            rows(y, t, m, b);
        }
    });
    return 0;
}

// Where the filtered rows go. A gray or 24-bit destination holds exactly the
// work layout, so rows are written into it directly (the source was copied
// into the work buffer first, so this is safe for the same buffer, and no
// allocation is left that could fail once writing has begun); a colour
// palette or 1-bit destination gets a work buffer stored at the end.
struct Output {
    imgdes* des = nullptr;
    bool direct = false;
    Work wk;
    int init(imgdes* d, unsigned w, unsigned h, int c) {
        des = d;
        direct = (img_bpp(d) == 24 && c == 3) || (img_bpp(d) == 8 && !is_colour8(d) && c == 1);
        return direct ? 0 : alloc_work(&wk, w, h, c);
    }
    uint8_t* row(unsigned y) {
        return direct ? img_row(des, des->sty + y) + (size_t)des->stx * (img_bpp(des) / 8) : wk.row(y);
    }
    int finish() { return direct ? 0 : store_work(wk, des); }
};

// Runs fn over every sample: fn gets the nine samples of one channel's
// window, top row first, and returns the new level.
template <typename Fn>
int window3(const Work& in, Output* out, Fn fn) {
    const size_t c = (size_t)in.c, n = (size_t)in.w * c;
    return padded_rows(in, [&](unsigned y, const uint8_t* t, const uint8_t* m, const uint8_t* b) {
        uint8_t* o = out->row(y);
        for (size_t i = 0; i < n; ++i) {
            const int v[9] = {t[i], t[i + c], t[i + 2 * c], m[i], m[i + c], m[i + 2 * c], b[i], b[i + c], b[i + 2 * c]};
            o[i] = fn(v);
        }
    });
}

// Loads the area, runs the window, stores the result.
template <typename Fn>
int filter3(imgdes* src, imgdes* des, unsigned depths, Fn fn) {
    int rc = check_pair(src, des, depths);
    if (rc) return rc;
    unsigned w, h;
    common_size(src, des, &w, &h);
    int c = work_channels(src);
    Work in;
    Output out;
    if ((rc = load_work(src, w, h, c, &in)) || (rc = out.init(des, w, h, c))) return rc;
    if ((rc = window3(in, &out, fn))) return rc;
    return out.finish();
}

// The kernel sum s lies between 255 times the sum of the negative weights and
// 255 times the sum of the positive ones; the level of every possible sum,
// clamp255(div_round(s, div)), is tabulated once, so no sample divides. The
// sums of a row are formed first (a loop the compiler can vectorise), then
// looked up.
int convolve(imgdes* src, imgdes* des, const int* k, int div) {
    int rc = check_pair(src, des, D8 | D24);
    if (rc) return rc;
    long lo = 0, hi = 0;
    for (int i = 0; i < 9; ++i) (k[i] < 0 ? lo : hi) += 255L * k[i];
    kv_ptr<uint8_t> level = kv_alloc<uint8_t>((size_t)(hi - lo + 1));
    if (!level) return BAD_MEM;
    for (long s = lo; s <= hi; ++s) level[(size_t)(s - lo)] = clamp255(div_round(s, div));
    const uint8_t* lv = level.get() - lo;  // lv[s] for lo <= s <= hi
    unsigned w, h;
    common_size(src, des, &w, &h);
    const int c = work_channels(src);
    Work in;
    Output out;
    if ((rc = load_work(src, w, h, c, &in)) || (rc = out.init(des, w, h, c))) return rc;
    const size_t n = (size_t)w * c, cc = (size_t)c;
    kv_ptr<int32_t> sums = kv_alloc<int32_t>((size_t)par::slots() * n);
    if (!sums) return BAD_MEM;
    const int k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7], k8 = k[8];
    rc = padded_rows(in, [&](unsigned y, const uint8_t* t, const uint8_t* m, const uint8_t* b) {
        int32_t* sm = sums.get() + (size_t)par::slot() * n;
        for (size_t i = 0; i < n; ++i)  // |sum| <= 9 * 127 * 255: int32 holds it
            sm[i] = k0 * t[i] + k1 * t[i + cc] + k2 * t[i + 2 * cc] + k3 * m[i] + k4 * m[i + cc] +
                    k5 * m[i + 2 * cc] + k6 * b[i] + k7 * b[i + cc] + k8 * b[i + 2 * cc];
        uint8_t* o = out.row(y);
        for (size_t i = 0; i < n; ++i) o[i] = lv[sm[i]];
    });
    if (rc) return rc;
    return out.finish();
}

// Median of nine by a sorting network (exchanges of a fixed order, each a
// minimum and a maximum).
inline void sort2(int& a, int& b) {
    int lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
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
// distance (truncated toward zero); the step of each distance -255..255 is
// tabulated.
int morph(int amount, bool use_max, imgdes* src, imgdes* des) {
    int step[511];
    for (int d = -255; d <= 255; ++d) step[d + 255] = (int)((long)d * amount / 255);
    return filter3(src, des, D1 | D8 | D24, [&step, use_max](const int* v) {
        int e = v[0];
        for (int i = 1; i < 9; ++i) e = use_max ? std::max(e, v[i]) : std::min(e, v[i]);
        return clamp255(v[4] + step[e - v[4] + 255]);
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

// Sixteen samples at once (vectors of the compiler): the median of nine is
// the median of the window columns' largest low, middle median and smallest
// high once each column of three is sorted, the value median9 gives.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
inline Bytes16 load16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline Bytes16 vmin(Bytes16 a, Bytes16 b) { return a < b ? a : b; }
inline Bytes16 vmax(Bytes16 a, Bytes16 b) { return a < b ? b : a; }
inline Bytes16 med3(Bytes16 a, Bytes16 b, Bytes16 c) { return vmax(vmin(a, b), vmin(vmax(a, b), c)); }

int removenoise(imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    const int c = work_channels(srcimg);
    Work in;
    Output out;
    if ((rc = load_work(srcimg, w, h, c, &in)) || (rc = out.init(desimg, w, h, c))) return rc;
    const size_t n = (size_t)w * c, cc = (size_t)c;
    rc = padded_rows(in, [&](unsigned y, const uint8_t* t, const uint8_t* m, const uint8_t* b) {
        uint8_t* o = out.row(y);
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            Bytes16 lo[3], mid[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                const size_t at = i + (size_t)k * cc;
                const Bytes16 a = load16(t + at), d = load16(m + at), e = load16(b + at);
                const Bytes16 x = vmin(a, d), z = vmax(a, d);
                lo[k] = vmin(x, e);
                const Bytes16 top = vmax(x, e);
                mid[k] = vmin(z, top);
                hi[k] = vmax(z, top);
            }
            const Bytes16 r = med3(vmax(vmax(lo[0], lo[1]), lo[2]), med3(mid[0], mid[1], mid[2]),
                                   vmin(vmin(hi[0], hi[1]), hi[2]));
            std::memcpy(o + i, &r, sizeof r);
        }
        for (; i < n; ++i) {
            int p[9] = {t[i], t[i + cc], t[i + 2 * cc], m[i], m[i + cc], m[i + 2 * cc], b[i], b[i + cc], b[i + 2 * cc]};
            o[i] = (uint8_t)median9(p);
        }
    });
    if (rc) return rc;
    return out.finish();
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
