// Derivative operators (Sobel, Rosenfeld, Roberts, vertical gradient) and the
// channel frame that runs them over an image area. Contract, border rules
// and size limits in derivatives.h.
//
// The row forms below give, position by position, the values of the
// neighbourhood definitions (the oracle in the tests computes those
// directly): Sobel splits into a column sum along the rows and a difference
// of lines, both weighted 1, 2, 1 inside and 1, 1 on a border; Rosenfeld's
// block means come from sums of column pairs.
#include "algorithms/edges/derivatives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "algorithms/filters/plane.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool fits(int dx, int dy, int minSide) { return dx >= minSide && dy >= minSide; }

// The magnitude as it is defined: squares as integers, their sum and square
// root in double precision, truncated, saturated at 255.
inline unsigned char magnitude(int V, int H) {
    const int vv = V * V, hh = H * H;
    const int t = (int)std::sqrt((double)vv + (double)hh);
    return (unsigned char)(t > 255 ? 255 : t);
}

// Magnitudes of n pixels. The vector path takes the single-precision square
// root of s = V*V + H*H (exact in a float: s <= 2 * 1020^2 < 2^24) and gives
// the same bytes: a square root that is not a whole number lies at least
// 1/510 from the next whole number below 256, far more than a float's
// rounding there (2^-16), so truncation cannot cross it; from s = 255^2 on
// both saturate at 255.
void magnitudes(const int16_t* V, const int16_t* H, unsigned char* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(V + i));
        const __m128i h = _mm_loadu_si128((const __m128i*)(H + i));
        const __m128i lo = _mm_unpacklo_epi16(v, h), hi = _mm_unpackhi_epi16(v, h);
        const __m128i slo = _mm_madd_epi16(lo, lo), shi = _mm_madd_epi16(hi, hi);  // V*V + H*H
        const __m128i rlo = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(slo)));
        const __m128i rhi = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(shi)));
        const __m128i r16 = _mm_packs_epi32(rlo, rhi);
        _mm_storel_epi64((__m128i*)(out + i), _mm_packus_epi16(r16, r16));
    }
#endif
    for (; i < n; ++i) out[i] = magnitude(V[i], H[i]);
}

// The two working copies of sobel and rosenfeld: the untouched input and the
// output, both zero-filled when obtained.
struct WorkCopies {
    kv_ptr<unsigned char> origine, traitee;
    bool get(const unsigned char* image, size_t n) {
        origine = kv_alloc<unsigned char>(n);
        traitee = kv_alloc<unsigned char>(n);
        if (!origine || !traitee) return false;
        std::memcpy(origine.get(), image, n);
        return true;
    }
};

// Row buffers of n 16-bit values (every sum of the operators fits: Sobel
// reaches +-1020, Rosenfeld's column pairs 510).
struct Rows {
    int16_t* row[4];
};

// Rows per task.
constexpr int BAND = 32;

// Row buffers for every thread, then `row_op(j, rows)` for each row j of
// 0 .. count - 1, the rows shared out over the cores. false when the
// buffers cannot be obtained.
template <typename RowOp>
bool each_row(int n, int nrows, int count, RowOp row_op) {
    const int slots = par::slots();
    kv_ptr<int16_t> mem = kv_alloc<int16_t>((size_t)slots * (size_t)nrows * (size_t)n);
    if (!mem) return false;
    par::for_range(0, count, BAND, [&](int j0, int j1) {
        Rows w;
        int16_t* base = mem.get() + (size_t)par::slot() * (size_t)nrows * (size_t)n;
        for (int k = 0; k < nrows; ++k) w.row[k] = base + (size_t)k * n;
        for (int j = j0; j < j1; ++j) row_op(j, w);
    });
    return true;
}

// Rows 0 .. y - 2 of an operator that writes row j in place after reading
// rows j and j + 1, a band of rows per task: the first row of each band is
// kept aside before any band starts, and the band above reads it from
// there. Without memory for that, the rows run in order in place.
template <typename RowOp>
void in_place_rows(unsigned char* image, int x, int y, RowOp row_op) {
    const int count = y - 1, bands = (count + BAND - 1) / BAND;
    kv_ptr<unsigned char> next = bands > 1 ? kv_alloc<unsigned char>((size_t)bands * (size_t)x) : nullptr;
    if (!next) {
        for (int j = 0; j < count; ++j) row_op(image + (size_t)j * x, image + (size_t)(j + 1) * x);
        return;
    }
    for (int b = 1; b < bands; ++b)
        std::memcpy(next.get() + (size_t)b * x, image + (size_t)b * BAND * x, (size_t)x);
    par::for_range(0, bands, 1, [&](int b0, int b1) {
        for (int b = b0; b < b1; ++b) {
            const int j1 = std::min(count, (b + 1) * BAND);
            for (int j = b * BAND; j < j1; ++j) {
                const bool last_of_band = j + 1 == j1 && j1 < count;
                const unsigned char* below = last_of_band ? next.get() + (size_t)(b + 1) * x : image + (size_t)(j + 1) * x;
                row_op(image + (size_t)j * x, below);
            }
        }
    });
}

// Sobel row j of `in` into `out`. cs: column sums over rows j - 1 .. j + 1
// weighted 1, 2, 1 (or 1, 1 with the row that exists), giving H; diff: the
// upper line minus the lower line (row j itself standing in for a missing
// one), giving V through the same weights along the row.
void sobel_row(const unsigned char* in, int dx, int dy, int j, unsigned char* out, const Rows& w) {
    int16_t *cs = w.row[0], *diff = w.row[1], *V = w.row[2], *H = w.row[3];
    const unsigned char* mid = in + (size_t)j * dx;
    const unsigned char* up = j > 0 ? mid - dx : mid;
    const unsigned char* dn = j < dy - 1 ? mid + dx : mid;
    if (j > 0 && j < dy - 1) {
        for (int c = 0; c < dx; ++c) cs[c] = (int16_t)(up[c] + 2 * mid[c] + dn[c]);
    } else {
        const unsigned char* other = j > 0 ? up : dn;
        for (int c = 0; c < dx; ++c) cs[c] = (int16_t)(mid[c] + other[c]);
    }
    for (int c = 0; c < dx; ++c) diff[c] = (int16_t)(up[c] - dn[c]);
    V[0] = (int16_t)(diff[0] + diff[1]);
    H[0] = (int16_t)(cs[0] - cs[1]);
    for (int i = 1; i < dx - 1; ++i) {
        V[i] = (int16_t)(diff[i - 1] + 2 * diff[i] + diff[i + 1]);
        H[i] = (int16_t)(cs[i - 1] - cs[i + 1]);
    }
    V[dx - 1] = (int16_t)(diff[dx - 2] + diff[dx - 1]);
    H[dx - 1] = (int16_t)(cs[dx - 2] - cs[dx - 1]);
    magnitudes(V, H, out, dx);
}

inline int16_t absdiff_max(int a, int b, int c, int d) {
    const int h = a > b ? a - b : b - a, v = c > d ? c - d : d - c;
    return (int16_t)(h > v ? h : v);
}

// Rosenfeld row j (0 .. dy - 2) of `in` into `out`. p: column pairs of rows
// j, j + 1 (left and right blocks); q: the rows of the top block (row 0 alone
// at the top); r: the rows of the bottom block (row dy - 1 alone at the
// bottom). Block sums of 4 pixels are divided by 4, of 2 by 2; all are
// non-negative, so the shifts truncate as the divisions do.
void rosenfeld_row(const unsigned char* in, int dx, int dy, int j, unsigned char* out, const Rows& w) {
    int16_t *p = w.row[0], *q = w.row[1], *r = w.row[2];
    const unsigned char* r0 = in + (size_t)j * dx;
    const unsigned char* r1 = r0 + dx;
    const bool top = j == 0, bottom = j == dy - 2;
    for (int c = 0; c < dx; ++c) p[c] = (int16_t)(r0[c] + r1[c]);
    if (top) {
        for (int c = 0; c < dx; ++c) q[c] = r0[c];
    } else {
        for (int c = 0; c < dx; ++c) q[c] = (int16_t)(r0[c - dx] + r0[c]);
    }
    if (bottom) {
        for (int c = 0; c < dx; ++c) r[c] = r1[c];
    } else {
        for (int c = 0; c < dx; ++c) r[c] = (int16_t)(r1[c] + r1[c + dx]);
    }
    const int qs = top ? 1 : 2, rs = bottom ? 1 : 2;
    const int last = dx - 2;
    // Column 0: the left block is column 0 alone; column dx - 2: the right
    // block is column dx - 1 alone (dx >= 3 keeps the two apart).
    out[0] = (unsigned char)absdiff_max(p[0] >> 1, (p[1] + p[2]) >> 2, (q[0] + q[1]) >> qs, (r[0] + r[1]) >> rs);
    for (int i = 1; i < last; ++i)
        out[i] = (unsigned char)absdiff_max((p[i - 1] + p[i]) >> 2, (p[i + 1] + p[i + 2]) >> 2, (q[i] + q[i + 1]) >> qs,
                                            (r[i] + r[i + 1]) >> rs);
    out[last] = (unsigned char)absdiff_max((p[last - 1] + p[last]) >> 2, p[dx - 1] >> 1, (q[last] + q[last + 1]) >> qs,
                                           (r[last] + r[last + 1]) >> rs);
    out[dx - 1] = out[last];
}

// Copies the row before the last one into the last row.
void repeat_last_row(unsigned char* image, int dx, int dy) {
    std::memcpy(image + (size_t)(dy - 1) * dx, image + (size_t)(dy - 2) * dx, (size_t)dx);
}

// The channel frame of the four method routines. `op` returns false when it
// could not obtain its work memory.
template <typename Op>
int run_channels(imgdes* srcimg, imgdes* desimg, int minSide, Op op) {
    int rc = filters::check_images(srcimg, desimg);
    if (rc) return rc;
    const int x = (int)img_area_w(srcimg), y = (int)img_area_h(srcimg);
    if (!fits(x, y, minSide)) return BAD_DATA;
    kv_ptr<unsigned char> image = kv_alloc<unsigned char>((size_t)x * (size_t)y);
    if (!image) return BAD_MEM;
    const int nboctet = img_bpp(srcimg) / 8;
    for (int color = 0; color < nboctet; ++color) {
        filters::plane_in(srcimg, color, image.get());
        if (!op(image.get(), x, y)) return BAD_MEM;
        filters::plane_out(image.get(), desimg, color);
    }
    return NO_ERROR_CODE;
}

}  // namespace

unsigned char* sobel(unsigned char* image, int dx, int dy) {
    if (!image || !fits(dx, dy, DERIV_MIN_SIDE)) return image;
    const size_t n = (size_t)dx * (size_t)dy;
    WorkCopies w;
    if (!w.get(image, n)) return nullptr;
    if (!each_row(dx, 4, dy, [&](int j, const Rows& rows) {
            sobel_row(w.origine.get(), dx, dy, j, w.traitee.get() + (size_t)j * dx, rows);
        }))
        return nullptr;
    std::memcpy(image, w.traitee.get(), n);
    return image;
}

unsigned char* rosenfeld(unsigned char* image, int dx, int dy) {
    if (!image || !fits(dx, dy, ROSENFELD_MIN_SIDE)) return image;
    const size_t n = (size_t)dx * (size_t)dy;
    WorkCopies w;
    if (!w.get(image, n)) return nullptr;
    if (!each_row(dx, 3, dy - 1, [&](int j, const Rows& rows) {
            rosenfeld_row(w.origine.get(), dx, dy, j, w.traitee.get() + (size_t)j * dx, rows);
        }))
        return nullptr;
    repeat_last_row(w.traitee.get(), dx, dy);
    std::memcpy(image, w.traitee.get(), n);
    return image;
}

unsigned char* robert(unsigned char* image, int x, int y) {
    if (!image || !fits(x, y, DERIV_MIN_SIDE)) return image;
    in_place_rows(image, x, y, [x](unsigned char* r0, const unsigned char* r1) {
        // (j, i) is written after (j, i) and (j, i + 1) are read, and row
        // j + 1 is not written yet: every value read is still an input.
        for (int i = 0; i <= x - 2; ++i) {
            const int d1 = std::abs((int)r0[i] - (int)r1[i + 1]);
            const int d2 = std::abs((int)r0[i + 1] - (int)r1[i]);
            r0[i] = (unsigned char)(d1 > d2 ? d1 : d2);
        }
        r0[x - 1] = r0[x - 2];
    });
    repeat_last_row(image, x, y);
    return image;
}

unsigned char* gradient_step(unsigned char* image, int x, int y) {
    if (!image || !fits(x, y, DERIV_MIN_SIDE)) return image;
    in_place_rows(image, x, y, [x](unsigned char* r0, const unsigned char* r1) {
        for (int i = 0; i <= x - 2; ++i) {
            const int v = (int)r0[i] - (int)r1[i] + 127;
            r0[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        r0[x - 1] = r0[x - 2];
    });
    repeat_last_row(image, x, y);
    return image;
}

int sobel_method(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, DERIV_MIN_SIDE,
                        [](unsigned char* p, int x, int y) { return sobel(p, x, y) != nullptr; });
}

int rosenfeld_method(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, ROSENFELD_MIN_SIDE,
                        [](unsigned char* p, int x, int y) { return rosenfeld(p, x, y) != nullptr; });
}

int roberts_method(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, DERIV_MIN_SIDE, [](unsigned char* p, int x, int y) {
        robert(p, x, y);
        return true;
    });
}

int subtraction(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, DERIV_MIN_SIDE, [](unsigned char* p, int x, int y) {
        gradient_step(p, x, y);
        return true;
    });
}
