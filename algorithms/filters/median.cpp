// Median and centred weighted median: the row walk with its running
// histogram, sorting networks for 3 x 3 and 5 x 5 windows, column histograms
// for tall ones (see median.h for the contract).
#include "algorithms/filters/median.h"

#include <algorithm>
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
KV_ALWAYS void put(unsigned char* p, V v) {
    std::memcpy(p, &v, sizeof v);
}
template <class V>
KV_ALWAYS V low(V a, V b) {
    return a < b ? a : b;
}
template <class V>
KV_ALWAYS V high(V a, V b) {
    return a < b ? b : a;
}
template <class V>
KV_ALWAYS V med3(V a, V b, V c) {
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
template <class V, int K>
KV_ALWAYS void window3(const unsigned char* const* rows, int q, int b, unsigned char* out) {
    V s[9];
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < 3; ++t) s[3 * c + t] = take<V>(rows[t] + q + (c - 1) * b);
    const V centre = s[4];
    V r;
    if constexpr (K == 0) {
        // Each column sorted: the median is the median of the largest low,
        // the middle median and the smallest high.
        V lo[3], mid[3], hi[3];
        for (int c = 0; c < 3; ++c) {
            const V a = low(s[3 * c], s[3 * c + 1]), z = high(s[3 * c], s[3 * c + 1]);
            lo[c] = low(a, s[3 * c + 2]);
            hi[c] = high(z, s[3 * c + 2]);
            mid[c] = high(a, low(z, s[3 * c + 2]));
        }
        r = med3(high(high(lo[0], lo[1]), lo[2]), med3(mid[0], mid[1], mid[2]), low(low(hi[0], hi[1]), hi[2]));
    } else {
        for (int c = 0; c < 3; ++c) {
            const V a = low(s[3 * c], s[3 * c + 1]), z = high(s[3 * c], s[3 * c + 1]);
            const V x = s[3 * c + 2];
            s[3 * c] = low(a, x);
            s[3 * c + 2] = high(z, x);
            s[3 * c + 1] = high(a, low(z, x));
        }
        network<RANKS_3>(s, std::make_index_sequence<std::size(RANKS_3)>());
        V upper;
        if constexpr (K <= 9) {
            upper = s[K - 1];
        } else {
            upper = full<V>();
        }
        r = high(s[4], low(centre, upper));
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

inline const unsigned char* source_row(const NetPlan& p, int k) {
    if (p.packed) return p.packed + (size_t)k * p.L;
    return img_row(p.src, p.src->sty + (unsigned)k) + (size_t)p.src->stx * p.b;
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
        p.row(rows, sorted, p.L, b, img_row(p.des, p.des->sty + (unsigned)i) + (size_t)p.des->stx * b);
    }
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
    const size_t per_slot = (size_t)(p.w + 5) * p.P;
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
            std::memcpy(packed.get() + (size_t)k * p.L,
                        img_row(srcimg, srcimg->sty + (unsigned)k) + (size_t)srcimg->stx * p.b, (size_t)p.L);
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
    par::for_range(0, bands, 1, [&](int t0, int t1) {
        unsigned char* mine = work.get() + (size_t)par::slot() * per_slot;
        for (int t = t0; t < t1; ++t) net_band(p, t * NET_BAND, std::min(p.y, (t + 1) * NET_BAND), mine);
    });
    for (int n = 0; n < corners; ++n) {
        int i, j;
        corner_at(n, i, j);
        (img_row(desimg, desimg->sty + (unsigned)i) + (size_t)desimg->stx * p.b)[(size_t)j * p.b + n % p.b] =
            corner_out[n];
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
// and one insertion per column). Along a row the window keeps a coarse
// histogram (16 bins of 16 levels), moved by adding the column that enters
// and subtracting the one that leaves; the coarse search finds the bin of the
// rank value, and only that bin's 16 fine counters are brought up to the
// current column (from the column where the bin was last used, or summed
// afresh when the window has moved on entirely since). The cost per pixel
// does not grow with the window. Windows, clipping, N and rank are those of
// the row walk, so the selected level is the same.
//
// One call does the tile of rows r0 .. r1 - 1 and columns c0 .. c1 - 1, with
// the histograms of the columns its windows reach; results go to `out`,
// `image` is only read. `work` holds PER_COLUMN counters per column of the
// tile and its margins. Counts fit 16 bits: a window holds fewer than 65536
// pixels (see median), a column's histogram fewer still.
enum { FINE = 256, COARSE = 16, PER_COLUMN = FINE + COARSE };

void median_columns(const unsigned char* image, unsigned char* out, int cwm, uint16_t* work, int r0, int r1,
                    int c0, int c1) {
    const int x = nb_cols, y = nb_rows, h = largeur / 2, v = hauteur / 2;
    const int a0 = std::max(0, c0 - h), a1 = std::min(x, c1 + h);
    uint16_t* cols = work - (size_t)a0 * PER_COLUMN;  // indexed by image column
    std::memset(work, 0, sizeof(uint16_t) * PER_COLUMN * (size_t)(a1 - a0));
    auto row_in = [&](int r, int sign) {
        const unsigned char* p = image + (size_t)r * x;
        for (int c = a0; c < a1; ++c) {
            uint16_t* col = cols + (size_t)c * PER_COLUMN;
            col[p[c]] = (uint16_t)(col[p[c]] + sign);
            col[FINE + (p[c] >> 4)] = (uint16_t)(col[FINE + (p[c] >> 4)] + sign);
        }
    };
    auto fine_of = [&](int c, int b) { return cols + (size_t)c * PER_COLUMN + b * 16; };

    for (int r = std::max(0, r0 - v); r <= std::min(r0 + v, y - 1); ++r) row_in(r, +1);
    for (int i = r0; i < r1; ++i) {
        if (i > r0) {
            if (i + v < y) row_in(i + v, +1);
            if (i - v - 1 >= 0) row_in(i - v - 1, -1);
        }
        const long R = std::min(y - 1, i + v) - std::max(0, i - v) + 1;
        uint16_t coarse[COARSE] = {};
        uint16_t fine[FINE];
        int synced[COARSE];  // column at which each fine bin was last brought up
        for (int& sc : synced) sc = -2 * x - 2;
        for (int c = std::max(0, c0 - h); c <= std::min(x - 1, c0 + h); ++c)
            for (int b = 0; b < COARSE; ++b) coarse[b] = (uint16_t)(coarse[b] + cols[(size_t)c * PER_COLUMN + FINE + b]);

        const unsigned char* crow = image + (size_t)i * x;
        unsigned char* orow = out + (size_t)i * x;
        for (int j = c0; j < c1; ++j) {
            if (j > c0) {
                if (j + h < x) {
                    const uint16_t* add = cols + (size_t)(j + h) * PER_COLUMN + FINE;
                    for (int b = 0; b < COARSE; ++b) coarse[b] = (uint16_t)(coarse[b] + add[b]);
                }
                if (j - h - 1 >= 0) {
                    const uint16_t* sub = cols + (size_t)(j - h - 1) * PER_COLUMN + FINE;
                    for (int b = 0; b < COARSE; ++b) coarse[b] = (uint16_t)(coarse[b] - sub[b]);
                }
            }
            const long C = std::min(x - 1, j + h) - std::max(0, j - h) + 1;
            const long N = R * C;
            const unsigned char c = crow[j];
            const long rank = (N + 2L * cwm + 1) / 2;
            // The centre's extra counts join the search without being stored.
            long cum = 0;
            int b = 0;
            for (;; ++b) {
                const long in_bin = (long)coarse[b] + ((c >> 4) == b ? cwm : 0);
                if (cum + in_bin >= rank) break;
                cum += in_bin;
            }
            uint16_t* f = fine + b * 16;
            if (j - synced[b] > largeur) {
                std::memset(f, 0, 16 * sizeof(uint16_t));
                for (int cc = std::max(0, j - h); cc <= std::min(x - 1, j + h); ++cc) {
                    const uint16_t* add = fine_of(cc, b);
                    for (int t = 0; t < 16; ++t) f[t] = (uint16_t)(f[t] + add[t]);
                }
            } else {
                for (int jj = synced[b] + 1; jj <= j; ++jj) {
                    if (jj + h < x) {
                        const uint16_t* add = fine_of(jj + h, b);
                        for (int t = 0; t < 16; ++t) f[t] = (uint16_t)(f[t] + add[t]);
                    }
                    if (jj - h - 1 >= 0) {
                        const uint16_t* sub = fine_of(jj - h - 1, b);
                        for (int t = 0; t < 16; ++t) f[t] = (uint16_t)(f[t] - sub[t]);
                    }
                }
            }
            synced[b] = j;
            int k = b * 16;
            for (;; ++k) {
                const long at = (long)fine[k] + (k == c ? cwm : 0);
                if (cum + at >= rank) break;
                cum += at;
            }
            orow[j] = (unsigned char)k;
        }
    }
}

// From this window height on the column histograms are faster than the row
// walk, whose cost grows with the height.
const int COLUMN_HISTOGRAMS_FROM = 9;

// Rows per task of the row walk and the smallest tile side of the column
// histograms (a tile also reads its windows' margins).
const int ROWS_PER_TASK = 8;
const int TILE = 256;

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

    const size_t n = (size_t)x * y;
    const int slots = par::slots();
    kv_ptr<unsigned char> picture = kv_alloc<unsigned char>(n);
    if (!picture) return BAD_MEM;
    kv_ptr<unsigned char> image = kv_alloc<unsigned char>(n);
    if (!image) return BAD_MEM;
    // The column histograms count in 16 bits: windows of 65536 pixels or
    // more take the row walk.
    const bool by_columns = hauteur >= COLUMN_HISTOGRAMS_FROM && (long)largeur * hauteur < 65536;
    const int tile_w = std::max(TILE, 4 * (largeur / 2)), tile_h = std::max(TILE, 4 * (hauteur / 2));
    const size_t per_slot = by_columns ? (size_t)(std::min((int)x, tile_w + 2 * (largeur / 2))) * PER_COLUMN
                                       : (size_t)largeur * hauteur;
    kv_ptr<long> hists = kv_alloc<long>((size_t)slots * 256);
    if (!hists) return BAD_MEM;
    kv_ptr<unsigned char> tabs;
    kv_ptr<uint16_t> columns;
    if (by_columns) {
        columns = kv_alloc<uint16_t>((size_t)slots * per_slot);
        if (!columns) return BAD_MEM;
    } else {
        tabs = kv_alloc<unsigned char>((size_t)slots * per_slot);
        if (!tabs) return BAD_MEM;
    }

    const int strips = ((int)x + tile_w - 1) / tile_w, bands = ((int)y + tile_h - 1) / tile_h;
    for (int color = 0; color < nboctet; ++color) {
        filters::plane_in(srcimg, color, image.get());
        const unsigned char* in = image.get();
        unsigned char* out = picture.get();
        if (by_columns) {
            par::for_range(0, strips * bands, 1, [&](int t0, int t1) {
                uint16_t* work = columns.get() + (size_t)par::slot() * per_slot;
                for (int t = t0; t < t1; ++t) {
                    const int c0 = (t % strips) * tile_w, r0 = (t / strips) * tile_h;
                    median_columns(in, out, cwm, work, r0, std::min((int)y, r0 + tile_h), c0,
                                   std::min((int)x, c0 + tile_w));
                }
            });
        } else {
            par::for_range(0, (int)y, ROWS_PER_TASK, [&](int r0, int r1) {
                const Walk st{hists.get() + (size_t)par::slot() * 256, tabs.get() + (size_t)par::slot() * per_slot};
                for (int i = r0; i < r1; ++i) median_row(in, i, out + (size_t)i * x, cwm, st);
            });
        }
        filters::plane_out(out, desimg, color);
    }
    return NO_ERROR_CODE;
}
