// Derivative operators (Sobel, Rosenfeld, Roberts, vertical gradient) and the
// channel frame that runs them over an image area. Contract, border rules
// and size limits in derivatives.h.
//
// The row forms below give, position by position, the values of the
// neighbourhood definitions (the oracle in the tests computes those
// directly): Sobel splits into a column sum along the rows and a difference
// of lines, both weighted 1, 2, 1 inside and 1, 1 on a border; Rosenfeld's
// block means come from sums of column pairs.
//
// Every output row depends on a few input rows only, so the operators stream
// the area: a band of rows per task reads each input row once into small
// per-channel row buffers (a 24-bit row is split into its three channels
// there), computes the output rows and writes them straight back, in place.
// The rows a band reads from its neighbours (which may already hold output)
// are kept aside before any band starts. Nothing the size of the area is
// allocated or faulted in, which is what small images paid for most.
#include "algorithms/edges/derivatives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <immintrin.h>

#include "algorithms/filters/channel_copy.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

namespace {

bool fits(int dx, int dy, int minSide) { return dx >= minSide && dy >= minSide; }

// The magnitude as it is defined: squares as integers, their sum and square
// root in double precision, truncated, saturated at 255.
inline unsigned char magnitude(int V, int H) {
    const int vv = V * V, hh = H * H;
    const int t = (int)std::sqrt((double)vv + (double)hh);
    return (unsigned char)(t > 255 ? 255 : t);
}

// ---- row kernels --------------------------------------------------------
// Each computes output row j of one channel from the input rows j - 1 .. j + 2
// (r[0] .. r[3]; null where the row lies outside the plane). The vector forms
// take inner columns from the first one they handle (1 for Sobel and
// Rosenfeld, 0 for the others), as many as fill whole vectors, and return
// where they stopped; the scalar form does the rest (column 0 of Sobel and
// Rosenfeld among it) by the rules as they stand.

using Rows4 = const unsigned char* const*;

// Sobel: the upper and lower lines (row j itself where one is missing),
// column sums weighted 1, 2, 1 (1, 1 on row 0 and the last row).
struct SobelLines {
    const unsigned char *up, *mid, *dn;
    bool border;
    SobelLines(Rows4 r) : up(r[0] ? r[0] : r[1]), mid(r[1]), dn(r[2] ? r[2] : r[1]), border(!r[0] || !r[2]) {}
    int cs(int c) const { return border ? (int)up[c] + (int)dn[c] : (int)up[c] + 2 * (int)mid[c] + (int)dn[c]; }
    int df(int c) const { return (int)up[c] - (int)dn[c]; }
};

void sobel_scalar(Rows4 r, unsigned char* out, int dx, int from) {
    const SobelLines l(r);
    // On a border row up or dn is row j itself, so up + dn is mid + the
    // neighbour that exists.
    out[0] = magnitude(l.df(0) + l.df(1), l.cs(0) - l.cs(1));
    for (int i = from > 1 ? from : 1; i < dx - 1; ++i)
        out[i] = magnitude(l.df(i - 1) + 2 * l.df(i) + l.df(i + 1), l.cs(i - 1) - l.cs(i + 1));
    out[dx - 1] = magnitude(l.df(dx - 2) + l.df(dx - 1), l.cs(dx - 2) - l.cs(dx - 1));
}

// The vector magnitude takes the single-precision square root of
// s = V*V + H*H (exact in a float: s <= 2 * 1020^2 < 2^24) and gives the
// same bytes: a square root that is not a whole number lies at least 1/510
// from the next whole number below 256, far more than a float's rounding
// there (2^-16), so truncation cannot cross it; from s = 255^2 on both
// saturate at 255.
__m128i magnitudes8_sse2(__m128i V, __m128i H) {
    const __m128i lo = _mm_unpacklo_epi16(V, H), hi = _mm_unpackhi_epi16(V, H);
    const __m128i rlo = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_madd_epi16(lo, lo))));
    const __m128i rhi = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_madd_epi16(hi, hi))));
    return _mm_packs_epi32(rlo, rhi);
}

inline __m128i u8x8(const unsigned char* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128()); }

int sobel_sse2(Rows4 r, unsigned char* out, int dx) {
    if (!r[0] || !r[2]) return 0;
    const unsigned char *up = r[0], *mid = r[1], *dn = r[2];
    int i = 1;
    for (; i + 8 <= dx - 1; i += 8) {
        __m128i d[3], c[3];
        for (int k = 0; k < 3; ++k) {
            const __m128i u = u8x8(up + i - 1 + k), m = u8x8(mid + i - 1 + k), w = u8x8(dn + i - 1 + k);
            d[k] = _mm_sub_epi16(u, w);
            c[k] = _mm_add_epi16(_mm_add_epi16(u, w), _mm_add_epi16(m, m));
        }
        const __m128i V = _mm_add_epi16(_mm_add_epi16(d[0], d[2]), _mm_add_epi16(d[1], d[1]));
        const __m128i H = _mm_sub_epi16(c[0], c[2]);
        const __m128i m16 = magnitudes8_sse2(V, H);
        _mm_storel_epi64((__m128i*)(out + i), _mm_packus_epi16(m16, m16));
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i u8x16(const unsigned char* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
}
// Sixteen 16-bit values 0..255 to sixteen bytes.
__attribute__((target("avx2"))) inline void store16(unsigned char* p, __m256i v) {
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128((__m128i*)p, _mm256_castsi256_si128(b));
}

__attribute__((target("avx2"))) int sobel_avx2(Rows4 r, unsigned char* out, int dx) {
    if (!r[0] || !r[2]) return 0;
    const unsigned char *up = r[0], *mid = r[1], *dn = r[2];
    int i = 1;
    for (; i + 16 <= dx - 1; i += 16) {
        __m256i d[3], c[3];
        for (int k = 0; k < 3; ++k) {
            const __m256i u = u8x16(up + i - 1 + k), m = u8x16(mid + i - 1 + k), w = u8x16(dn + i - 1 + k);
            d[k] = _mm256_sub_epi16(u, w);
            c[k] = _mm256_add_epi16(_mm256_add_epi16(u, w), _mm256_add_epi16(m, m));
        }
        const __m256i V = _mm256_add_epi16(_mm256_add_epi16(d[0], d[2]), _mm256_add_epi16(d[1], d[1]));
        const __m256i H = _mm256_sub_epi16(c[0], c[2]);
        // Lane by lane the pairs of the first and second halves, packed back
        // in order.
        const __m256i lo = _mm256_unpacklo_epi16(V, H), hi = _mm256_unpackhi_epi16(V, H);
        const __m256i rlo = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(lo, lo))));
        const __m256i rhi = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(hi, hi))));
        store16(out + i, _mm256_packs_epi32(rlo, rhi));
    }
    return i;
}

inline int absdiff_max(int a, int b, int c, int d) {
    const int h = a > b ? a - b : b - a, v = c > d ? c - d : d - c;
    return h > v ? h : v;
}

// Rosenfeld, rows j = 0 .. dy - 2: P = column pairs of rows j, j + 1 (left
// and right blocks), Q = rows j - 1, j (top block), R = rows j + 1, j + 2
// (bottom block). A block of one row (row 0 on top, the last row below) is
// that row taken twice: 2 (a + b) >> 2 is (a + b) >> 1, its mean of two.
// All sums are non-negative, so the shifts truncate as the divisions do.
struct RosenfeldRows {
    const unsigned char *r0, *r1, *qa, *qb, *ra, *rb;
    RosenfeldRows(Rows4 r)
        : r0(r[1]), r1(r[2]), qa(r[0] ? r[0] : r[1]), qb(r[1]), ra(r[2]), rb(r[3] ? r[3] : r[2]) {}
    int P(int c) const { return (int)r0[c] + (int)r1[c]; }
    int Q(int c) const { return (int)qa[c] + (int)qb[c]; }
    int R(int c) const { return (int)ra[c] + (int)rb[c]; }
};

void rosenfeld_scalar(Rows4 r, unsigned char* out, int dx, int from) {
    const RosenfeldRows b(r);
    const int last = dx - 2;
    // Column 0: the left block is column 0 alone; column dx - 2: the right
    // block is column dx - 1 alone (dx >= 3 keeps the two apart).
    out[0] = (unsigned char)absdiff_max(b.P(0) >> 1, (b.P(1) + b.P(2)) >> 2, (b.Q(0) + b.Q(1)) >> 2,
                                            (b.R(0) + b.R(1)) >> 2);
    for (int i = from > 1 ? from : 1; i < last; ++i)
        out[i] = (unsigned char)absdiff_max((b.P(i - 1) + b.P(i)) >> 2, (b.P(i + 1) + b.P(i + 2)) >> 2,
                                            (b.Q(i) + b.Q(i + 1)) >> 2, (b.R(i) + b.R(i + 1)) >> 2);
    out[last] = (unsigned char)absdiff_max((b.P(last - 1) + b.P(last)) >> 2, b.P(dx - 1) >> 1,
                                           (b.Q(last) + b.Q(last + 1)) >> 2, (b.R(last) + b.R(last + 1)) >> 2);
    out[dx - 1] = out[last];
}

int rosenfeld_sse2(Rows4 r, unsigned char* out, int dx) {
    const RosenfeldRows b(r);
    int i = 1;
    for (; i + 8 <= dx - 2; i += 8) {
        __m128i p[4];
        for (int k = 0; k < 4; ++k) p[k] = _mm_add_epi16(u8x8(b.r0 + i - 1 + k), u8x8(b.r1 + i - 1 + k));
        const __m128i q = _mm_add_epi16(_mm_add_epi16(u8x8(b.qa + i), u8x8(b.qb + i)),
                                        _mm_add_epi16(u8x8(b.qa + i + 1), u8x8(b.qb + i + 1)));
        const __m128i s = _mm_add_epi16(_mm_add_epi16(u8x8(b.ra + i), u8x8(b.rb + i)),
                                        _mm_add_epi16(u8x8(b.ra + i + 1), u8x8(b.rb + i + 1)));
        const __m128i a = _mm_srli_epi16(_mm_add_epi16(p[0], p[1]), 2), c = _mm_srli_epi16(_mm_add_epi16(p[2], p[3]), 2);
        const __m128i h = _mm_sub_epi16(_mm_max_epi16(a, c), _mm_min_epi16(a, c));
        const __m128i t = _mm_srli_epi16(q, 2), u = _mm_srli_epi16(s, 2);
        const __m128i v = _mm_sub_epi16(_mm_max_epi16(t, u), _mm_min_epi16(t, u));
        const __m128i m = _mm_max_epi16(h, v);
        _mm_storel_epi64((__m128i*)(out + i), _mm_packus_epi16(m, m));
    }
    return i;
}

__attribute__((target("avx2"))) int rosenfeld_avx2(Rows4 r, unsigned char* out, int dx) {
    const RosenfeldRows b(r);
    int i = 1;
    for (; i + 16 <= dx - 2; i += 16) {
        __m256i p[4];
        for (int k = 0; k < 4; ++k) p[k] = _mm256_add_epi16(u8x16(b.r0 + i - 1 + k), u8x16(b.r1 + i - 1 + k));
        const __m256i q = _mm256_add_epi16(_mm256_add_epi16(u8x16(b.qa + i), u8x16(b.qb + i)),
                                           _mm256_add_epi16(u8x16(b.qa + i + 1), u8x16(b.qb + i + 1)));
        const __m256i s = _mm256_add_epi16(_mm256_add_epi16(u8x16(b.ra + i), u8x16(b.rb + i)),
                                           _mm256_add_epi16(u8x16(b.ra + i + 1), u8x16(b.rb + i + 1)));
        const __m256i a = _mm256_srli_epi16(_mm256_add_epi16(p[0], p[1]), 2);
        const __m256i c = _mm256_srli_epi16(_mm256_add_epi16(p[2], p[3]), 2);
        const __m256i h = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
        const __m256i v = _mm256_abs_epi16(_mm256_sub_epi16(_mm256_srli_epi16(q, 2), _mm256_srli_epi16(s, 2)));
        store16(out + i, _mm256_max_epi16(h, v));
    }
    return i;
}

// Roberts, rows j = 0 .. dy - 2: the larger diagonal difference of the 2 x 2
// block at (j, i); the last column repeats the one before.
void robert_scalar(Rows4 r, unsigned char* out, int dx, int from) {
    const unsigned char *r0 = r[1], *r1 = r[2];
    for (int i = from; i <= dx - 2; ++i) {
        const int d1 = std::abs((int)r0[i] - (int)r1[i + 1]);
        const int d2 = std::abs((int)r0[i + 1] - (int)r1[i]);
        out[i] = (unsigned char)(d1 > d2 ? d1 : d2);
    }
    out[dx - 1] = out[dx - 2];
}

inline __m128i absdiff_u8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

int robert_sse2(Rows4 r, unsigned char* out, int dx) {
    const unsigned char *r0 = r[1], *r1 = r[2];
    int i = 0;
    for (; i + 16 <= dx - 1; i += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(r0 + i)), b = _mm_loadu_si128((const __m128i*)(r0 + i + 1));
        const __m128i c = _mm_loadu_si128((const __m128i*)(r1 + i)), d = _mm_loadu_si128((const __m128i*)(r1 + i + 1));
        _mm_storeu_si128((__m128i*)(out + i), _mm_max_epu8(absdiff_u8(a, d), absdiff_u8(b, c)));
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i absdiff_u8x32(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

__attribute__((target("avx2"))) int robert_avx2(Rows4 r, unsigned char* out, int dx) {
    const unsigned char *r0 = r[1], *r1 = r[2];
    int i = 0;
    for (; i + 32 <= dx - 1; i += 32) {
        const __m256i a = _mm256_loadu_si256((const __m256i*)(r0 + i));
        const __m256i b = _mm256_loadu_si256((const __m256i*)(r0 + i + 1));
        const __m256i c = _mm256_loadu_si256((const __m256i*)(r1 + i));
        const __m256i d = _mm256_loadu_si256((const __m256i*)(r1 + i + 1));
        _mm256_storeu_si256((__m256i*)(out + i), _mm256_max_epu8(absdiff_u8x32(a, d), absdiff_u8x32(b, c)));
    }
    return i;
}

// Gradient, rows j = 0 .. dy - 2: the pixel minus the pixel below it, plus
// 127, limited to 0..255; the last column repeats the one before. In bytes:
// one of a -sat b and b -sat a is 0, and (a -sat b) +sat 127 -sat (b -sat a)
// is a - b + 127 limited both ways.
void gradient_scalar(Rows4 r, unsigned char* out, int dx, int from) {
    const unsigned char *r0 = r[1], *r1 = r[2];
    for (int i = from; i <= dx - 2; ++i) {
        const int v = (int)r0[i] - (int)r1[i] + 127;
        out[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    out[dx - 1] = out[dx - 2];
}

int gradient_sse2(Rows4 r, unsigned char* out, int dx) {
    const unsigned char *r0 = r[1], *r1 = r[2];
    const __m128i mid = _mm_set1_epi8(127);
    int i = 0;
    for (; i + 16 <= dx - 1; i += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(r0 + i)), b = _mm_loadu_si128((const __m128i*)(r1 + i));
        _mm_storeu_si128((__m128i*)(out + i),
                         _mm_subs_epu8(_mm_adds_epu8(_mm_subs_epu8(a, b), mid), _mm_subs_epu8(b, a)));
    }
    return i;
}

__attribute__((target("avx2"))) int gradient_avx2(Rows4 r, unsigned char* out, int dx) {
    const unsigned char *r0 = r[1], *r1 = r[2];
    const __m256i mid = _mm256_set1_epi8(127);
    int i = 0;
    for (; i + 32 <= dx - 1; i += 32) {
        const __m256i a = _mm256_loadu_si256((const __m256i*)(r0 + i));
        const __m256i b = _mm256_loadu_si256((const __m256i*)(r1 + i));
        _mm256_storeu_si256((__m256i*)(out + i),
                            _mm256_subs_epu8(_mm256_adds_epu8(_mm256_subs_epu8(a, b), mid), _mm256_subs_epu8(b, a)));
    }
    return i;
}

// ---- the streaming frame --------------------------------------------------

using VectorRow = int (*)(Rows4 r, unsigned char* out, int dx);
using ScalarRow = void (*)(Rows4 r, unsigned char* out, int dx, int from);

struct Operator {
    int up, down;     // input rows j - up .. j + down make output row j
    bool all_rows;    // rows 0 .. dy - 1 computed; else 0 .. dy - 2, the last row a copy
    ScalarRow scalar;
    VectorRow sse2, avx2;
};

const Operator SOBEL = {1, 1, true, sobel_scalar, sobel_sse2, sobel_avx2};
const Operator ROSENFELD = {1, 2, false, rosenfeld_scalar, rosenfeld_sse2, rosenfeld_avx2};
const Operator ROBERT = {0, 1, false, robert_scalar, robert_sse2, robert_avx2};
const Operator GRADIENT = {0, 1, false, gradient_scalar, gradient_sse2, gradient_avx2};

// Rows of an image area or a plane: row r at base + r * stride, b bytes per
// pixel (1 or 3), dx pixels.
struct View {
    unsigned char* base;
    ptrdiff_t stride;
    int b, dx, dy;
    unsigned char* row(int r) const { return base + (ptrdiff_t)r * stride; }
};

// Rows per task.
constexpr int BAND = 32;

// Output rows of `op` from src into des (the same rows when in place). false
// when the work memory cannot be obtained; nothing is written then.
bool stream(const View& src, const View& des, bool in_place, const Operator& op) {
    const int dx = src.dx, dy = src.dy, b = src.b, K = op.up + op.down + 1;
    const int count = op.all_rows ? dy : dy - 1;
    const int band = par::threads() == 1 ? count : BAND;
    const int bands = (count + band - 1) / band;
    const size_t row_bytes = (size_t)dx * b;
    const int slots = par::slots();
    // Per thread: K input rows and one output row per channel.
    const size_t work_bytes = (size_t)b * (K + 1) * dx;
    kv_ptr<unsigned char> work = kv_alloc<unsigned char>((size_t)slots * work_bytes);
    if (!work) return false;
    // The rows a band reads from the bands beside it: up rows before it and
    // down rows after it, saved before anything is written.
    const int per_band = op.up + op.down;
    const bool keep = in_place && bands > 1;
    kv_ptr<unsigned char> kept = keep ? kv_alloc<unsigned char>((size_t)bands * per_band * row_bytes) : nullptr;
    if (keep && !kept) return false;
    auto kept_row = [&](int k, int t) { return kept.get() + ((size_t)k * per_band + t) * row_bytes; };
    if (keep)
        par::for_range(0, bands, 1, [&](int k0, int k1) {
            for (int k = k0; k < k1; ++k) {
                const int j0 = k * band, j1 = std::min(count, j0 + band);
                for (int t = 0; t < op.up; ++t)
                    if (k > 0) std::memcpy(kept_row(k, t), src.row(j0 - op.up + t), row_bytes);
                for (int t = 0; t < op.down; ++t)
                    if (k < bands - 1) std::memcpy(kept_row(k, op.up + t), src.row(j1 + t), row_bytes);
            }
        });
    const int level = simd::level();
    const VectorRow vec = level >= simd::SIMD_AVX2 ? op.avx2 : level >= simd::SIMD_SSE2 ? op.sse2 : nullptr;

    par::for_range(0, bands, 1, [&](int k0, int k1) {
        unsigned char* w = work.get() + (size_t)par::slot() * work_bytes;
        auto slot = [&](int ch, int r) { return w + ((size_t)ch * K + (size_t)(r % K)) * dx; };
        unsigned char* outs = w + (size_t)b * K * dx;
        for (int k = k0; k < k1; ++k) {
            const int j0 = k * band, j1 = std::min(count, j0 + band);
            auto load = [&](int r) {
                const unsigned char* from = src.row(r);
                if (keep && r < j0) from = kept_row(k, r - (j0 - op.up));
                if (keep && r >= j1 && k < bands - 1) from = kept_row(k, op.up + (r - j1));
                if (b == 1) {
                    std::memcpy(slot(0, r), from, (size_t)dx);
                } else {
                    for (int ch = 0; ch < 3; ++ch) channel_in(from, ch, slot(ch, r), (size_t)dx);
                }
            };
            for (int r = std::max(0, j0 - op.up); r < std::min(dy, j0 + op.down); ++r) load(r);
            for (int j = j0; j < j1; ++j) {
                if (j + op.down < dy) load(j + op.down);
                for (int ch = 0; ch < b; ++ch) {
                    const unsigned char* rows[4] = {j >= 1 ? slot(ch, j - 1) : nullptr, slot(ch, j),
                                                    j + 1 < dy ? slot(ch, j + 1) : nullptr,
                                                    j + 2 < dy ? slot(ch, j + 2) : nullptr};
                    unsigned char* out = b == 1 ? des.row(j) : outs + (size_t)ch * dx;
                    op.scalar(rows, out, dx, vec ? vec(rows, out, dx) : 0);
                }
                if (b == 3)
                    for (int ch = 0; ch < 3; ++ch) channel_out(outs + (size_t)ch * dx, ch, des.row(j), (size_t)dx);
            }
            if (!op.all_rows && j1 == count) std::memcpy(des.row(dy - 1), des.row(dy - 2), row_bytes);
        }
    });
    return true;
}

View plane_view(unsigned char* image, int dx, int dy) { return View{image, dx, 1, dx, dy}; }

View area_view(const imgdes* img) {
    const int b = img_bpp(img) / 8;
    return View{img_row(img, img->sty) + (size_t)img->stx * b, -(ptrdiff_t)img->buffwidth, b, (int)img_area_w(img),
                (int)img_area_h(img)};
}

// The method routines: the checks, then the operator over every channel of
// the area at once. A destination sharing the source's buffer at another
// position would be read after it was written; the area is then copied out
// first.
int run_method(imgdes* srcimg, imgdes* desimg, int minSide, const Operator& op) {
    int rc = filters::check_images(srcimg, desimg);
    if (rc) return rc;
    const int x = (int)img_area_w(srcimg), y = (int)img_area_h(srcimg);
    if (!fits(x, y, minSide)) return BAD_DATA;
    View src = area_view(srcimg);
    const View des = area_view(desimg);
    const bool same = srcimg->ibuff == desimg->ibuff;
    kv_ptr<unsigned char> copy;
    if (same && src.base != des.base) {
        const size_t row_bytes = (size_t)x * src.b;
        copy = kv_alloc<unsigned char>(row_bytes * (size_t)y);
        if (!copy) return BAD_MEM;
        for (int r = 0; r < y; ++r) std::memcpy(copy.get() + (size_t)r * row_bytes, src.row(r), row_bytes);
        src = View{copy.get(), (ptrdiff_t)row_bytes, src.b, x, y};
    }
    return stream(src, des, same && !copy, op) ? NO_ERROR_CODE : BAD_MEM;
}

}  // namespace

unsigned char* sobel(unsigned char* image, int dx, int dy) {
    if (!image || !fits(dx, dy, DERIV_MIN_SIDE)) return image;
    const View v = plane_view(image, dx, dy);
    return stream(v, v, true, SOBEL) ? image : nullptr;
}

unsigned char* rosenfeld(unsigned char* image, int dx, int dy) {
    if (!image || !fits(dx, dy, ROSENFELD_MIN_SIDE)) return image;
    const View v = plane_view(image, dx, dy);
    return stream(v, v, true, ROSENFELD) ? image : nullptr;
}

// Without work memory robert and gradient_step still run: in place, forward,
// row after row, every value read is still an input when it is read.
namespace {
void in_place_scan(unsigned char* image, int x, int y, ScalarRow row) {
    for (int j = 0; j + 1 < y; ++j) {
        const unsigned char* rows[4] = {nullptr, image + (size_t)j * x, image + (size_t)(j + 1) * x, nullptr};
        row(rows, image + (size_t)j * x, x, 0);
    }
    std::memcpy(image + (size_t)(y - 1) * x, image + (size_t)(y - 2) * x, (size_t)x);
}
}  // namespace

unsigned char* robert(unsigned char* image, int x, int y) {
    if (!image || !fits(x, y, DERIV_MIN_SIDE)) return image;
    const View v = plane_view(image, x, y);
    if (!stream(v, v, true, ROBERT)) in_place_scan(image, x, y, robert_scalar);
    return image;
}

unsigned char* gradient_step(unsigned char* image, int x, int y) {
    if (!image || !fits(x, y, DERIV_MIN_SIDE)) return image;
    const View v = plane_view(image, x, y);
    if (!stream(v, v, true, GRADIENT)) in_place_scan(image, x, y, gradient_scalar);
    return image;
}

int sobel_method(imgdes* srcimg, imgdes* desimg) { return run_method(srcimg, desimg, DERIV_MIN_SIDE, SOBEL); }
int rosenfeld_method(imgdes* srcimg, imgdes* desimg) {
    return run_method(srcimg, desimg, ROSENFELD_MIN_SIDE, ROSENFELD);
}
int roberts_method(imgdes* srcimg, imgdes* desimg) { return run_method(srcimg, desimg, DERIV_MIN_SIDE, ROBERT); }
int subtraction(imgdes* srcimg, imgdes* desimg) { return run_method(srcimg, desimg, DERIV_MIN_SIDE, GRADIENT); }
