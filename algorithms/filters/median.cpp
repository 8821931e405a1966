// Median and centred weighted median: sorting networks for 3 x 3 and 5 x 5
// windows, column histograms for the others, the row walk with its running
// histogram for windows too large for 16-bit counts (see median.h).
#include "algorithms/filters/median.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>
#include <cstdint>
#include <cstring>

#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

// Vectors of the compiler pass between inlined functions only.
#pragma GCC diagnostic ignored "-Wpsabi"

// Module state: the window and the area (set by median before any row is
// worked on, then only read), and for first / body / last the histogram of
// the current window, the circular buffer of its samples and the results of
// the first rows. median gives every thread a histogram and buffer of its own.
static int largeur, hauteur;
static int demi_larg, demi_haut;  // largeur / 2 + 1, hauteur / 2 + 1
static int nb_cols, nb_rows;
static long* hist;
static unsigned char* tab;
static unsigned char* debut;

namespace {

// The counts of one row walk: 256 levels and the window's largeur * hauteur samples.
struct Walk {
    long* hist;
    unsigned char* tab;
};

// Walks row i, whose window rows are top .. top + R - 1, writing its results
// to `out`. Moving one column costs R removals and R insertions; the selected
// level is tracked from one column to the next (`lvl` with `below`, the count
// of samples under it), so the search moves only as far as the rank value
// moved instead of scanning the 256 levels. The result is the same level the
// scan would find.
void walk(const unsigned char* image, int i, int top, int R, unsigned char* out, int cwm, Walk st) {
    const int h = largeur / 2;
    long* hist = st.hist;
    unsigned char* tab = st.tab;
    unsigned char center = 0;
    std::memset(hist, 0, 256 * sizeof(long));
    const long m = (long)R * largeur;  // the part of tab in use for this row
    long lk = 0;
    int lvl = 0;
    long below = 0;
    const unsigned char* base = image + (size_t)top * nb_cols;

    auto enter = [&](int col) {
        const unsigned char* p = base + col;
        long pos = lk % m;
        for (int t = 0; t < R; ++t, p += nb_cols) {
            const unsigned char v = *p;
            tab[pos] = v;
            if (++pos == m) pos = 0;
            ++hist[v];
            below += v < lvl;
        }
        lk += R;
    };
    auto remove_oldest = [&] {
        long pos = lk % m;
        for (int t = 0; t < R; ++t) {
            const unsigned char v = tab[pos];
            if (++pos == m) pos = 0;
            --hist[v];
            below -= v < lvl;
        }
    };
    auto select = [&](long N) -> unsigned char {
        hist[center] += cwm;
        if (center < lvl) below += cwm;
        const long rank = (N + 2L * cwm + 1) / 2;
        while (below + hist[lvl] < rank) below += hist[lvl++];
        while (below >= rank) below -= hist[--lvl];
        hist[center] -= cwm;
        if (center < lvl) below -= cwm;
        return (unsigned char)lvl;
    };

    const unsigned char* crow = image + (size_t)i * nb_cols;
    for (int j = 0; j < nb_cols; ++j) {
        center = crow[j];
        long N;
        if (j == 0) {
            for (int c = 0; c <= h; ++c) enter(c);
            N = (long)R * (h + 1);
        } else if (j < demi_larg) {
            enter(j + h);
            N = (long)R * (demi_larg + j);
        } else if (j <= nb_cols - demi_larg) {
            remove_oldest();
            enter(j + h);
            N = (long)R * largeur;
        } else {
            remove_oldest();
            lk += R;
            N = (long)R * (largeur + nb_cols - demi_larg - j);
        }
        out[j] = select(N);
    }
}

}  // namespace

void first(unsigned char* image, int cwm) {
    for (int i = 0; i < demi_haut; ++i) walk(image, i, 0, demi_haut + i, debut + (size_t)i * nb_cols, cwm, {hist, tab});
}

namespace {

// The rank value of a window of N samples whose centre counts cwm extra
// times. With v sorted and k = (N + 2 cwm + 1) / 2: a level x below the
// centre c has at least k counts at or below it when x >= v[k - 1]; a level
// at or above c when x >= v[k - cwm - 1]. The smallest such level is the
// result the histogram search finds.
inline unsigned char rank_value(const unsigned char* v, int N, unsigned char c, long cwm) {
    const long k = ((long)N + 2L * cwm + 1) / 2;
    const unsigned char upper = std::max(c, v[k - cwm - 1]);
    return (k <= N && v[k - 1] < c) ? v[k - 1] : upper;
}

}  // namespace

void body(unsigned char* image, int cwm) {
    const int v = hauteur / 2;
    for (int i = demi_haut; i <= nb_rows - demi_haut; ++i)
        walk(image, i, i - v, hauteur, image + (size_t)(i - demi_haut) * nb_cols, cwm, {hist, tab});
}

void last(unsigned char* image, int cwm) {
    const int v = hauteur / 2;
    for (int i = nb_rows - demi_haut + 1; i <= nb_rows - 1; ++i)
        walk(image, i, i - v, hauteur + nb_rows - i - demi_haut, image + (size_t)(i - demi_haut) * nb_cols, cwm,
             {hist, tab});
}

// ---------------------------------------------------------------------------
// 3 x 3 and 5 x 5 windows: sorting networks of byte-wise minima and maxima,
// 16 or 32 bytes at a time. Every byte of a row is a sample of its own
// channel, so a 24-bit row is worked on as it lies, its neighbours 3 bytes
// away.
//
// A clipped window at the area's border has N < w * w samples and takes rank
// (N + 1) / 2 (and (N + 1) / 2 + cwm for the upper bound of the weighted
// median). Filling the missing places with z = m0 - (N + 1) / 2 zeros and the
// rest with 255 (m0 the middle rank of the whole window) moves both ranks to
// those of the whole window: the padded window's sorted values are the z
// zeros, the clipped window's values, then the 255s, and a rank past the
// clipped window lands on 255, the "no upper bound" of rank_value. The fill
// is a pattern of period w, so any w consecutive places of a padding row or
// column hold the same counts: at distance 1 from the area 2 zeros of 3 (3 x
// 3) or 3 of 5 (5 x 5), at distance 2 (5 x 5) 2 of 5. Windows missing both
// rows and columns (the r x r pixels at each corner) are computed from their
// sorted clipped windows instead.
namespace {

#define KV_ALWAYS inline __attribute__((always_inline))

typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef unsigned char Bytes32 __attribute__((vector_size(32)));

template <class V>
KV_ALWAYS V take(const unsigned char* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
KV_ALWAYS void put(unsigned char* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}
template <class V>
KV_ALWAYS V low(const V& a, const V& b) {
    return a < b ? a : b;
}
template <class V>
KV_ALWAYS V high(const V& a, const V& b) {
    return a < b ? b : a;
}
template <class V>
KV_ALWAYS V med3(const V& a, const V& b, const V& c) {
    return high(low(a, b), low(high(a, b), c));
}
template <class V>
KV_ALWAYS V full() {
    V v;
    std::memset(&v, 255, sizeof v);
    return v;
}

struct Cmp {
    unsigned char a, b;
};
// Odd-even merge sorting networks without the exchanges that never act when
// each group of 3 (or 5) consecutive inputs is already sorted, and without
// those that no rank from the middle one up depends on (checked on every
// input of zeros and ones).
constexpr Cmp RANKS_3[] = {{2, 3}, {0, 2}, {4, 6}, {5, 7}, {1, 2}, {5, 6}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {2, 4},
                           {3, 5}, {1, 2}, {3, 4}, {5, 6}, {4, 8}, {2, 4}, {6, 8}, {3, 4}, {5, 6}, {7, 8}};
constexpr Cmp RANKS_5[] = {
    {4, 5},   {14, 15}, {5, 7},   {8, 10},  {9, 11},  {12, 14}, {5, 6},   {9, 10},  {13, 14}, {0, 4},   {1, 5},
    {2, 6},   {8, 12},  {10, 14}, {11, 15}, {16, 20}, {17, 21}, {18, 22}, {19, 23}, {2, 4},   {3, 5},   {10, 12},
    {11, 13}, {18, 20}, {19, 21}, {1, 2},   {3, 4},   {5, 6},   {9, 10},  {11, 12}, {13, 14}, {17, 18}, {19, 20},
    {21, 22}, {0, 8},   {1, 9},   {2, 10},  {3, 11},  {4, 12},  {5, 13},  {6, 14},  {7, 15},  {4, 8},   {5, 9},
    {6, 10},  {7, 11},  {20, 24}, {2, 4},   {3, 5},   {6, 8},   {7, 9},   {10, 12}, {11, 13}, {22, 24}, {1, 2},
    {3, 4},   {5, 6},   {7, 8},   {9, 10},  {11, 12}, {13, 14}, {21, 22}, {23, 24}, {0, 16},  {1, 17},  {2, 18},
    {3, 19},  {4, 20},  {5, 21},  {6, 22},  {7, 23},  {8, 24},  {8, 16},  {9, 17},  {10, 18}, {11, 19}, {12, 20},
    {13, 21}, {14, 22}, {15, 23}, {6, 10},  {7, 11},  {12, 16}, {13, 17}, {14, 18}, {15, 19}, {20, 24}, {10, 12},
    {11, 13}, {14, 16}, {15, 17}, {18, 20}, {19, 21}, {22, 24}, {11, 12}, {13, 14}, {15, 16}, {17, 18}, {19, 20},
    {21, 22}, {23, 24}};
constexpr Cmp SORT_5[] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {1, 2}, {0, 4}, {2, 4}, {1, 2}, {3, 4}};

template <int A, int B, class V>
KV_ALWAYS void exchange(V* s) {
    const V x = s[A], y = s[B];
    s[A] = low(x, y);
    s[B] = high(x, y);
}
// The whole network with constant places, so that the compiler keeps the
// samples in registers and drops what the rank taken does not need.
template <const Cmp* NET, class V, size_t... I>
KV_ALWAYS void network(V* s, std::index_sequence<I...>) {
    (exchange<NET[I].a, NET[I].b>(s), ...);
}
// Byte q of a row, 3 x 3: K = 0 the median, else rank K of the nine (K = 10
// past the window) as the upper bound of the centre, the median the lower.
// Every column is sorted again for each of its three windows: cheaper than
// a pass that keeps sorted columns and reads them back.
template <class V, int K>
KV_ALWAYS void window3(const unsigned char* const* rows, int q, int b, unsigned char* out) {
    V s[9];
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < 3; ++t) s[3 * c + t] = take<V>(rows[t] + q + (c - 1) * b);
    const V centre = s[4];
    // Each column sorted (lo <= mid <= hi), then - for the ranks asked - the
    // lows, middles and highs across the columns: the nine then form a
    // table sorted along both ways, whose median is the median of the
    // largest low, the middle middle and the smallest high, and whose top
    // ranks lie among the largest few of its last row and column.
    V lo[3], mid[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        const V a = low(s[3 * c], s[3 * c + 1]), z = high(s[3 * c], s[3 * c + 1]);
        lo[c] = low(a, s[3 * c + 2]);
        hi[c] = high(z, s[3 * c + 2]);
        mid[c] = high(a, low(z, s[3 * c + 2]));
    }
    V r;
    if constexpr (K == 6) {
        for (int c = 0; c < 3; ++c) {
            s[3 * c] = lo[c];
            s[3 * c + 1] = mid[c];
            s[3 * c + 2] = hi[c];
        }
        network<RANKS_3>(s, std::make_index_sequence<std::size(RANKS_3)>());
        r = high(s[4], low(centre, s[5]));
    } else {
        const V low_2 = high(high(lo[0], lo[1]), lo[2]);
        const V mid_1 = med3(mid[0], mid[1], mid[2]);
        const V high_0 = low(low(hi[0], hi[1]), hi[2]);
        const V median = med3(low_2, mid_1, high_0);
        if constexpr (K == 0) {
            r = median;
        } else {
            const V mid_2 = high(high(mid[0], mid[1]), mid[2]);
            const V high_1 = med3(hi[0], hi[1], hi[2]);
            V upper;
            if constexpr (K == 7) {
                upper = high(high(low(high_1, mid_2), high_0), low_2);
            } else if constexpr (K == 8) {
                upper = high(high_1, mid_2);
            } else if constexpr (K == 9) {
                upper = high(high(hi[0], hi[1]), hi[2]);
            } else {
                upper = full<V>();
            }
            r = high(median, low(centre, upper));
        }
    }
    put(out + q, r);
}

// Bytes q .. q + |V| - 1 of the five rows sorted top to bottom into `sorted`.
template <class V>
KV_ALWAYS void columns5(const unsigned char* const* rows, int q, unsigned char* const* sorted) {
    V s[5];
    for (int t = 0; t < 5; ++t) s[t] = take<V>(rows[t] + q);
    network<SORT_5>(s, std::make_index_sequence<std::size(SORT_5)>());
    for (int t = 0; t < 5; ++t) put(sorted[t] + q, s[t]);
}

// Byte q of a row, 5 x 5, from the sorted columns: K as in window3, 13 the
// median, 26 past the window.
template <class V, int K>
KV_ALWAYS void window5(const unsigned char* const* sorted, const unsigned char* centre_row, int q, int b,
                       unsigned char* out) {
    V s[25];
    for (int c = 0; c < 5; ++c)
        for (int t = 0; t < 5; ++t) s[5 * c + t] = take<V>(sorted[t] + q + (c - 2) * b);
    network<RANKS_5>(s, std::make_index_sequence<std::size(RANKS_5)>());
    V r;
    if constexpr (K == 0) {
        r = s[12];
    } else {
        V upper;
        if constexpr (K <= 25) {
            upper = s[K - 1];
        } else {
            upper = full<V>();
        }
        r = high(s[12], low(take<V>(centre_row + q), upper));
    }
    put(out + q, r);
}

// One row of L bytes: `rows` are the 2R + 1 padded input rows (readable R
// pixels before byte 0 and after byte L - 1), `sorted` 5 rows of work for
// R = 2. The bytes past the last whole vector go one at a time.
template <class V, int R, int K>
KV_ALWAYS void net_row(const unsigned char* const* rows, unsigned char* const* sorted, int L, int b,
                       unsigned char* out) {
    constexpr int S = (int)sizeof(V);
    if constexpr (R == 1) {
        int q = 0;
        for (; q + S <= L; q += S) window3<V, K>(rows, q, b, out);
        for (; q < L; ++q) window3<unsigned char, K>(rows, q, b, out);
    } else {
        int q = -2 * b;
        for (; q + S <= L + 2 * b; q += S) columns5<V>(rows, q, sorted);
        for (; q < L + 2 * b; ++q) columns5<unsigned char>(rows, q, sorted);
        for (q = 0; q + S <= L; q += S) window5<V, K>(sorted, rows[2], q, b, out);
        for (; q < L; ++q) window5<unsigned char, K>(sorted, rows[2], q, b, out);
    }
}

// One 3 x 3 row of L >= 2 |V| + 2b bytes (|V| > b) read straight from the input rows
// (`rows`: bytes 0 .. L - 1 of each); the vectors at the ends take their
// neighbours from `left` (b padding bytes, then bytes 0 .. |V| + b - 1 of
// the row) and `right` (bytes L - |V| - b .. L - 1, then b padding bytes).
// The last vectors overlap the ones before and write the same bytes again,
// which a separate `out` allows.
template <class V, int K>
KV_ALWAYS void direct_row(const unsigned char* const* rows, const unsigned char* const* left,
                          const unsigned char* const* right, int L, int b, unsigned char* out) {
    constexpr int S = (int)sizeof(V);
    const unsigned char* ends[3] = {left[0] + b, left[1] + b, left[2] + b};
    window3<V, K>(ends, 0, b, out);
    int q = S;
    for (; q + S + b <= L; q += S) window3<V, K>(rows, q, b, out);
    window3<V, K>(rows, L - S - b, b, out);
    window3<V, K>(right, b, b, out + (L - S - b));
}

using DirectRow = void (*)(const unsigned char* const* rows, const unsigned char* const* left,
                           const unsigned char* const* right, int L, int b, unsigned char* out);
template <int K>
void direct_row_sse2(const unsigned char* const* rows, const unsigned char* const* left,
                     const unsigned char* const* right, int L, int b, unsigned char* out) {
    direct_row<Bytes16, K>(rows, left, right, L, b, out);
}
template <int K>
__attribute__((target("avx2,fma"))) void direct_row_avx2(const unsigned char* const* rows,
                                                          const unsigned char* const* left,
                                                          const unsigned char* const* right, int L, int b,
                                                          unsigned char* out) {
    direct_row<Bytes32, K>(rows, left, right, L, b, out);
}
// The kernel for rank K at the vector level, and its width in bytes; none
// without vectors (a byte is narrower than a pixel's neighbours' distance).
template <int... K>
DirectRow pick_direct_row(int k, int level, int* width, std::integer_sequence<int, K...>) {
    DirectRow f = nullptr;
    if (level < simd::SIMD_SSE2) return f;
    ((k == K ? (void)(f = level >= simd::SIMD_AVX2 ? direct_row_avx2<K> : direct_row_sse2<K>) : (void)0), ...);
    *width = level >= simd::SIMD_AVX2 ? 32 : 16;
    return f;
}

using NetRow = void (*)(const unsigned char* const* rows, unsigned char* const* sorted, int L, int b,
                        unsigned char* out);
template <int R, int K>
void net_row_scalar(const unsigned char* const* rows, unsigned char* const* sorted, int L, int b, unsigned char* out) {
    net_row<unsigned char, R, K>(rows, sorted, L, b, out);
}
template <int R, int K>
void net_row_sse2(const unsigned char* const* rows, unsigned char* const* sorted, int L, int b, unsigned char* out) {
    net_row<Bytes16, R, K>(rows, sorted, L, b, out);
}
template <int R, int K>
__attribute__((target("avx2,fma"))) void net_row_avx2(const unsigned char* const* rows, unsigned char* const* sorted,
                                                       int L, int b, unsigned char* out) {
    net_row<Bytes32, R, K>(rows, sorted, L, b, out);
}
template <int R, int... K>
NetRow pick_net_row(int k, int level, std::integer_sequence<int, K...>) {
    NetRow f = nullptr;
    ((k == K ? (void)(f = level >= simd::SIMD_AVX2   ? net_row_avx2<R, K>
                          : level >= simd::SIMD_SSE2 ? net_row_sse2<R, K>
                                                     : net_row_scalar<R, K>)
             : (void)0),
     ...);
    return f;
}

// A 3 x 3 or 5 x 5 filter of the whole area, all channels of a row at once.
struct NetPlan {
    int r, w, b, x, y, L, P;  // radius, side, bytes per pixel, area, row bytes, padded row bytes
    long cwm;
    NetRow row;
    DirectRow direct;  // 3 x 3 rows wide enough for it: the kernel reading the input in place
    int S;             // its vector width in bytes
    bool in_place;     // the area is its own destination
    bool descending;   // the source area's rows run downwards through memory
    const imgdes* src;
    imgdes* des;
    const unsigned char* packed;  // the source area, when it shares memory with the destination otherwise
    unsigned char fill[2][5];     // padding values at distance 1 and 2, by place mod w
    const unsigned char* beyond[2];  // rows past the area's top or bottom at distance 1 and 2 (at byte 0)
    // Input rows next to the band boundaries, kept before the destination
    // (the same image) is written: rows band * t - r .. band * t + r - 1.
    const unsigned char* saved;
    int band;
};

inline unsigned char* area_row(const imgdes* d, int b, int k) {
    return img_row(d, d->sty + (unsigned)k) + (size_t)d->stx * b;
}

inline const unsigned char* source_row(const NetPlan& p, int k) {
    return p.packed ? p.packed + (size_t)k * p.L : area_row(p.src, p.b, k);
}

// Rows r0 .. r1 - 1 of the area; `work` holds the ring of w padded rows and
// the 5 sorted rows. Input row k enters the ring before output row k - r is
// written, and output row i goes to the destination once rows up to i + r are
// in, so the area may be its own destination.
void net_band(const NetPlan& p, int r0, int r1, unsigned char* work) {
    const int r = p.r, w = p.w, b = p.b;
    unsigned char* ring = work;
    unsigned char* sorted[5];
    for (int t = 0; t < 5; ++t) sorted[t] = work + (size_t)(w + t) * p.P + (size_t)r * b;
    auto load = [&](int k) {
        unsigned char* slot = ring + (size_t)(k % w) * p.P;
        const unsigned char* from;
        if (p.saved && k < r0) {
            from = p.saved + ((size_t)(r0 / p.band - 1) * 2 * r + (size_t)(k - (r0 - r))) * p.L;
        } else if (p.saved && k >= r1) {
            from = p.saved + ((size_t)(r1 / p.band - 1) * 2 * r + (size_t)(k - (r1 - r))) * p.L;
        } else {
            from = source_row(p, k);
        }
        std::memcpy(slot + (size_t)r * b, from, (size_t)p.L);
        for (int d = 1; d <= r; ++d) {
            const unsigned char v = p.fill[d - 1][k % w];
            std::memset(slot + (size_t)(r - d) * b, v, (size_t)b);
            std::memset(slot + (size_t)(r + p.x - 1 + d) * b, v, (size_t)b);
        }
    };
    for (int k = std::max(0, r0 - r); k < std::min(p.y, r0 + r); ++k) load(k);
    const unsigned char* rows[5];
    for (int i = r0; i < r1; ++i) {
        if (i + r < p.y) load(i + r);
        for (int d = -r; d <= r; ++d) {
            const int k = i + d;
            rows[d + r] = k < 0 ? p.beyond[-k - 1]
                          : k >= p.y ? p.beyond[k - p.y]
                                     : ring + (size_t)(k % w) * p.P + (size_t)r * b;
        }
        p.row(rows, sorted, p.L, b, area_row(p.des, b, i));
    }
}

// Input row k (-1 .. y) as the band of rows r0 .. r1 - 1 sees it: the
// padding rows past the area, the kept boundary rows, or the source.
inline const unsigned char* band_input(const NetPlan& p, int r0, int r1, int k) {
    if (k < 0) return p.beyond[-k - 1];
    if (k >= p.y) return p.beyond[k - p.y];
    if (p.saved && k < r0) return p.saved + ((size_t)(r0 / p.band - 1) * 2 + (size_t)(k - (r0 - 1))) * p.L;
    if (p.saved && k >= r1) return p.saved + ((size_t)(r1 / p.band - 1) * 2 + (size_t)(k - (r1 - 1))) * p.L;
    return source_row(p, k);
}

// Rows r0 .. r1 - 1 of a 3 x 3 filter read straight from the input rows,
// without the ring's copy of every row: only the few bytes at both ends of
// each row are copied beside their padding. `work` holds two output rows and
// the ends. When the area is its own destination, an output row is written
// once the next one has been computed, when no window still to come reads
// its input row; otherwise the kernel writes the destination itself.
void net_band_direct(const NetPlan& p, int r0, int r1, unsigned char* work) {
    const int b = p.b, S = p.S, L = p.L, E = S + 2 * b;
    unsigned char* lines = work;
    unsigned char* ends = work + 2 * (size_t)L;
    const unsigned char* rows[3];
    const unsigned char* left[3];
    const unsigned char* right[3];
    // Rows in the order of ascending addresses, which the processor's own
    // look-ahead follows best (the rows of a bottom-up image run downwards
    // through memory), and the input row two ahead asked for besides: rows
    // lie a buffer row (often a page) apart, where that look-ahead stops.
    const int first = p.descending ? r1 - 1 : r0, step = p.descending ? -1 : 1, count = r1 - r0;
    for (int n = 0; n < count; ++n) {
        const int i = first + n * step;
        if (n + 2 < count) {
            const unsigned char* next = band_input(p, r0, r1, i + 3 * step);
            for (int c = 0; c < L; c += 64) __builtin_prefetch(next + c, 0, 3);
        }
        for (int t = 0; t < 3; ++t) {
            const int k = i - 1 + t;
            const unsigned char* in = band_input(p, r0, r1, k);
            unsigned char* l = ends + (size_t)t * E;
            unsigned char* r = ends + (size_t)(3 + t) * E;
            if (k < 0 || k >= p.y) {
                // A padding row is readable b bytes past both ends.
                std::memcpy(l, in - b, (size_t)E);
                std::memcpy(r, in + (L - S - b), (size_t)E);
            } else {
                std::memset(l, p.fill[0][k % 3], (size_t)b);
                std::memcpy(l + b, in, (size_t)(S + b));
                std::memcpy(r, in + (L - S - b), (size_t)(S + b));
                std::memset(r + S + b, p.fill[0][k % 3], (size_t)b);
            }
            rows[t] = in;
            left[t] = l;
            right[t] = r;
        }
        if (!p.in_place) {
            p.direct(rows, left, right, L, b, area_row(p.des, b, i));
            continue;
        }
        p.direct(rows, left, right, L, b, lines + (size_t)(n & 1) * L);
        if (n > 0) std::memcpy(area_row(p.des, b, i - step), lines + (size_t)((n - 1) & 1) * L, (size_t)L);
    }
    if (p.in_place)
        std::memcpy(area_row(p.des, b, first + (count - 1) * step), lines + (size_t)((count - 1) & 1) * L,
                    (size_t)L);
}

// Rows of a band of the network filter.
const int NET_BAND = 64;

inline bool overlaps(const imgdes* a, const imgdes* b) {
    const unsigned char* a0 = a->ibuff;
    const unsigned char* b0 = b->ibuff;
    const size_t an = (size_t)img_buffwidth(img_width(a), img_bpp(a)) * (size_t)img_height(a);
    const size_t bn = (size_t)img_buffwidth(img_width(b), img_bpp(b)) * (size_t)img_height(b);
    return a0 < b0 + bn && b0 < a0 + an;
}

int median_network(int r, long cwm, imgdes* srcimg, imgdes* desimg) {
    NetPlan p{};
    p.r = r;
    p.w = 2 * r + 1;
    p.b = img_bpp(srcimg) / 8;
    p.x = (int)img_area_w(srcimg);
    p.y = (int)img_area_h(srcimg);
    p.L = p.x * p.b;
    p.P = (p.x + 2 * r) * p.b;
    p.cwm = cwm;
    p.src = srcimg;
    p.des = desimg;
    const int n0 = p.w * p.w, m0 = (n0 + 1) / 2;
    const int K = cwm == 0 ? 0 : (int)std::min<long>(m0 + cwm, n0 + 1);
    p.row = r == 1 ? pick_net_row<1>(K, simd::level(), std::integer_sequence<int, 0, 6, 7, 8, 9, 10>())
                   : pick_net_row<2>(K, simd::level(),
                                     std::integer_sequence<int, 0, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                                           26>());
    if (r == 1) {
        p.direct = pick_direct_row(K, simd::level(), &p.S, std::integer_sequence<int, 0, 6, 7, 8, 9, 10>());
        if (p.L < 2 * p.S + 2 * p.b) p.direct = nullptr;
    }
    static const unsigned char FILL3[5] = {0, 0, 255};
    static const unsigned char FILL5[2][5] = {{0, 255, 0, 255, 0}, {255, 0, 255, 0, 255}};
    for (int d = 0; d < r; ++d) std::memcpy(p.fill[d], r == 1 ? FILL3 : FILL5[d], 5);

    // Where source and destination share memory: the same area of the same
    // image keeps the boundary rows of the bands; anything else works from a
    // copy of the source area.
    const bool shared = overlaps(srcimg, desimg);
    const bool same = shared && srcimg->ibuff == desimg->ibuff && srcimg->stx == desimg->stx &&
                      srcimg->sty == desimg->sty && srcimg->bmh == desimg->bmh;
    const int bands = (p.y + NET_BAND - 1) / NET_BAND;
    p.band = NET_BAND;
    const size_t per_slot = std::max((size_t)(p.w + 5) * p.P, 2 * (size_t)p.L + 6 * (size_t)(p.S + 2 * p.b));
    kv_ptr<unsigned char> work = kv_alloc<unsigned char>((size_t)par::slots() * per_slot);
    kv_ptr<unsigned char> beyond = kv_alloc<unsigned char>((size_t)r * p.P);
    kv_ptr<unsigned char> packed, saved;
    if (!work || !beyond) return BAD_MEM;
    if (shared && !same) {
        packed = kv_alloc<unsigned char>((size_t)p.L * p.y);
        if (!packed) return BAD_MEM;
    }
    if (same && bands > 1) {
        saved = kv_alloc<unsigned char>((size_t)(bands - 1) * 2 * r * p.L);
        if (!saved) return BAD_MEM;
    }
    // The corners' windows, sorted, before any pixel is written.
    const int corners = 4 * r * r * p.b;
    unsigned char corner_out[4 * 2 * 2 * 3];
    if (packed) {
        for (int k = 0; k < p.y; ++k)
            std::memcpy(packed.get() + (size_t)k * p.L, area_row(srcimg, p.b, k), (size_t)p.L);
        p.packed = packed.get();
    }
    auto corner_at = [&](int n, int& i, int& j) {
        const int q = n / p.b, side = q / (r * r), e = q % (r * r);
        i = (side & 1) ? p.y - 1 - e / r : e / r;
        j = (side & 2) ? p.x - 1 - e % r : e % r;
    };
    for (int n = 0; n < corners; ++n) {
        int i, j;
        corner_at(n, i, j);
        const int ch = n % p.b;
        unsigned char v[25];
        int N = 0;
        for (int k = std::max(0, i - r); k <= std::min(p.y - 1, i + r); ++k)
            for (int c = std::max(0, j - r); c <= std::min(p.x - 1, j + r); ++c)
                v[N++] = source_row(p, k)[(size_t)c * p.b + ch];
        std::sort(v, v + N);
        corner_out[n] = rank_value(v, N, source_row(p, i)[(size_t)j * p.b + ch], std::min<long>(cwm, n0));
    }
    if (saved) {
        for (int t = 1; t < bands; ++t)
            for (int k = t * NET_BAND - r; k < t * NET_BAND + r; ++k)
                if (k >= 0 && k < p.y)
                    std::memcpy(saved.get() + ((size_t)(t - 1) * 2 * r + (size_t)(k - (t * NET_BAND - r))) * p.L,
                                source_row(p, k), (size_t)p.L);
        p.saved = saved.get();
    }
    for (int d = 0; d < r; ++d) {
        unsigned char* row = beyond.get() + (size_t)d * p.P;
        for (int c = 0; c < p.x + 2 * r; ++c) std::memset(row + (size_t)c * p.b, p.fill[d][c % p.w], (size_t)p.b);
        p.beyond[d] = row + (size_t)r * p.b;
    }
    p.in_place = same;
    p.descending = p.y > 1 && source_row(p, 1) < source_row(p, 0);
    par::for_range(0, bands, 1, [&](int t0, int t1) {
        unsigned char* mine = work.get() + (size_t)par::slot() * per_slot;
        for (int t = t0; t < t1; ++t) {
            const int a0 = t * NET_BAND, a1 = std::min(p.y, (t + 1) * NET_BAND);
            p.direct ? net_band_direct(p, a0, a1, mine) : net_band(p, a0, a1, mine);
        }
    });
    for (int n = 0; n < corners; ++n) {
        int i, j;
        corner_at(n, i, j);
        area_row(desimg, p.b, i)[(size_t)j * p.b + n % p.b] = corner_out[n];
    }
    return NO_ERROR_CODE;
}

}  // namespace

namespace {

// Row i of the area into `out`, `image` only read: the zone's window rows as
// in first, body and last.
void median_row(const unsigned char* image, int i, unsigned char* out, int cwm, Walk st) {
    const int v = hauteur / 2;
    if (i < demi_haut) {
        walk(image, i, 0, demi_haut + i, out, cwm, st);
    } else if (i <= nb_rows - demi_haut) {
        walk(image, i, i - v, hauteur, out, cwm, st);
    } else {
        walk(image, i, i - v, hauteur + nb_rows - i - demi_haut, out, cwm, st);
    }
}

}  // namespace

namespace {

// Larger windows: one histogram per column holding that column's samples in
// the rows of the current window, moved down one row at a time (one removal
// and one insertion per column, all columns before the row's walk: a vector
// read just after narrow writes to the same counts would wait for them).
// Along a row the window keeps a coarse histogram (16 bins of 16 levels),
// moved by adding the column that enters and subtracting the one that
// leaves, 16 counts at once; the coarse search finds the bin of the rank
// value, and only that bin's 16 fine counters are brought up to the current
// column (from the column where the bin was last used, or summed afresh when
// the window has moved on further than that would cost). The cost per pixel
// does not grow with the window. Windows, clipping, N and rank are those of
// the row walk, so the selected level is the same.
//
// Every group of 16 counts is kept as running counts (lane t: the samples in
// bins 0 .. t of the group), in the columns and so in the window's sums: a
// sample adds a step of ones from its bin on, and a search is one compare of
// the 16 running counts with the rank.
//
// Counts are 16 bits and the searches compare them as signed: a window holds
// at most HIST_MOST pixels and the centre's extra counts are capped at that
// size (beyond the window's size more extra counts change nothing: the rank
// is then past the window and the result is the centre or the median,
// whichever is higher), so a running count stays below 32768.
enum { FINE = 256, COARSE = 16, PER_COLUMN = FINE + COARSE, HIST_MOST = 16383 };

// STEP[t]: 1 in lanes t .. 15, 0 below.
struct Steps {
    alignas(32) uint16_t at[16][16];
    Steps() : at() {
        for (int t = 0; t < 16; ++t)
            for (int u = t; u < 16; ++u) at[t][u] = 1;
    }
};
const Steps STEP;

// 16 counts: d += s, d -= s, and the search: with running counts h + bonus
// (none when null),
// the number of lanes below `target` (the first lane that reaches it, which
// the last one does); `below`, when asked for, gets the count of the lane
// before it.
struct CountsScalar {
    static inline void add(uint16_t* d, const uint16_t* s) {
        for (int t = 0; t < 16; ++t) d[t] = (uint16_t)(d[t] + s[t]);
    }
    static inline void sub(uint16_t* d, const uint16_t* s) {
        for (int t = 0; t < 16; ++t) d[t] = (uint16_t)(d[t] - s[t]);
    }
    static inline int find(const uint16_t* h, const uint16_t* bonus, int target, int* below) {
        auto at = [&](int t) { return h[t] + (bonus ? bonus[t] : 0); };
        int t = 0;
        while (at(t) < target) ++t;
        if (below) *below = t ? at(t - 1) : 0;
        return t;
    }
};

struct CountsSse2 {
    static inline void add(uint16_t* d, const uint16_t* s) {
        for (int t = 0; t < 16; t += 8)
            _mm_storeu_si128((__m128i*)(d + t), _mm_add_epi16(_mm_loadu_si128((const __m128i*)(d + t)),
                                                              _mm_loadu_si128((const __m128i*)(s + t))));
    }
    static inline void sub(uint16_t* d, const uint16_t* s) {
        for (int t = 0; t < 16; t += 8)
            _mm_storeu_si128((__m128i*)(d + t), _mm_sub_epi16(_mm_loadu_si128((const __m128i*)(d + t)),
                                                              _mm_loadu_si128((const __m128i*)(s + t))));
    }
    static inline int find(const uint16_t* h, const uint16_t* bonus, int target, int* below) {
        __m128i lo = _mm_loadu_si128((const __m128i*)h), hi = _mm_loadu_si128((const __m128i*)(h + 8));
        if (bonus) {
            lo = _mm_add_epi16(lo, _mm_loadu_si128((const __m128i*)bonus));
            hi = _mm_add_epi16(hi, _mm_loadu_si128((const __m128i*)(bonus + 8)));
        }
        const __m128i t = _mm_set1_epi16((short)target);
        const int bin = __builtin_popcount(
            (unsigned)_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(t, lo), _mm_cmpgt_epi16(t, hi))));
        if (below) {
            uint16_t cum[17];
            cum[0] = 0;
            _mm_storeu_si128((__m128i*)(cum + 1), lo);
            _mm_storeu_si128((__m128i*)(cum + 9), hi);
            *below = cum[bin];
        }
        return bin;
    }
};

struct CountsAvx2 {
    __attribute__((target("avx2,fma"))) static inline void add(uint16_t* d, const uint16_t* s) {
        _mm256_storeu_si256((__m256i*)d, _mm256_add_epi16(_mm256_loadu_si256((const __m256i*)d),
                                                          _mm256_loadu_si256((const __m256i*)s)));
    }
    __attribute__((target("avx2,fma"))) static inline void sub(uint16_t* d, const uint16_t* s) {
        _mm256_storeu_si256((__m256i*)d, _mm256_sub_epi16(_mm256_loadu_si256((const __m256i*)d),
                                                          _mm256_loadu_si256((const __m256i*)s)));
    }
    __attribute__((target("avx2,fma"))) static inline int find(const uint16_t* h, const uint16_t* bonus, int target,
                                                               int* below) {
        __m256i v = _mm256_loadu_si256((const __m256i*)h);
        if (bonus) v = _mm256_add_epi16(v, _mm256_loadu_si256((const __m256i*)bonus));
        const int bin = __builtin_popcount((unsigned)_mm256_movemask_epi8(
                            _mm256_cmpgt_epi16(_mm256_set1_epi16((short)target), v))) >>
                        1;
        if (below) {
            uint16_t cum[17];
            cum[0] = 0;
            _mm256_storeu_si256((__m256i*)(cum + 1), v);
            *below = cum[bin];
        }
        return bin;
    }
};

// The column histograms' job: where the samples come from and the results go.
struct HistPlan {
    int x, y, b, h, v;
    int extra;  // the centre's extra counts, capped at HIST_MOST
    // bonus[k]: `extra` from bin k on (running counts); bonus[16]: none.
    alignas(32) uint16_t bonus[17][16];
    const imgdes* src;
    imgdes* des;
    unsigned char* picture;  // the results, when the destination shares memory with the source
};

// Channel ch of the tile of rows r0 .. r1 - 1 and columns c0 .. c1 - 1, with
// the histograms of the columns its windows reach in `work`.
template <class Ops, bool WEIGHTED>
inline void hist_tile(const HistPlan& p, int ch, int r0, int r1, int c0, int c1, uint16_t* work) {
    const int x = p.x, y = p.y, b = p.b, h = p.h, v = p.v;
    const int a0 = std::max(0, c0 - h), a1 = std::min(x, c1 + h);
    uint16_t* cols = work - (size_t)a0 * PER_COLUMN;  // indexed by area column
    auto col = [&](int c) { return cols + (size_t)c * PER_COLUMN; };
    std::memset(work, 0, sizeof(uint16_t) * PER_COLUMN * (size_t)(a1 - a0));
    auto enter = [&](uint16_t* cc, unsigned char s) {
        Ops::add(cc + (s & 0xF0), STEP.at[s & 15]);
        Ops::add(cc + FINE, STEP.at[s >> 4]);
    };
    auto leave = [&](uint16_t* cc, unsigned char s) {
        Ops::sub(cc + (s & 0xF0), STEP.at[s & 15]);
        Ops::sub(cc + FINE, STEP.at[s >> 4]);
    };
    for (int k = std::max(0, r0 - v); k <= std::min(y - 1, r0 + v); ++k) {
        const unsigned char* in = area_row(p.src, b, k) + ch;
        for (int c = a0; c < a1; ++c) enter(col(c), in[(size_t)c * b]);
    }
    for (int i = r0; i < r1; ++i) {
        const unsigned char* in = i > r0 && i + v < y ? area_row(p.src, b, i + v) + ch : nullptr;
        const unsigned char* out = i > r0 && i - v - 1 >= 0 ? area_row(p.src, b, i - v - 1) + ch : nullptr;
        if (in && out) {
            for (int c = a0; c < a1; ++c) {
                enter(col(c), in[(size_t)c * b]);
                leave(col(c), out[(size_t)c * b]);
            }
        } else if (in) {
            for (int c = a0; c < a1; ++c) enter(col(c), in[(size_t)c * b]);
        } else if (out) {
            for (int c = a0; c < a1; ++c) leave(col(c), out[(size_t)c * b]);
        }
        const int R = std::min(y - 1, i + v) - std::max(0, i - v) + 1;
        alignas(32) uint16_t coarse[COARSE] = {};
        alignas(32) uint16_t fine[FINE];
        int synced[COARSE];  // column at which each fine bin was last brought up
        for (int& sc : synced) sc = INT_MIN / 2;
        for (int c = std::max(0, c0 - h); c <= std::min(x - 1, c0 + h); ++c) Ops::add(coarse, col(c) + FINE);
        const unsigned char* crow = area_row(p.src, b, i) + ch;
        unsigned char* orow = (p.picture ? p.picture + (size_t)i * x * b : area_row(p.des, b, i)) + ch;
        const int full_rank = (R * (2 * h + 1) + 2 * p.extra + 1) / 2;
        // One pixel; `inner`: the window lies inside the area's columns
        // (and the walk has moved at least once), so no side is clipped.
        auto pixel = [&](int j, auto inner) {
            int rank;
            if constexpr (decltype(inner)::value) {
                Ops::add(coarse, col(j + h) + FINE);
                Ops::sub(coarse, col(j - h - 1) + FINE);
                rank = full_rank;
            } else {
                if (j > c0) {
                    if (j + h < x) Ops::add(coarse, col(j + h) + FINE);
                    if (j - h - 1 >= 0) Ops::sub(coarse, col(j - h - 1) + FINE);
                }
                const int C = std::min(x - 1, j + h) - std::max(0, j - h) + 1;
                rank = (R * C + 2 * p.extra + 1) / 2;
            }
            const int c = crow[(size_t)j * b];
            int below;
            const int bin = Ops::find(coarse, WEIGHTED ? p.bonus[c >> 4] : nullptr, rank, &below);
            uint16_t* f = fine + bin * 16;
            const int gap = j - synced[bin];
            if (decltype(inner)::value && gap == 1) {
                Ops::add(f, col(j + h) + bin * 16);
                Ops::sub(f, col(j - h - 1) + bin * 16);
            } else if (gap > h) {
                std::memset(f, 0, 16 * sizeof(uint16_t));
                for (int cc = std::max(0, j - h); cc <= std::min(x - 1, j + h); ++cc) Ops::add(f, col(cc) + bin * 16);
            } else {
                for (int jj = synced[bin] + 1; jj <= j; ++jj) {
                    if (jj + h < x) Ops::add(f, col(jj + h) + bin * 16);
                    if (jj - h - 1 >= 0) Ops::sub(f, col(jj - h - 1) + bin * 16);
                }
            }
            synced[bin] = j;
            // The centre's lane when it falls in this bin, else none (16),
            // without a branch on data.
            const int own = 16 + ((c >> 4) == bin) * ((c & 15) - 16);
            const int t = Ops::find(f, WEIGHTED ? p.bonus[own] : nullptr, rank - below, nullptr);
            orow[(size_t)j * b] = (unsigned char)(bin * 16 + t);
        };
        const int lo = std::max(c0 + 1, h + 1), hi = std::max(lo, std::min(c1, x - h));
        int j = c0;
        for (; j < std::min(lo, c1); ++j) pixel(j, std::false_type());
        for (; j < hi; ++j) pixel(j, std::true_type());
        for (; j < c1; ++j) pixel(j, std::false_type());
    }
}

using HistTile = void (*)(const HistPlan& p, int ch, int r0, int r1, int c0, int c1, uint16_t* work);
template <bool WEIGHTED>
__attribute__((flatten)) void hist_tile_scalar(const HistPlan& p, int ch, int r0, int r1, int c0, int c1,
                                               uint16_t* work) {
    hist_tile<CountsScalar, WEIGHTED>(p, ch, r0, r1, c0, c1, work);
}
template <bool WEIGHTED>
__attribute__((flatten)) void hist_tile_sse2(const HistPlan& p, int ch, int r0, int r1, int c0, int c1,
                                             uint16_t* work) {
    hist_tile<CountsSse2, WEIGHTED>(p, ch, r0, r1, c0, c1, work);
}
template <bool WEIGHTED>
__attribute__((target("avx2,fma"), flatten)) void hist_tile_avx2(const HistPlan& p, int ch, int r0, int r1, int c0,
                                                                 int c1, uint16_t* work) {
    hist_tile<CountsAvx2, WEIGHTED>(p, ch, r0, r1, c0, c1, work);
}
template <bool WEIGHTED>
HistTile pick_hist_tile(int level) {
    return level >= simd::SIMD_AVX2   ? hist_tile_avx2<WEIGHTED>
           : level >= simd::SIMD_SSE2 ? hist_tile_sse2<WEIGHTED>
                                      : hist_tile_scalar<WEIGHTED>;
}

// Columns of a tile (its histograms, with the margins, stay in the second
// level cache) and the fewest rows of a band (a band starts by counting its
// first window).
const int HIST_TILE_W = 512;
const int HIST_BAND_MIN = 256;

int median_histograms(long cwm, imgdes* srcimg, imgdes* desimg) {
    HistPlan p{};
    p.b = img_bpp(srcimg) / 8;
    p.x = (int)img_area_w(srcimg);
    p.y = (int)img_area_h(srcimg);
    p.h = largeur / 2;
    p.v = hauteur / 2;
    p.extra = (int)std::min<long>(cwm, HIST_MOST);
    for (int k = 0; k < 16; ++k)
        for (int u = k; u < 16; ++u) p.bonus[k][u] = (uint16_t)p.extra;
    p.src = srcimg;
    p.des = desimg;
    const int lvl = simd::level();
    const HistTile tile = p.extra ? pick_hist_tile<true>(lvl) : pick_hist_tile<false>(lvl);
    const int strips = (p.x + HIST_TILE_W - 1) / HIST_TILE_W;
    const int bands = std::max(1, std::min((p.y + HIST_BAND_MIN - 1) / HIST_BAND_MIN,
                                           (2 * par::threads() + strips - 1) / strips));
    const int band_h = (p.y + bands - 1) / bands;
    const size_t per_slot = (size_t)(std::min(p.x, HIST_TILE_W + 2 * p.h)) * PER_COLUMN;
    kv_ptr<uint16_t> work = kv_alloc<uint16_t>((size_t)par::slots() * per_slot);
    if (!work) return BAD_MEM;
    const size_t L = (size_t)p.x * p.b;
    kv_ptr<unsigned char> picture;
    if (overlaps(srcimg, desimg)) {
        picture = kv_alloc<unsigned char>(L * p.y);
        if (!picture) return BAD_MEM;
        p.picture = picture.get();
    }
    par::for_range(0, strips * bands, 1, [&](int t0, int t1) {
        uint16_t* mine = work.get() + (size_t)par::slot() * per_slot;
        for (int t = t0; t < t1; ++t) {
            const int c0 = (t % strips) * HIST_TILE_W, r0 = (t / strips) * band_h;
            for (int ch = 0; ch < p.b; ++ch)
                tile(p, ch, r0, std::min(p.y, r0 + band_h), c0, std::min(p.x, c0 + HIST_TILE_W), mine);
        }
    });
    if (picture) {
        par::for_range(0, p.y, 64, [&](int r0, int r1) {
            for (int k = r0; k < r1; ++k) std::memcpy(area_row(desimg, p.b, k), picture.get() + (size_t)k * L, L);
        });
    }
    return NO_ERROR_CODE;
}

// Rows per task of the row walk.
const int ROWS_PER_TASK = 8;

}  // namespace

int median(int width, int height, int weight, imgdes* srcimg, imgdes* desimg) {
    largeur = filters::odd_width(width);
    hauteur = filters::odd_width(height);
    int rc = filters::check_window(srcimg, desimg, largeur, hauteur);
    if (rc) return rc;
    const int nboctet = img_bpp(srcimg) / 8;
    demi_larg = largeur / 2 + 1;
    demi_haut = hauteur / 2 + 1;
    const unsigned x = img_area_w(srcimg), y = img_area_h(srcimg);
    if (weight < 0) return BAD_DATA;
    const int cwm = weight != 0 ? weight - 1 : 0;
    nb_cols = (int)x;
    nb_rows = (int)y;
    if (largeur == hauteur && (largeur == 3 || largeur == 5)) return median_network(largeur / 2, cwm, srcimg, desimg);

    if ((long)largeur * hauteur <= HIST_MOST) return median_histograms(cwm, srcimg, desimg);

    // Windows too large for 16-bit counts: the row walk on channel planes.
    const size_t n = (size_t)x * y;
    const int slots = par::slots();
    kv_ptr<unsigned char> picture = kv_alloc<unsigned char>(n);
    if (!picture) return BAD_MEM;
    kv_ptr<unsigned char> image = kv_alloc<unsigned char>(n);
    if (!image) return BAD_MEM;
    const size_t per_slot = (size_t)largeur * hauteur;
    kv_ptr<long> hists = kv_alloc<long>((size_t)slots * 256);
    if (!hists) return BAD_MEM;
    kv_ptr<unsigned char> tabs = kv_alloc<unsigned char>((size_t)slots * per_slot);
    if (!tabs) return BAD_MEM;
    for (int color = 0; color < nboctet; ++color) {
        filters::plane_in(srcimg, color, image.get());
        const unsigned char* in = image.get();
        unsigned char* out = picture.get();
        par::for_range(0, (int)y, ROWS_PER_TASK, [&](int r0, int r1) {
            const Walk st{hists.get() + (size_t)par::slot() * 256, tabs.get() + (size_t)par::slot() * per_slot};
            for (int i = r0; i < r1; ++i) median_row(in, i, out + (size_t)i * x, cwm, st);
        });
        filters::plane_out(out, desimg, color);
    }
    return NO_ERROR_CODE;
}
