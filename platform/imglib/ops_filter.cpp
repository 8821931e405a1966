// Neighbourhood operations on the 3 x 3 window of each pixel of the area.
//
// Only the area is read: at its border the window takes the nearest pixel of
// the area instead of one outside it (the border rows and columns repeat).
// Each channel is filtered on its own (blue, green, red for 24-bit; an 8-bit
// colour palette image is filtered on the colours of its pixels and stored as
// the nearest palette colours, see ops_util.h). Kernel sums are divided by
// the divisor and rounded to the nearest integer, halves away from zero, then
// limited to 0..255.
//
// Every output row comes from three rows (above, at, below) in two passes
// over a row buffer: the first reduces each window column, the three samples
// above one another, to what the operation needs (the weighted sums of each
// kernel column, their extreme, or the three sorted) with the edge pixel's
// values repeated on either side, so that the second, which combines the
// three columns of each window, needs no border case. The neighbours of a
// byte are the bytes c (bytes per pixel) before and after it, so 24-bit
// pixels are filtered interleaved. The passes run 16 or 32 bytes at a time at
// the vector level in force (see simd.h) with the same result at each; bands
// of rows go to the cores, with the same result for every split.
//
// Gray and 24-bit images are read and written in place; other depths and
// converted pixels go through work buffers (ops_util.h). When the output
// overwrites the source, the original of each row is kept for the row below
// it, and the rows at the ends of the bands are kept before any band starts.
#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

using namespace imgops;

namespace {

struct Job;

// The three source rows of one output row, the output row, where the
// original of the middle row is kept when the output overwrites it (else
// null), and the row read next after these (fetched ahead: the rows of a
// bottom-up image run downwards in memory, one page apart or more, where
// the processor's own fetching ahead starts anew at every row).
struct Rows {
    const uint8_t *t, *m, *b;
    uint8_t *o, *keep;
    const uint8_t* ahead;
};
// Rows by value: a local copy that no store through the rows can change, so
// the kernels keep its pointers in registers.
using RowFn = void (*)(const Job&, Rows, uint8_t* scratch);

struct Job {
    size_t n = 0, c = 1;  // bytes of a row, bytes per pixel
    // Convolution: the distinct kernel columns (weights top, middle, bottom),
    // which of them window column 0, 1 and 2 takes, and the divisor (> 0; a
    // negative one was taken into the weights); x / div is
    // (x * magic) >> (16 + shift) for every x the 16-bit kernel meets.
    int col[3][3] = {};
    int ncols = 0, pick[3] = {};
    int div = 1, magic = 0, shift = 0;
    // Erosion and dilatation: towards the maximum or the minimum of the
    // window; up when the move raises the level; amount >= 0.
    bool use_max = false, up = false;
    long amount = 0;
    // Row buffers of each thread: `buffers` rows of n + 2c elements of
    // `elem` bytes.
    int buffers = 1, elem = 1;
    RowFn row = nullptr;
};

// A row goes in strips of kStrip bytes so that the strip's row buffers stay
// in the nearest cache beside the rows they come from: a 24-bit row of
// 4096 pixels, three buffers and the rows would not. The buffers of a strip
// x0..x1 - 1 hold the window columns x0 - c .. x1 + c - 1 from index 0.
const size_t kStrip = 3072;

inline size_t buffer_len(const Job& j) { return (kStrip + 2 * j.c) * (size_t)j.elem; }
inline uint8_t* buffer(const Job& j, uint8_t* s, int b) { return s + (size_t)b * buffer_len(j); }

// Before strip x0: the columns that the strip before reduced and this one
// needs (x0 - c .. x0 + c - 1) moved to the start of each buffer; returns
// the first column left to reduce.
size_t strip_begin(const Job& j, uint8_t* s, size_t x0) {
    if (!x0) return 0;
    const size_t es = (size_t)j.elem;
    for (int b = 0; b < j.buffers; ++b) std::memmove(buffer(j, s, b), buffer(j, s, b) + kStrip * es, 2 * j.c * es);
    return x0 + j.c;
}

// The first and the last pixel's columns repeated outside the row.
void strip_edges(const Job& j, uint8_t* s, size_t x0, size_t x1) {
    const size_t es = (size_t)j.elem, c = j.c * es, at = (j.n - x0) * es;
    for (int b = 0; b < j.buffers; ++b) {
        uint8_t* p = buffer(j, s, b);
        if (x0 == 0) std::memcpy(p, p + c, c);
        if (x1 == j.n) std::memcpy(p + at + c, p + at, c);
    }
}

// The scalar kernels on the columns from..to - 1 of strip x0 (cols) and on
// its pixels' bytes from..to - 1 (out): the whole row at the scalar level,
// the bytes after the last whole vector at the others.

inline uint8_t extreme(bool mx, uint8_t a, uint8_t b) { return mx ? std::max(a, b) : std::min(a, b); }

void morph_cols(const Job& j, const Rows& r, uint8_t* s, size_t x0, size_t from, size_t to) {
    for (size_t x = from; x < to; ++x) {
        if (r.keep) r.keep[x] = r.m[x];
        s[x - x0 + j.c] = extreme(j.use_max, extreme(j.use_max, r.t[x], r.m[x]), r.b[x]);
    }
}

// The level v moved by amount / 255 of its distance to the extreme e,
// truncated, then limited to 0..255.
inline uint8_t morph_level(const Job& j, int v, int e) {
    const long step = (long)(j.use_max ? e - v : v - e) * j.amount / 255;
    return (uint8_t)(j.up ? std::min(255L, v + step) : std::max(0L, v - step));
}

void morph_out(const Job& j, const Rows& r, uint8_t* s, size_t x0, size_t from, size_t to) {
    const size_t c = j.c;
    for (size_t x = from; x < to; ++x) {
        const uint8_t* p = s + (x - x0);
        r.o[x] = morph_level(j, r.m[x], extreme(j.use_max, extreme(j.use_max, p[0], p[c]), p[2 * c]));
    }
}

void median_cols(const Job& j, const Rows& r, uint8_t* s, size_t x0, size_t from, size_t to) {
    uint8_t *lo = buffer(j, s, 0), *mi = buffer(j, s, 1), *hi = buffer(j, s, 2);
    for (size_t x = from; x < to; ++x) {
        if (r.keep) r.keep[x] = r.m[x];
        const uint8_t a = r.t[x], d = r.m[x], e = r.b[x];
        const uint8_t lw = std::min(a, d), z = std::max(a, d), top = std::max(lw, e);
        const size_t i = x - x0 + j.c;
        lo[i] = std::min(lw, e);
        mi[i] = std::min(z, top);
        hi[i] = std::max(z, top);
    }
}

inline uint8_t med3(uint8_t a, uint8_t b, uint8_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

void median_out(const Job& j, const Rows& r, uint8_t* s, size_t x0, size_t from, size_t to) {
    const size_t c = j.c;
    const uint8_t *lo = buffer(j, s, 0), *mi = buffer(j, s, 1), *hi = buffer(j, s, 2);
    for (size_t x = from; x < to; ++x) {
        const size_t i = x - x0;
        const uint8_t l = std::max(std::max(lo[i], lo[i + c]), lo[i + 2 * c]);
        const uint8_t h = std::min(std::min(hi[i], hi[i + c]), hi[i + 2 * c]);
        r.o[x] = med3(l, med3(mi[i], mi[i + c], mi[i + 2 * c]), h);
    }
}

// Column sums in S: int32_t at the scalar level, int16_t behind the 16-bit
// vectors (where a column's sum may wrap; the window's sum does not).
template <typename S>
void conv_cols(const Job& j, const Rows& r, uint8_t* s, size_t x0, size_t from, size_t to) {
    for (size_t x = from; x < to; ++x) {
        if (r.keep) r.keep[x] = r.m[x];
        for (int q = 0; q < j.ncols; ++q)
            reinterpret_cast<S*>(buffer(j, s, q))[x - x0 + j.c] =
                (S)(j.col[q][0] * r.t[x] + j.col[q][1] * r.m[x] + j.col[q][2] * r.b[x]);
    }
}

// The level of a kernel sum: s / div rounded to the nearest, halves away
// from zero, limited to 0..255 (with s limited first, the quotient fits).
inline uint8_t conv_level(const Job& j, long s) {
    s = std::clamp(s, 0L, 256L * j.div);
    return (uint8_t)std::min(255L, (s + j.div / 2) / j.div);
}

template <typename S>
void conv_out(const Job& j, const Rows& r, uint8_t* s, size_t x0, size_t from, size_t to) {
    const S* a = reinterpret_cast<const S*>(buffer(j, s, j.pick[0]));
    const S* b = reinterpret_cast<const S*>(buffer(j, s, j.pick[1])) + j.c;
    const S* e = reinterpret_cast<const S*>(buffer(j, s, j.pick[2])) + 2 * j.c;
    for (size_t x = from; x < to; ++x) {
        const size_t i = x - x0;
        r.o[x] = conv_level(j, (S)((long)a[i] + b[i] + e[i]));
    }
}

using StripFn = void (*)(const Job&, const Rows&, uint8_t*, size_t x0, size_t from, size_t to);

template <StripFn Cols, StripFn Out>
void scalar_row(const Job& j, Rows r, uint8_t* s) {
    for (size_t x0 = 0; x0 < j.n; x0 += kStrip) {
        const size_t x1 = std::min(j.n, x0 + kStrip);
        Cols(j, r, s, x0, strip_begin(j, s, x0), std::min(j.n, x1 + j.c));
        strip_edges(j, s, x0, x1);
        Out(j, r, s, x0, x0, x1);
    }
}
const RowFn morph_row_scalar = scalar_row<morph_cols, morph_out>;
const RowFn median_row_scalar = scalar_row<median_cols, median_out>;
const RowFn conv_row_scalar = scalar_row<conv_cols<int32_t>, conv_out<int32_t>>;

#ifdef __SSE2__
namespace sse2 {
struct V {
    using T = __m128i;
    static constexpr size_t W = 16;
    static T load(const void* p) { return _mm_loadu_si128(static_cast<const T*>(p)); }
    static void store(void* p, T v) { _mm_storeu_si128(static_cast<T*>(p), v); }
    static T min8(T a, T b) { return _mm_min_epu8(a, b); }
    static T max8(T a, T b) { return _mm_max_epu8(a, b); }
    static T adds8(T a, T b) { return _mm_adds_epu8(a, b); }
    static T subs8(T a, T b) { return _mm_subs_epu8(a, b); }
    static T widen_lo(T v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static T widen_hi(T v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static T pack(T a, T b) { return _mm_packus_epi16(a, b); }
    static T set16(int v) { return _mm_set1_epi16((short)v); }
    static T add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T mulhi_u16(T a, T b) { return _mm_mulhi_epu16(a, b); }
    static T min16(T a, T b) { return _mm_min_epi16(a, b); }
    static T max16(T a, T b) { return _mm_max_epi16(a, b); }
    static T srl16(T v, int n) { return _mm_srl_epi16(v, _mm_cvtsi32_si128(n)); }
    static void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
};
#include "platform/imglib/ops_filter_rows.h"
}  // namespace sse2

// GCC will not inline one shared template body into functions that carry
// their own target attribute, so the AVX2 copy takes its target from a region.
// Clang has no such region for these kernels: a build with it (the fuzzing
// build) runs the SSE2 kernels in the AVX2 slot, which gives the same bytes.
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
struct V {
    using T = __m256i;
    static constexpr size_t W = 32;
    static T load(const void* p) { return _mm256_loadu_si256(static_cast<const T*>(p)); }
    static void store(void* p, T v) { _mm256_storeu_si256(static_cast<T*>(p), v); }
    static T min8(T a, T b) { return _mm256_min_epu8(a, b); }
    static T max8(T a, T b) { return _mm256_max_epu8(a, b); }
    static T adds8(T a, T b) { return _mm256_adds_epu8(a, b); }
    static T subs8(T a, T b) { return _mm256_subs_epu8(a, b); }
    static T widen_lo(T v) { return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)); }
    static T widen_hi(T v) { return _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)); }
    static T pack(T a, T b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
    static T set16(int v) { return _mm256_set1_epi16((short)v); }
    static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T mulhi_u16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static T min16(T a, T b) { return _mm256_min_epi16(a, b); }
    static T max16(T a, T b) { return _mm256_max_epi16(a, b); }
    static T srl16(T v, int n) { return _mm256_srl_epi16(v, _mm_cvtsi32_si128(n)); }
    static void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
};
#include "platform/imglib/ops_filter_rows.h"
}  // namespace avx2
#pragma GCC pop_options
// The median at 64 bytes: its sorting network is all it needs of the width.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")
namespace avx512 {
struct V {
    using T = __m512i;
    static constexpr size_t W = 64;
    static T load(const void* p) { return _mm512_loadu_si512(p); }
    static void store(void* p, T v) { _mm512_storeu_si512(p, v); }
    static T min8(T a, T b) { return _mm512_min_epu8(a, b); }
    static T max8(T a, T b) { return _mm512_max_epu8(a, b); }
    static void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
};
#define KV_FILTER_MEDIAN_ONLY
#include "platform/imglib/ops_filter_rows.h"
#undef KV_FILTER_MEDIAN_ONLY
}  // namespace avx512
#pragma GCC pop_options
#else
namespace avx2 = sse2;
namespace avx512 = sse2;
#endif
#endif

// The row function of the vector level in force: {scalar, SSE2, AVX2,
// AVX-512}; without a 64-byte kernel the AVX2 one serves that level.
RowFn at_level(RowFn scalar, RowFn sse, RowFn avx, RowFn avx512 = nullptr) {
#ifdef __SSE2__
    const int lv = simd::level();
    if (lv >= simd::SIMD_AVX512 && avx512) return avx512;
    if (lv >= simd::SIMD_AVX2) return avx;
    if (lv >= simd::SIMD_SSE2) return sse;
#else
    (void)sse;
    (void)avx;
    (void)avx512;
#endif
    return scalar;
}
#ifdef __SSE2__
#define KV_ROW_FNS(name) name##_scalar, sse2::name, avx2::name
#define KV_ROW_FNS_512(name) KV_ROW_FNS(name), avx512::name
#else
#define KV_ROW_FNS(name) name##_scalar, name##_scalar, name##_scalar
#define KV_ROW_FNS_512(name) KV_ROW_FNS(name)
#endif

// Where the filtered rows go. A gray or 24-bit destination holds exactly the
// work layout, so rows are written into it directly (no allocation is left
// that could fail once writing has begun); a colour palette or 1-bit
// destination gets a work buffer stored at the end.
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

// Where the rows are read: the source's own area, or a copy of it (levels
// converted from a palette or from bits, or an area that the output would
// overwrite at other places).
struct Source {
    const imgdes* img = nullptr;
    Work copy;
    const uint8_t* row(unsigned y) const {
        return img ? img_row(img, img->sty + y) + (size_t)img->stx * (img_bpp(img) / 8) : copy.row(y);
    }
};

bool share_memory(const imgdes* a, const imgdes* b) {
    const uint8_t *pa = a->ibuff, *pb = b->ibuff;
    const size_t na = (size_t)a->buffwidth * (size_t)a->bmh->biHeight;
    const size_t nb = (size_t)b->buffwidth * (size_t)b->bmh->biHeight;
    return pa < pb + nb && pb < pa + na;
}

bool same_area_rows(const imgdes* a, const imgdes* b) {
    return a->ibuff == b->ibuff && a->buffwidth == b->buffwidth && a->bmh->biHeight == b->bmh->biHeight &&
           a->stx == b->stx && a->sty == b->sty && img_bpp(a) == img_bpp(b);
}

// Rows per band: one band on one thread; else about four bands a thread,
// at least 4 rows each.
unsigned band_rows(unsigned h) {
    const unsigned t = (unsigned)par::threads();
    if (t <= 1) return h;
    return std::max(4u, (h + 4 * t - 1) / (4 * t));
}

// Loads the area, sets up job->n and job->c and the row function through
// `setup` (which may refuse with a code), runs the rows, stores the result.
template <typename Setup>
int filter3(imgdes* src, imgdes* des, unsigned depths, Setup setup) {
    int rc = check_pair(src, des, depths);
    if (rc) return rc;
    unsigned w, h;
    common_size(src, des, &w, &h);
    const int c = work_channels(src);
    Job job;
    job.n = (size_t)w * (size_t)c;
    job.c = (size_t)c;
    if ((rc = setup(&job))) return rc;
    Output out;
    Source in;
    const bool src_direct = img_bpp(src) == 24 || (img_bpp(src) == 8 && !is_colour8(src));
    bool in_place = false;
    if ((rc = out.init(des, w, h, c))) return rc;
    if (src_direct && !(out.direct && share_memory(src, des))) {
        in.img = src;
    } else if (src_direct && same_area_rows(src, des)) {
        in.img = src;
        in_place = true;
    } else if ((rc = load_work(src, w, h, c, &in.copy))) {
        return rc;
    }
    const unsigned band = band_rows(h), bands = (h + band - 1) / band;
    const size_t n = job.n;
    // Per thread: the row buffers, then two kept rows (64-byte multiples).
    const size_t bufs = ((size_t)job.buffers * buffer_len(job) + 63) & ~(size_t)63, keeps = in_place ? 2 * ((n + 63) & ~(size_t)63) : 0;
    const size_t per_slot = bufs + keeps;
    kv_ptr<uint8_t> scratch = kv_alloc<uint8_t>((size_t)par::slots() * per_slot);
    // In place: the original rows above and below each band's first row.
    kv_ptr<uint8_t> ends = kv_alloc<uint8_t>(in_place ? 2 * (size_t)bands * n : 1);
    if (!scratch || !ends) return BAD_MEM;
    if (in_place && bands > 1)
        par::for_range(1, (int)bands, 1, [&](int b0, int b1) {
            for (int b = b0; b < b1; ++b) {
                std::memcpy(ends.get() + 2 * (size_t)b * n, in.row((unsigned)b * band - 1), n);
                std::memcpy(ends.get() + (2 * (size_t)b + 1) * n, in.row((unsigned)b * band), n);
            }
        });
    par::for_range(0, (int)bands, 1, [&](int b0, int b1) {
        uint8_t* s = scratch.get() + (size_t)par::slot() * per_slot;
        uint8_t* kept[2] = {s + bufs, s + bufs + keeps / 2};
        for (int b = b0; b < b1; ++b) {
            const unsigned y0 = (unsigned)b * band, y1 = std::min(h, y0 + band);
            for (unsigned y = y0; y < y1; ++y) {
                Rows r;
                r.m = in.row(y);
                r.t = y == 0 ? r.m : !in_place ? in.row(y - 1) : y == y0 ? ends.get() + 2 * (size_t)b * n : kept[(y - 1) & 1];
                r.b = y + 1 == h ? r.m
                      : in_place && y + 1 == y1 ? ends.get() + (2 * (size_t)b + 3) * n
                                                : in.row(y + 1);
                r.o = out.row(y);
                r.keep = in_place ? kept[y & 1] : nullptr;
                r.ahead = y + 2 < h ? in.row(y + 2) : r.b;
                job.row(job, r, s);
            }
        }
    });
    return out.finish();
}

// Sets up a convolution by the 3 x 3 kernel k (row by row, top row first)
// and divisor div (not 0).
int conv_setup(Job* j, const int* k, int div) {
    int w[9];
    for (int i = 0; i < 9; ++i) w[i] = div < 0 ? -k[i] : k[i];
    j->div = div < 0 ? -div : div;
    long lo = 0, hi = 0;
    for (int i = 0; i < 9; ++i) (w[i] < 0 ? lo : hi) += 255L * w[i];
    for (int x = 0; x < 3; ++x) {
        const int v[3] = {w[x], w[3 + x], w[6 + x]};
        int q = 0;
        while (q < j->ncols && !(j->col[q][0] == v[0] && j->col[q][1] == v[1] && j->col[q][2] == v[2])) ++q;
        if (q == j->ncols) {
            std::memcpy(j->col[q], v, sizeof v);
            ++j->ncols;
        }
        j->pick[x] = q;
    }
    // 16-bit lanes when every sum fits and div has an exact multiply-high
    // over the x = min(max(s, 0), 256 div) + div / 2 that occur.
    bool fits = lo >= -32768 && hi <= 32767 && j->div <= 127;
    if (fits && j->div > 1) {
        fits = false;
        for (int sh = 0; sh < 8 && !fits; ++sh) {
            const long m = ((1L << (16 + sh)) + j->div - 1) / j->div;
            if (m > 65535) continue;
            fits = true;
            for (long x = j->div / 2; x <= 256L * j->div + j->div / 2 && fits; ++x)
                fits = ((x * m) >> (16 + sh)) == x / j->div;
            j->magic = (int)m;
            j->shift = sh;
        }
    }
    j->buffers = j->ncols;
    j->row = fits ? at_level(KV_ROW_FNS(conv_row)) : conv_row_scalar;
    j->elem = j->row == conv_row_scalar ? 4 : 2;
    return 0;
}

int convolve(imgdes* src, imgdes* des, const int* k, int div) {
    return filter3(src, des, D8 | D24, [&](Job* j) { return conv_setup(j, k, div); });
}

// Moves each level towards the extreme of its window by amount / 255 of the
// distance (truncated toward zero).
int morph(int amount, bool use_max, imgdes* src, imgdes* des) {
    return filter3(src, des, D1 | D8 | D24, [&](Job* j) {
        j->use_max = use_max;
        j->up = use_max == (amount >= 0);
        j->amount = amount < 0 ? -(long)amount : amount;
        j->row = j->amount <= 255 ? at_level(KV_ROW_FNS(morph_row)) : morph_row_scalar;
        return 0;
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
    return filter3(srcimg, desimg, D8 | D24, [](Job* j) {
        j->buffers = 3;
        j->row = at_level(KV_ROW_FNS_512(median_row));
        return 0;
    });
}

int erode(int amount, imgdes* srcimg, imgdes* desimg) { return morph(amount, true, srcimg, desimg); }

int dilate(int amount, imgdes* srcimg, imgdes* desimg) { return morph(amount, false, srcimg, desimg); }

// Pixellize, by bands of whole block rows on the cores (a block is read and
// written by one band only, so the split changes nothing, and a block's
// pixels are all read before any is written, so the output may overwrite the
// source's own area). Per band the rows are added up per column, in 32-bit
// sums while a block is low enough for them to stay exact (16843009 rows of
// 255), else in 64-bit ones; then one row of block means is built and copied
// into each of the band's rows.
template <typename Acc>
void pixellize_band(const Source& in, Output& out, unsigned w, unsigned y0, unsigned bh, unsigned f, int c,
                    Acc* __restrict sum, uint8_t* __restrict mean) {
    const size_t n = (size_t)w * c;
    std::fill(sum, sum + n, (Acc)0);
    for (unsigned y = y0; y < y0 + bh; ++y) {
        const uint8_t* __restrict s = in.row(y);
        for (size_t i = 0; i < n; ++i) sum[i] += s[i];
    }
    for (unsigned bx = 0; bx < w; bx += f) {
        const unsigned bw = std::min(f, w - bx);
        const unsigned long cnt = (unsigned long)bw * bh;
        for (int k = 0; k < c; ++k) {
            unsigned long s = 0;
            for (unsigned x = bx; x < bx + bw; ++x) s += sum[(size_t)x * c + k];
            const uint8_t m = (uint8_t)((s + cnt / 2) / cnt);
            for (unsigned x = bx; x < bx + bw; ++x) mean[(size_t)x * c + k] = m;
        }
    }
    for (unsigned y = y0; y < y0 + bh; ++y) std::memcpy(out.row(y), mean, n);
}

int pixellize(int factor, imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    if (factor < 0) return BAD_RANGE;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    const int c = work_channels(srcimg);
    Output out;
    Source in;
    if ((rc = out.init(desimg, w, h, c))) return rc;
    const bool src_direct = img_bpp(srcimg) == 24 || (img_bpp(srcimg) == 8 && !is_colour8(srcimg));
    if (src_direct && (!(out.direct && share_memory(srcimg, desimg)) || same_area_rows(srcimg, desimg)))
        in.img = srcimg;
    else if ((rc = load_work(srcimg, w, h, c, &in.copy)))
        return rc;
    const unsigned f = factor < 1 ? 1 : std::min((unsigned)factor, std::max({w, h, 1u}));
    const bool wide = std::min(f, h) > 16843009u;
    const size_t n = (size_t)w * c, acc = wide ? sizeof(uint64_t) : sizeof(uint32_t);
    const size_t per_slot = ((n * acc + 63) & ~(size_t)63) + ((n + 63) & ~(size_t)63);
    kv_ptr<uint8_t> scratch = kv_alloc<uint8_t>((size_t)par::slots() * per_slot);
    if (!scratch) return BAD_MEM;
    const unsigned blocks = (h + f - 1) / f;
    const int grain = (int)std::max(1u, band_rows(h) / f);
    par::for_range(0, (int)blocks, grain, [&](int b0, int b1) {
        uint8_t* s = scratch.get() + (size_t)par::slot() * per_slot;
        uint8_t* mean = s + ((n * acc + 63) & ~(size_t)63);
        for (int b = b0; b < b1; ++b) {
            const unsigned y0 = (unsigned)b * f, bh = std::min(f, h - y0);
            if (wide)
                pixellize_band(in, out, w, y0, bh, f, c, reinterpret_cast<uint64_t*>(s), mean);
            else
                pixellize_band(in, out, w, y0, bh, f, c, reinterpret_cast<uint32_t*>(s), mean);
        }
    });
    return out.finish();
}
