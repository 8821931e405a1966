// The morphology engine: level count, the disc, the grey and two-level steps
// on bands of rows; the skeleton is skeleton.cpp. Contract and rules:
// morpho.h.
//
// A disc is a union of row segments: its row m (|m| <= r) holds the offsets e
// with m^2 + e^2 <= r^2. So a step's output at (i, j) is the best (maximum of
// a dilatation, minimum of an erosion) over m of a value that depends on the
// input row i + m alone, its row profile F_|m| at column j:
//
//   two-level: F_k[j] = best of the row over the columns |e| <= half(k), the
//              row read as 255 where non-zero and 0 elsewhere;
//   grey:      F_k[j] = best over the points (k, e) of the disc of the
//              neighbour moved by its weight (n - w saturated at 0 for a
//              dilatation, n + w saturated at 255 for an erosion), the centre
//              counted with weight 0.
//
// Weights do not fall away from the centre, so the points of disc row k with
// weight <= d form a window |e| <= h_d(k). The window's best moved by d counts
// each of its points at its own weight or further, and further never wins: F_k
// is the best over d of W_h_d(k) moved by d, W_h the best of the row over
// |e| <= h, and a d whose window is no wider than a smaller d's is left out.
// W_h comes from W_(h-1) and the two columns at distance h.
//
// Maximum and minimum do not depend on order or grouping, and a saturated
// n - w (n + w) only differs from the plain one where the plain one would have
// lost against the centre. Around the area lies a frame of the step's neutral
// value (0 around a dilatation, 255 around an erosion), which never wins. The
// bytes are therefore the pixel-by-pixel definition's, which tests/ keeps.
//
// The rows of a step flow through a ring of the profiles of the 2r + 1 rows
// around the current output row. The work is cut into tasks of a band of
// output rows by a strip of columns, each with its own rings; columns are
// bytes of the interleaved rows, so the three channels of a 24-bit area go
// together, each reading its own channel at offsets of three bytes. An
// opening or a closing feeds the first step's output rows straight into the
// second step's ring, the first step's strip wider by the second's reach and
// its band longer by the second's radius. Every output byte comes from the
// same terms however the work is cut, so one thread and all cores give the
// same image.
//
// Discs of radius 1 and 2 (4 and 12 points) cost less read straight from the
// input rows, their points grouped by weight, than through profiles; there
// only an opening's or closing's first step keeps a ring, of its output rows.
// Such a step is bound by memory: it reads the rows upwards in memory (the
// images are stored bottom-up; the disc is symmetric top to bottom, so the
// area may be worked upside down) and asks for the newest row ahead of use.
#include "algorithms/morphology/morpho.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "algorithms/morphology/morpho_engine.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

int test_binaire(imgdes* srcimg) {
    kv_ptr<long> red = kv_alloc<long>(256), green = kv_alloc<long>(256), blue = kv_alloc<long>(256);
    if (!red || !green || !blue) return BAD_MEM;
    int rc = calchisto(srcimg, red.get(), green.get(), blue.get());
    if (!srcimg->bmh || !img_is_gray_or_rgb(srcimg)) return BAD_BPP;
    if (rc) return rc;
    int most = 0;
    const int tables = img_bpp(srcimg) == 24 ? 3 : 1;
    const long* tab[3] = {red.get(), green.get(), blue.get()};
    for (int t = 0; t < tables; ++t) {
        int n = 0;
        for (int v = 0; v < 256; ++v) n += tab[t][v] != 0;
        if (n > most) most = n;
    }
    return most;
}

namespace {

typedef unsigned char u8;

// ---- vector widths -----------------------------------------------------------
//
// The row kernels are written once over a width: one byte at a time, 16-byte
// vectors (the x86-64 baseline) and 32-byte vectors for processors that have
// them. Every width computes the same terms.

struct Scalar {
    typedef int V;
    static constexpr int N = 1;
    static V load(const u8* p) { return *p; }
    static void store(u8* p, V v) { *p = (u8)v; }
    template <bool Dilate>
    static V best(V a, V b) {
        return Dilate ? (a > b ? a : b) : (a < b ? a : b);
    }
    template <bool Dilate>
    static V moved(V n, V w) {
        return Dilate ? (n > w ? n - w : 0) : (n + w < 255 ? n + w : 255);
    }
    static V nonzero(V a) { return a ? 255 : 0; }
};

#if defined(__x86_64__)
struct Sse2 {
    typedef __m128i V;
    static constexpr int N = 16;
    static V load(const u8* p) { return _mm_loadu_si128((const __m128i*)p); }
    static void store(u8* p, V v) { _mm_storeu_si128((__m128i*)p, v); }
    template <bool Dilate>
    static V best(V a, V b) {
        return Dilate ? _mm_max_epu8(a, b) : _mm_min_epu8(a, b);
    }
    template <bool Dilate>
    static V moved(V n, V w) {
        return Dilate ? _mm_subs_epu8(n, w) : _mm_adds_epu8(n, w);
    }
    static V nonzero(V a) { return _mm_xor_si128(_mm_cmpeq_epi8(a, _mm_setzero_si128()), _mm_set1_epi8(-1)); }
};

// Clang builds run the 16-byte kernels in place of these (see kFns).
#if !defined(__clang__)
#define KV_AVX2 __attribute__((always_inline, target("avx2"))) inline
struct Avx2 {
    typedef __m256i V;
    static constexpr int N = 32;
    KV_AVX2 static V load(const u8* p) { return _mm256_loadu_si256((const __m256i*)p); }
    KV_AVX2 static void store(u8* p, V v) { _mm256_storeu_si256((__m256i*)p, v); }
    template <bool Dilate>
    KV_AVX2 static V best(V a, V b) {
        return Dilate ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
    }
    template <bool Dilate>
    KV_AVX2 static V moved(V n, V w) {
        return Dilate ? _mm256_subs_epu8(n, w) : _mm256_adds_epu8(n, w);
    }
    KV_AVX2 static V nonzero(V a) {
        return _mm256_xor_si256(_mm256_cmpeq_epi8(a, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
    }
};
#undef KV_AVX2
#endif
#endif

// Row w of the table holds 32 bytes of value w: a weight for every width.
struct Weights {
    alignas(32) u8 w[16][32];
    constexpr Weights() : w{} {
        for (int d = 0; d < 16; ++d)
            for (int i = 0; i < 32; ++i) w[d][i] = (u8)d;
    }
};
constexpr Weights kWeights;

// How far ahead in the newest input row a direct step asks for its bytes:
// the rows of an image lie a page or more apart, and the processor's own
// prefetching does not run ahead across pages.
const int kAhead = 2048;

// One term of a grey row profile: window level and weight.
struct Term {
    int off;  // byte offset of the window level from level 0
    int w;    // weight
};

// The row kernels over columns 0 .. n - 1, n >= O::N, in blocks of U
// vectors so that a term's offsets and weight are read once for U vectors.
// The last block is moved back to end at n: a few columns are computed
// twice, to the same bytes. Blocks of four vectors where n allows, else one.
template <class O, bool Dilate>
struct Rows {
    typedef typename O::V V;
    static constexpr int U = 4;

    template <class Block>
    static void columns(int j0, int j1, const Block& block) {
        const int n = j1 - j0;
        if (n >= U * O::N) {
            for (int j = j0; j < j1; j += U * O::N) {
                if (j > j1 - U * O::N) j = j1 - U * O::N;
                block.template run<U>(j);
            }
        } else {
            for (int j = j0; j < j1; j += O::N) {
                if (j > j1 - O::N) j = j1 - O::N;
                block.template run<1>(j);
            }
        }
    }

    // out[j] = 255 where in[j] is non-zero, else 0.
    static void nonzero_row(const u8* in, int n, u8* out) {
        for (int j = 0; j < n; j += O::N) {
            if (j > n - O::N) j = n - O::N;
            O::store(out + j, O::nonzero(O::load(in + j)));
        }
    }

    // Level h = 1 .. hmax of `row` (level 0, readable hmax * nb bytes on each
    // side) at row + h * ls: the best of row[j + e * nb] over |e| <= h.
    static void windows(u8* row, int n, int nb, int hmax, size_t ls) {
        for (int j = 0; j < n; j += O::N) {
            if (j > n - O::N) j = n - O::N;
            V a = O::load(row + j);
            for (int h = 1; h <= hmax; ++h) {
                const V lr = O::template best<Dilate>(O::load(row + j - h * nb), O::load(row + j + h * nb));
                a = O::template best<Dilate>(a, lr);
                O::store(row + (size_t)h * ls + j, a);
            }
        }
    }

    // Profile k = 0 .. rows - 1 at out + k * ls: the best over its nt[k]
    // terms of the window level moved by the weight.
    struct Profiles {
        const u8* win;
        const Term* term;
        const int* nt;
        int rows;
        u8* out;
        size_t ls;
        template <int B>
        void run(int j) const {
            const Term* t = term;
            for (int k = 0; k < rows; ++k) {
                V a[B];
                V w = O::load(kWeights.w[t->w]);
                for (int u = 0; u < B; ++u) a[u] = O::template moved<Dilate>(O::load(win + t->off + j + u * O::N), w);
                ++t;
                for (int c = 1; c < nt[k]; ++c, ++t) {
                    w = O::load(kWeights.w[t->w]);
                    const u8* h = win + t->off + j;
                    for (int u = 0; u < B; ++u)
                        a[u] = O::template best<Dilate>(a[u], O::template moved<Dilate>(O::load(h + u * O::N), w));
                }
                for (int u = 0; u < B; ++u) O::store(out + (size_t)k * ls + j + u * O::N, a[u]);
            }
        }
    };
    static void profiles(const u8* win, const Term* term, const int* nt, int rows, int n, u8* out, size_t ls) {
        columns(0, n, Profiles{win, term, nt, rows, out, ls});
    }

    // out[j] for j0 <= j < j1 straight from the input rows: the best of c[j]
    // and, group by group, of the group's points pt[t][j] moved by the
    // group's weight; a two-level step takes the best of all and reads it as
    // 0 / 255. Bytes at ahead + j (when not null) are asked for early.
    struct Direct {
        const u8* c;
        const u8* const* pt;
        const int* cnt;
        const int* wgt;
        int groups;
        bool flat;
        const u8* ahead;
        u8* out;
        template <int B>
        void run(int j) const {
            if (ahead)
                for (int o = 0; o < B * O::N; o += 64) __builtin_prefetch(ahead + j + o);
            V a[B];
            for (int u = 0; u < B; ++u) a[u] = O::load(c + j + u * O::N);
            const u8* const* p = pt;
            for (int g = 0; g < groups; ++g) {
                V m[B];
                for (int u = 0; u < B; ++u) m[u] = O::load(*p + j + u * O::N);
                ++p;
                for (int k = 1; k < cnt[g]; ++k, ++p)
                    for (int u = 0; u < B; ++u) m[u] = O::template best<Dilate>(m[u], O::load(*p + j + u * O::N));
                const V w = O::load(kWeights.w[wgt[g]]);
                for (int u = 0; u < B; ++u)
                    a[u] = O::template best<Dilate>(a[u], flat ? m[u] : O::template moved<Dilate>(m[u], w));
            }
            for (int u = 0; u < B; ++u) O::store(out + j + u * O::N, flat ? O::nonzero(a[u]) : a[u]);
        }
    };
    static void direct_row(const u8* c, const u8* const* pt, const int* cnt, const int* wgt, int groups, bool flat,
                           int j0, int j1, const u8* ahead, u8* out) {
        columns(j0, j1, Direct{c, pt, cnt, wgt, groups, flat, ahead, out});
    }

    // The disc of radius 1, its four points of weight 1 read without a
    // table: the rows above and below and the pixels nb bytes to each side.
    struct Cross {
        const u8* up;
        const u8* c;
        const u8* down;
        int nb;
        bool flat;
        const u8* ahead;
        u8* out;
        template <int B>
        void run(int j) const {
            if (ahead)
                for (int o = 0; o < B * O::N; o += 64) __builtin_prefetch(ahead + j + o);
            const V w = O::load(kWeights.w[1]);
            for (int u = 0; u < B; ++u) {
                const int x = j + u * O::N;
                const V a = O::load(c + x);
                const V v = O::template best<Dilate>(O::load(up + x), O::load(down + x));
                const V h = O::template best<Dilate>(O::load(c + x - nb), O::load(c + x + nb));
                const V m = O::template best<Dilate>(v, h);
                const V o = flat ? O::nonzero(O::template best<Dilate>(a, m))
                                 : O::template best<Dilate>(a, O::template moved<Dilate>(m, w));
                O::store(out + x, o);
            }
        }
    };
    static void cross_row(const u8* up, const u8* c, const u8* down, int nb, bool flat, int j0, int j1,
                          const u8* ahead, u8* out) {
        columns(j0, j1, Cross{up, c, down, nb, flat, ahead, out});
    }

    // out[j] = best of q[m][j] over the rows m.
    struct BestOfRows {
        const u8* const* q;
        int rows;
        u8* out;
        template <int B>
        void run(int j) const {
            V a[B];
            for (int u = 0; u < B; ++u) a[u] = O::load(q[0] + j + u * O::N);
            for (int m = 1; m < rows; ++m)
                for (int u = 0; u < B; ++u) a[u] = O::template best<Dilate>(a[u], O::load(q[m] + j + u * O::N));
            for (int u = 0; u < B; ++u) O::store(out + j + u * O::N, a[u]);
        }
    };
    static void best_of_rows(const u8* const* q, int rows, int n, u8* out) { columns(0, n, BestOfRows{q, rows, out}); }
};

}  // namespace

#if defined(__x86_64__) && !defined(__clang__)
// The 32-byte kernels are built for AVX2 (chosen at run time): instantiated
// here, inside the region that gives them that target, before any use.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
// Every member that touches vectors is named, the blocks before the loops
// that run them.
#define KV_BLOCKS_AVX2(D, K)                                                   \
    template void Rows<Avx2, D>::K::run<1>(int) const;                         \
    template void Rows<Avx2, D>::K::run<Rows<Avx2, D>::U>(int) const;          \
    template void Rows<Avx2, D>::columns<Rows<Avx2, D>::K>(int, int, const Rows<Avx2, D>::K&);
#define KV_ROWS_AVX2(D)                                                                               \
    KV_BLOCKS_AVX2(D, Profiles)                                                                       \
    KV_BLOCKS_AVX2(D, Direct)                                                                         \
    KV_BLOCKS_AVX2(D, BestOfRows)                                                                     \
    KV_BLOCKS_AVX2(D, Cross)                                                                          \
    template void Rows<Avx2, D>::cross_row(const u8*, const u8*, const u8*, int, bool, int, int, const u8*, u8*); \
    template void Rows<Avx2, D>::nonzero_row(const u8*, int, u8*);                                    \
    template void Rows<Avx2, D>::windows(u8*, int, int, int, size_t);                                 \
    template void Rows<Avx2, D>::profiles(const u8*, const Term*, const int*, int, int, u8*, size_t); \
    template void Rows<Avx2, D>::best_of_rows(const u8* const*, int, int, u8*);                       \
    template void Rows<Avx2, D>::direct_row(const u8*, const u8* const*, const int*, const int*, int, bool, int, \
                                            int, const u8*, u8*);
KV_ROWS_AVX2(true)
KV_ROWS_AVX2(false)
#undef KV_BLOCKS_AVX2
#undef KV_ROWS_AVX2
}  // namespace
#pragma GCC pop_options
#endif

namespace {

struct RowFns {
    void (*nonzero_row)(const u8*, int, u8*);
    void (*windows)(u8*, int, int, int, size_t);
    void (*profiles)(const u8*, const Term*, const int*, int, int, u8*, size_t);
    void (*best_of_rows)(const u8* const*, int, int, u8*);
    void (*direct_row)(const u8*, const u8* const*, const int*, const int*, int, bool, int, int, const u8*, u8*);
    void (*cross_row)(const u8*, const u8*, const u8*, int, bool, int, int, const u8*, u8*);
};

template <class O, bool Dilate>
constexpr RowFns fns_of() {
    return {Rows<O, Dilate>::nonzero_row, Rows<O, Dilate>::windows, Rows<O, Dilate>::profiles,
            Rows<O, Dilate>::best_of_rows, Rows<O, Dilate>::direct_row, Rows<O, Dilate>::cross_row};
}

// [width][dilate]: one byte, 16 bytes, 32 bytes.
const RowFns kFns[3][2] = {
    {fns_of<Scalar, false>(), fns_of<Scalar, true>()},
#if defined(__x86_64__)
    {fns_of<Sse2, false>(), fns_of<Sse2, true>()},
#if !defined(__clang__)
    {fns_of<Avx2, false>(), fns_of<Avx2, true>()},
#else
    // Clang cannot give the explicit instantiations above their target, so
    // a build with it (the fuzzing build) runs the 16-byte kernels here: the
    // same bytes, only slower.
    {fns_of<Sse2, false>(), fns_of<Sse2, true>()},
#endif
#else
    {fns_of<Scalar, false>(), fns_of<Scalar, true>()},
    {fns_of<Scalar, false>(), fns_of<Scalar, true>()},
#endif
};

// The kernels for n columns at vector level vl: the widest that fits.
inline const RowFns& fns(int vl, int n, bool dilate) {
    const int w = vl >= simd::SIMD_AVX2 && n >= 32 ? 2 : vl >= simd::SIMD_SSE2 && n >= 16 ? 1 : 0;
    return kFns[w][dilate];
}

// ---- steps --------------------------------------------------------------------

enum StepKind { DILATE_8, ERODE_8, DILATE_2, ERODE_2 };

// Steps of operation codes 1..8, in order; -1 ends a list.
const int kSteps[9][2] = {
    {-1, -1},         {DILATE_8, -1},       {ERODE_8, -1}, {DILATE_8, ERODE_8}, {ERODE_8, DILATE_8},
    {ERODE_2, -1},    {DILATE_2, -1},       {DILATE_2, ERODE_2}, {ERODE_2, DILATE_2},
};

// One step as the ring sees it.
struct Stage {
    bool dilate = false, flat = false;  // flat: a two-level step
    u8 pad = 0;                         // frame value
    int r = 0, nb = 1, P = 0;           // radius, bytes per pixel, r * nb
    int lev[16] = {};                   // level of a slot read for disc row |m| = k
    int nt[16] = {};                    // grey: terms of profile k
    Term term[256] = {};                // grey: the terms, profile 0's first
    // Layout of a slot: a front margin, then r + 1 levels of ls bytes; level 0
    // is readable P bytes before and after the strip.
    int smax = 0;  // widest strip
    size_t ls = 0, margin = 0, slot = 0;
    size_t bytes = 0;  // a task's memory for this step
    // The smallest discs are read straight from the input rows: their points
    // (row m + r, byte offset e * nb) grouped by weight, the centre apart.
    bool direct = false;
    int groups = 0, gcount[16] = {}, gweight[16] = {};
    int npts = 0, prow[16] = {}, poff[16] = {};
};

// Radii up to this one read their points straight from the input rows.
const int kDirectRadius = 2;

// The disc's weights by quarter: wt[k][e] for the point (k, e), k, e >= 0,
// -1 outside the disc, 0 at the centre. Points are (m, e) with m^2 + e^2 <=
// r^2 as floats, weight (int)(sqrt(m^2 + e^2) + 0.5).
void disc_weights(int r, int wt[16][16]) {
    for (int k = 0; k < 16; ++k)
        for (int e = 0; e < 16; ++e) wt[k][e] = -1;
    const int r2 = r * r;
    for (int m = 0; m <= r; ++m)
        for (int e = 0; e <= r; ++e) {
            const float x = (float)(m * m + e * e);
            if ((float)r2 >= x) wt[m][e] = (int)(std::sqrt((double)x) + 0.5);
        }
}

void make_stage(Stage& st, int kind, int r, int nb) {
    st.dilate = kind == DILATE_8 || kind == DILATE_2;
    st.flat = kind == DILATE_2 || kind == ERODE_2;
    st.pad = st.dilate ? 0 : 255;
    st.r = r;
    st.nb = nb;
    st.P = r * nb;
    int wt[16][16];
    disc_weights(r, wt);
    if (r <= kDirectRadius) {
        st.direct = true;
        for (int w = st.flat ? 0 : 1; w <= (st.flat ? 0 : r); ++w) {
            const int first = st.npts;
            for (int m = -r; m <= r; ++m)
                for (int e = -r; e <= r; ++e) {
                    const int q = wt[m < 0 ? -m : m][e < 0 ? -e : e];
                    if ((m || e) && q >= 0 && (st.flat || q == w)) {
                        st.prow[st.npts] = m + r;
                        st.poff[st.npts] = e * nb;
                        ++st.npts;
                    }
                }
            if (st.npts == first) continue;
            st.gcount[st.groups] = st.npts - first;
            st.gweight[st.groups] = w;
            ++st.groups;
        }
        return;
    }
    int n = 0;
    for (int k = 0; k <= r; ++k) {
        if (st.flat) {
            int half = 0;
            while (half + 1 <= r && wt[k][half + 1] >= 0) ++half;
            st.lev[k] = half;
            continue;
        }
        st.lev[k] = k;
        st.nt[k] = 0;
        int widest = -1;
        for (int d = 0; d <= r; ++d) {
            int h = -1;
            while (h + 1 <= r && wt[k][h + 1] >= 0 && wt[k][h + 1] <= d) ++h;
            if (h <= widest) continue;
            widest = h;
            st.term[n].off = h;  // a level until the layout is known
            st.term[n].w = d;
            ++n;
            ++st.nt[k];
        }
    }
}

size_t round64(size_t v) { return (v + 63) / 64 * 64; }

void lay_out(Stage& st, int smax) {
    st.smax = smax;
    st.ls = round64((size_t)smax + (size_t)st.P + 64);
    st.margin = round64((size_t)st.P + 32);
    st.slot = st.margin + (size_t)(st.r + 1) * st.ls;
    for (int k = 0, t = 0; k <= st.r; ++k)
        for (int c = 0; c < st.nt[k]; ++c, ++t) st.term[t].off = (int)((size_t)st.term[t].off * st.ls);
    // The ring, the slot of the frame and, for a grey step, the window levels
    // of the entering row.
    st.bytes = (size_t)(2 * st.r + 2 + (st.flat ? 0 : 1)) * st.slot;
}

// Rows of a plane: row y at base + y * stride, column 0 of the area at base.
struct Plane {
    u8* base = nullptr;
    ptrdiff_t stride = 0;
    u8* row(int y) const { return base + (ptrdiff_t)y * stride; }
};

struct Plan {
    Stage st[2];
    int nst = 0;
    int W = 0, dy = 0;  // area row in bytes, rows
    Plane src, dst;
    int strip = 0, nstrips = 0;  // strip width of the last step, strips
    int band = 0, nbands = 0;    // band height, bands
    size_t task_bytes = 0;
    int vl = 0;  // vector level
};

// A step's ring in one task.
struct Ring {
    const Stage* st = nullptr;
    u8* ring = nullptr;  // 2r + 1 slots, row y in slot y % (2r + 1)
    u8* pad = nullptr;   // the frame's slot: every level holds the frame value
    u8* win = nullptr;   // grey: window levels of the entering row
    int a = 0, n = 0;    // strip columns [a, a + n)
    int next = 0;        // next row to enter
};

const u8* level_row(const Plan& p, const Ring& g, int y, int k) {
    const Stage& st = *g.st;
    const u8* slot = (y < 0 || y >= p.dy) ? g.pad : g.ring + (size_t)(y % (2 * st.r + 1)) * st.slot;
    return slot + st.margin + (size_t)st.lev[k] * st.ls;
}

// Output row y of ring g (its rows y - r .. y + r entered) into out.
void out_row(const Plan& p, const Ring& g, int y, u8* out) {
    const int r = g.st->r;
    const u8* q[31];
    for (int m = -r; m <= r; ++m) q[m + r] = level_row(p, g, y + m, m < 0 ? -m : m);
    fns(p.vl, g.n, g.st->dilate).best_of_rows(q, 2 * r + 1, g.n, out);
}

void enter(const Plan& p, Ring* g, int k, int y);

void enter_upto(const Plan& p, Ring* g, int k, int y) {
    if (y > p.dy - 1) y = p.dy - 1;
    while (g[k].next <= y) enter(p, g, k, g[k].next++);
}

// Row y of step k's input into its ring: the padded row, its windows and,
// for a grey step, its profiles.
void enter(const Plan& p, Ring* g, int k, int y) {
    const Ring& R = g[k];
    const Stage& st = *R.st;
    u8* slot = R.ring + (size_t)(y % (2 * st.r + 1)) * st.slot;
    u8* row = (st.flat ? slot : R.win) + st.margin;
    const int lo = R.a - st.P, hi = R.a + R.n + st.P;
    const int in_lo = lo < 0 ? 0 : lo, in_hi = hi > p.W ? p.W : hi;
    std::memset(row - st.P, st.pad, (size_t)(in_lo - lo));
    std::memset(row + (in_hi - R.a), st.pad, (size_t)(hi - in_hi));
    u8* mid = row + (in_lo - R.a);
    if (k == 0) {
        const u8* in = p.src.row(y) + in_lo;
        if (st.flat)
            fns(p.vl, in_hi - in_lo, true).nonzero_row(in, in_hi - in_lo, mid);
        else
            std::memcpy(mid, in, (size_t)(in_hi - in_lo));
    } else {
        // The previous step's strip is exactly [in_lo, in_hi).
        enter_upto(p, g, k - 1, y + g[k - 1].st->r);
        out_row(p, g[k - 1], y, mid);
    }
    const RowFns& f = fns(p.vl, R.n, st.dilate);
    f.windows(row, R.n, st.nb, st.r, st.ls);
    if (!st.flat) f.profiles(row, st.term, st.nt, st.r + 1, R.n, slot + st.margin, st.ls);
}

// Output rows band * p.band .. of strip `strip` into the destination.
void run_task(const Plan& p, u8* mem, int band, int strip) {
    const int y0 = band * p.band, y1 = y0 + p.band < p.dy ? y0 + p.band : p.dy;
    const int c0 = strip * p.strip, n = c0 + p.strip < p.W ? p.strip : p.W - c0;
    Ring g[2];
    for (int k = 0; k < p.nst; ++k) {
        const Stage& st = p.st[k];
        g[k].st = &st;
        g[k].ring = mem;
        g[k].pad = mem + (size_t)(2 * st.r + 1) * st.slot;
        g[k].win = st.flat ? nullptr : g[k].pad + st.slot;
        std::memset(g[k].pad, st.pad, st.slot);
        mem += st.bytes;
    }
    const int last = p.nst - 1;
    g[last].a = c0;
    g[last].n = n;
    g[last].next = y0 - p.st[last].r > 0 ? y0 - p.st[last].r : 0;
    if (p.nst == 2) {
        const int reach = p.st[1].P;
        g[0].a = c0 - reach > 0 ? c0 - reach : 0;
        g[0].n = (c0 + n + reach < p.W ? c0 + n + reach : p.W) - g[0].a;
        g[0].next = g[1].next - p.st[0].r > 0 ? g[1].next - p.st[0].r : 0;
    }
    for (int y = y0; y < y1; ++y) {
        enter_upto(p, g, last, y + p.st[last].r);
        out_row(p, g[last], y, p.dst.row(y) + c0);
    }
}

// Columns j0 <= j < j1 of a direct step's output row near the area's sides,
// one byte at a time: points beyond the side are left out, as the frame's
// value would never win.
void direct_sides(const Plan& p, const Stage& st, const u8* const* q, int j0, int j1, u8* out) {
    const auto best = [&](int a, int b) { return st.dilate ? (a > b ? a : b) : (a < b ? a : b); };
    for (int j = j0; j < j1; ++j) {
        int a = q[st.r][j];
        for (int g = 0, t = 0; g < st.groups; ++g) {
            int m = -1;
            for (int k = 0; k < st.gcount[g]; ++k, ++t) {
                const int col = j + st.poff[t];
                if (col < 0 || col >= p.W) continue;
                const int v = q[st.prow[t]][col];
                m = m < 0 ? v : best(m, v);
            }
            if (m < 0) continue;
            if (!st.flat) m = st.dilate ? Scalar::moved<true>(m, st.gweight[g]) : Scalar::moved<false>(m, st.gweight[g]);
            a = best(a, m);
        }
        out[j] = (u8)(st.flat ? Scalar::nonzero(a) : a);
    }
}

// Output row y of a direct step whose input row z is in(z) (rows outside the
// area read `pad`, a row of the frame value).
template <class In>
void direct_out(const Plan& p, const Stage& st, const In& in, const u8* pad, int y, const u8* ahead, u8* out) {
    const u8* q[5];
    for (int m = -st.r; m <= st.r; ++m) q[m + st.r] = (y + m < 0 || y + m >= p.dy) ? pad : in(y + m);
    const u8* pt[16];
    for (int t = 0; t < st.npts; ++t) pt[t] = q[st.prow[t]] + st.poff[t];
    const int j0 = st.P < p.W ? st.P : p.W, j1 = p.W - st.P > j0 ? p.W - st.P : j0;
    if (j1 > j0 && st.r == 1)
        fns(p.vl, j1 - j0, st.dilate).cross_row(q[0], q[1], q[2], st.nb, st.flat, j0, j1, ahead, out);
    else if (j1 > j0)
        fns(p.vl, j1 - j0, st.dilate).direct_row(q[st.r], pt, st.gcount, st.gweight, st.groups, st.flat, j0, j1, ahead, out);
    direct_sides(p, st, q, 0, j0, out);
    direct_sides(p, st, q, j1, p.W, out);
}

size_t direct_row_bytes(const Plan& p) { return round64((size_t)p.W + 64); }

// A band of a direct step, or of two: the first step's output rows go to a
// ring of 2r + 1 rows that the second reads.
void run_direct_task(const Plan& p, u8* mem, int band) {
    const int y0 = band * p.band, y1 = y0 + p.band < p.dy ? y0 + p.band : p.dy;
    const size_t rb = direct_row_bytes(p);
    u8* pad[2];
    for (int k = 0; k < p.nst; ++k) {
        pad[k] = mem + (size_t)k * rb;
        std::memset(pad[k], p.st[k].pad, (size_t)p.W);
    }
    const auto source = [&](int z) -> const u8* { return p.src.row(z); };
    // What an output row may ask for early: the rest of the newest source
    // row it reads and the start of the next.
    const auto newest = [&](int z) -> const u8* {
        return z + p.st[0].r < p.dy ? p.src.row(z + p.st[0].r) + kAhead : nullptr;
    };
    if (p.nst == 1) {
        for (int y = y0; y < y1; ++y) direct_out(p, p.st[0], source, pad[0], y, newest(y), p.dst.row(y));
        return;
    }
    const int r = p.st[1].r, span = 2 * r + 1;
    u8* ring = mem + 2 * rb;
    const auto first = [&](int z) -> const u8* { return ring + (size_t)(z % span) * rb; };
    int next = y0 - r > 0 ? y0 - r : 0;
    for (int y = y0; y < y1; ++y) {
        for (; next <= y + r && next < p.dy; ++next)
            direct_out(p, p.st[0], source, pad[0], next, newest(next), ring + (size_t)(next % span) * rb);
        // Meanwhile the source row the first step reads next.
        const int later = y + r + p.st[0].r + 1;
        direct_out(p, p.st[1], first, pad[1], y, later < p.dy ? p.src.row(later) : nullptr, p.dst.row(y));
    }
}

// Strips of about a quarter of a megabyte of rings: the rings and the rows
// they read stay in the second-level cache.
const size_t kRingBudget = 256 * 1024;

void plan_tasks(Plan& p) {
    // One band per thread: a band's first and last rows re-enter the rows of
    // its neighbours, which costs little against a band this long.
    const int threads = par::threads();
    p.band = threads > 1 ? (p.dy + threads - 1) / threads : p.dy;
    p.nbands = (p.dy + p.band - 1) / p.band;
    const Stage& st = p.st[p.nst - 1];
    if (st.direct) {
        p.strip = p.W;
        p.nstrips = 1;
        p.task_bytes = direct_row_bytes(p) * (size_t)(p.nst == 1 ? 1 : 2 + 2 * st.r + 1);
        return;
    }
    const size_t per_column = (size_t)(2 * st.r + 3) * (size_t)(st.r + 1);
    size_t target = kRingBudget / per_column;
    target = target < 256 ? 256 : target / 64 * 64;
    if ((size_t)p.W <= target + target / 2) {
        p.strip = p.W;
    } else {
        const size_t count = ((size_t)p.W + target - 1) / target;
        p.strip = (int)round64(((size_t)p.W + count - 1) / count);
    }
    p.nstrips = (p.W + p.strip - 1) / p.strip;
    int smax = p.strip;
    lay_out(p.st[p.nst - 1], smax);
    if (p.nst == 2) {
        smax += 2 * p.st[1].P;
        lay_out(p.st[0], smax < p.W ? smax : p.W);
    }
    p.task_bytes = 0;
    for (int k = 0; k < p.nst; ++k) p.task_bytes += p.st[k].bytes;
}

bool area_inside(const imgdes* d) {
    return d->ibuff && d->stx <= d->endx && d->sty <= d->endy && (long)d->endx < (long)d->bmh->biWidth &&
           (long)d->endy < (long)d->bmh->biHeight;
}

// The area's rows as a plane, and the bytes they span.
Plane area_plane(const imgdes* d, int nb, const u8** lo, const u8** hi) {
    Plane pl;
    pl.base = img_row(d, d->sty) + (size_t)d->stx * nb;
    pl.stride = -(ptrdiff_t)d->buffwidth;
    *lo = img_row(d, d->endy) + (size_t)d->stx * nb;
    *hi = pl.base + (size_t)img_area_w(d) * nb;
    return pl;
}

int disc_steps(int code, int rayon, imgdes* srcimg, imgdes* desimg, int nb) {
    // Rows of the area are addressed in int bytes.
    if ((size_t)img_area_w(srcimg) * (size_t)nb > (size_t)1 << 30) return BAD_MEM;
    Plan p;
    p.W = (int)img_area_w(srcimg) * nb;
    p.dy = (int)img_area_h(srcimg);
    p.vl = simd::level();
    for (int k = 0; k < 2 && kSteps[code][k] >= 0; ++k) make_stage(p.st[p.nst++], kSteps[code][k], rayon, nb);
    plan_tasks(p);
    const u8 *slo, *shi, *dlo, *dhi;
    p.src = area_plane(srcimg, nb, &slo, &shi);
    p.dst = area_plane(desimg, nb, &dlo, &dhi);
    // A destination that shares bytes with the source would be read after
    // other tasks wrote it: the steps then read a copy of the source.
    const bool overlap = slo < dhi && dlo < shi;
    // Images are stored bottom-up. The disc is symmetric top to bottom, so
    // the steps may run on the area upside down, reading the rows upwards in
    // memory as the processor's prefetching expects.
    if (p.src.stride < 0) {
        p.src.base = p.src.row(p.dy - 1);
        p.src.stride = -p.src.stride;
        p.dst.base = p.dst.row(p.dy - 1);
        p.dst.stride = -p.dst.stride;
    }

    const int threads = par::threads();
    const int slots = threads > 1 ? par::slots() : 1;
    size_t work_bytes = 0, plane_bytes = 0;
    if (!kv_mul_ok(p.task_bytes, (size_t)slots, &work_bytes)) return BAD_MEM;
    if (overlap && !kv_mul_ok((size_t)p.W, (size_t)p.dy, &plane_bytes)) return BAD_MEM;
    kv_ptr<u8> plane;
    if (overlap) {
        plane = kv_alloc<u8>(plane_bytes);
        if (!plane) return BAD_MEM;
    }
    kv_ptr<u8> work = kv_alloc<u8>(work_bytes);
    if (!work) return BAD_MEM;

    if (overlap) {
        const Plane from = p.src;
        p.src.base = plane.get();
        p.src.stride = p.W;
        par::for_range(0, p.dy, 64, [&](int lo, int hi) {
            for (int y = lo; y < hi; ++y) std::memcpy(p.src.row(y), from.row(y), (size_t)p.W);
        });
    }
    const int tasks = p.nbands * p.nstrips;
    u8* mem = work.get();
    par::for_range(0, tasks, 1, [&](int lo, int hi) {
        u8* mine = mem + (size_t)(threads > 1 ? par::slot() : 0) * p.task_bytes;
        for (int t = lo; t < hi; ++t) {
            if (p.st[0].direct)
                run_direct_task(p, mine, t);
            else
                run_task(p, mine, t / p.nstrips, t % p.nstrips);
        }
    });
    return NO_ERROR_CODE;
}

}  // namespace

int morpho_8bits(int morpho_operation, int rayon, imgdes* srcimg, imgdes* desimg, void* hWnd) {
    if (!srcimg || !srcimg->bmh || !img_is_gray_or_rgb(srcimg)) return BAD_BPP;
    if (!desimg || !desimg->bmh || img_bpp(desimg) != img_bpp(srcimg)) return BAD_BPP;
    if (rayon < 1 || rayon > 15) return BAD_DATA;
    if (morpho_operation < 1 || morpho_operation > 9) return BAD_DATA;
    if (!area_inside(srcimg) || !area_inside(desimg)) return BAD_DATA;
    if (img_area_w(desimg) != img_area_w(srcimg) || img_area_h(desimg) != img_area_h(srcimg)) return BAD_DATA;
    const int nboctet = img_bpp(srcimg) / 8;
    if (morpho_operation == MORPHO_SKELETON) return skelet_2(srcimg, desimg, nboctet);
    return disc_steps(morpho_operation, rayon, srcimg, desimg, nboctet);
}
