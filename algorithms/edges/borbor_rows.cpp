// Edge-weighted row window sums of the engine. Walk, precision and the
// empty-window rule in borbor_rows.h.
#include "algorithms/edges/borbor_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "platform/par/simd.h"

namespace borbor_rows {

void edge_weights(EdgeWeights* w, float expo, float delta_puissance) {
    for (int g = 0; g < 256; ++g) {
        const double pe = std::pow((double)g, (double)expo);
        const double pd = std::pow((double)g, (double)delta_puissance);
        w->p1[g] = (float)pe;
        w->d1[g] = pe;
        w->q2[g] = pd + 1.0;
        w->w2[g] = 1.0 / (pd + 1.0);
        w->qw[g][0] = w->q2[g];
        w->qw[g][1] = w->w2[g];
    }
    w->whole_mean = true;
    for (int g = 0; g < 256; ++g) w->whole_mean = w->whole_mean && w->p1[g] == (float)g && w->d1[g] == (double)g;
    w->n2 = kv_alloc<double>(65536);
    if (w->n2)
        for (int g = 0; g < 256; ++g)
            for (int i = 0; i < 256; ++i) w->n2[(size_t)g * 256 + i] = (double)i / w->q2[g];
}

namespace {

// v when c holds, else +0, by masking the bits: no branch, and a NaN never
// reaches the other side's sums.
inline double keep_if(bool c, double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    b &= 0 - (uint64_t)c;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The whole walk where the row is too short to be walked in pieces, else the
// piece p0 .. p1 - 1.
template <class Add, class Remove, class Out, class Empty>
inline void walk(int largeur, int n, int p0, int p1, Add add, Remove remove, Out out, Empty empty) {
    if (n < largeur + 2) {
        slide_window(largeur, n, add, remove, out, empty);
    } else {
        walk_range(largeur, n, p0, p1, add, remove, out, empty);
    }
}

// NR rows walked side by side; each row's sums see only its own steps.
template <int NR>
void mean_sums(const EdgeRow* rows, const EdgeWeights& w, int largeur, int dx, int p0, int p1, MeanState* state,
               float* const* tab_n, float* const* tab_d) {
    const float* P = w.p1;
    const double* D = w.d1;
    float an[NR];
    double ad[NR];
    for (int r = 0; r < NR; ++r) an[r] = state[r].n, ad[r] = state[r].d;
    walk(
        largeur, dx, p0, p1,
        [&](int c) {
            for (int r = 0; r < NR; ++r) {
                const unsigned g = rows[r].G[c];
                an[r] = (float)((double)an[r] + (double)rows[r].I[c] * (double)P[g]);
                ad[r] += D[g];
            }
        },
        [&](int c) {
            for (int r = 0; r < NR; ++r) {
                const unsigned g = rows[r].G[c];
                an[r] = (float)((double)an[r] - (double)rows[r].I[c] * (double)P[g]);
                ad[r] -= D[g];
            }
        },
        [&](int p) {
            for (int r = 0; r < NR; ++r) tab_n[r][p - p0] = an[r], tab_d[r][p - p0] = (float)ad[r];
        },
        [&] {
            for (int r = 0; r < NR; ++r) an[r] = 0.0f, ad[r] = 0.0;
        });
    for (int r = 0; r < NR; ++r) state[r] = MeanState{an[r], ad[r]};
}

// A pixel's term goes to the sums of its side; the sums of the other side
// take a 0 instead. Adding or removing 0 leaves a sum as it was (at most the
// sign of a zero changes, which no test or quotient downstream can see), so
// the side is chosen without a branch, which near edges would flip from
// column to column.
template <int NR>
void side_sums(const EdgeRow* rows, const EdgeWeights& w, int largeur, int dx, int p0, int p1, SideState* state,
               float* const* n_dark, float* const* n_bright, float* const* d_dark, float* const* d_bright) {
    const double* Q = w.q2;
    const double* W2 = w.w2;
    const double* N2 = w.n2.get();
    float na[NR], nb[NR], da[NR], db[NR];
    for (int r = 0; r < NR; ++r)
        na[r] = state[r].n_dark, nb[r] = state[r].n_bright, da[r] = state[r].d_dark, db[r] = state[r].d_bright;
    auto step = [&](int c, double sign) {
        for (int r = 0; r < NR; ++r) {
            const unsigned i = rows[r].I[c], g = rows[r].G[c];
            const double tn = sign * (N2 ? N2[g << 8 | i] : (double)i / Q[g]);
            const double td = sign * W2[g];
            const bool dark = i <= rows[r].E[c];
            na[r] = (float)((double)na[r] + keep_if(dark, tn));
            nb[r] = (float)((double)nb[r] + keep_if(!dark, tn));
            da[r] = (float)((double)da[r] + keep_if(dark, td));
            db[r] = (float)((double)db[r] + keep_if(!dark, td));
        }
    };
    walk(
        largeur, dx, p0, p1, [&](int c) { step(c, 1.0); }, [&](int c) { step(c, -1.0); },
        [&](int p) {
            for (int r = 0; r < NR; ++r) {
                n_dark[r][p - p0] = na[r], n_bright[r][p - p0] = nb[r];
                d_dark[r][p - p0] = da[r], d_bright[r][p - p0] = db[r];
            }
        },
        [&] {
            for (int r = 0; r < NR; ++r) na[r] = nb[r] = da[r] = db[r] = 0.0f;
        });
    for (int r = 0; r < NR; ++r) state[r] = SideState{na[r], nb[r], da[r], db[r]};
}

// Four rows in the four lanes of a vector, each lane the same chain of
// roundings as the scalar walk of its row: the float sums converted to
// double, the term added (or subtracted) in double, the result rounded to
// float; the double sum of flou_d1 added in double. The walk is walk()'s,
// written out here so that its steps compile for AVX2.
//
// The running sums live in a local of their own (`a`, copied in and out):
// the stores of the outputs could alias anything reachable through the
// walker, so sums kept there would go through memory at every step, in the
// middle of the chain.
template <class S>
__attribute__((target("avx2"))) inline void walk_avx2(int largeur, int n, int p0, int p1, S& s,
                                                      typename S::Acc& io) {
    typename S::Acc a = io;
    const int h = largeur / 2;
    if (n < largeur + 2) {
        const int last_added = (n - 3 > largeur - 1) ? n - 3 : largeur - 1;
        for (int b = 0; b <= h; ++b) s.add(a, b);
        s.out(a, 0);
        for (int b = h + 1; b < largeur; ++b) {
            s.add(a, b);
            s.out(a, b - h);
        }
        for (int b = n - 2; b <= n + h - 1; ++b) {
            const int leaving = b - largeur;
            if (leaving >= 0) {
                s.remove(a, leaving);
                if (leaving == last_added) s.empty(a);
            }
            s.out(a, b - h);
        }
        io = a;
        return;
    }
    int p = p0;
    if (p == 0 && p < p1) {
        for (int b = 0; b <= h; ++b) s.add(a, b);
        s.out(a, p++);
    }
    for (; p < p1 && p <= h; ++p) {
        s.add(a, p + h);
        s.out(a, p);
    }
    for (const int e = p1 < n - 2 - h ? p1 : n - 2 - h; p < e; ++p) {
        s.remove(a, p - h - 1);
        s.add(a, p + h);
        s.out(a, p);
    }
    for (; p < p1; ++p) {
        s.remove(a, p - h - 1);
        if (p - h - 1 == n - 3) s.empty(a);
        s.out(a, p);
    }
    io = a;
}

// The bytes of the four rows side by side: column c of rows 0..3 as the four
// bytes of word c - lo, so that one load gives a column's four lanes. Only
// the columns lo .. hi - 1 a piece of the walk reads are laid out; a piece
// of the usual size fits the struct's own words.
struct Lanes4 {
    enum { LOCAL = 512 };
    uint32_t local[2 * LOCAL];
    uint64_t local_gi[LOCAL];
    kv_ptr<uint32_t> words;
    kv_ptr<uint64_t> gi_words;
    const uint32_t *I = nullptr, *G = nullptr, *E = nullptr;
    // With E (the side sums): instead of G, the table index G << 8 | I of
    // each lane, the four of a column as the 16-bit quarters of one word.
    const uint64_t* GI = nullptr;
    int lo = 0;
    __attribute__((target("avx2"))) bool init(const EdgeRow* rows, int c_lo, int c_hi, bool with_e) {
        const int n = c_hi - c_lo;
        uint32_t* base = local;
        uint64_t* gi = local_gi;
        if (n > LOCAL) {
            words = kv_alloc<uint32_t>((size_t)2 * (size_t)n);
            if (!words) return false;
            base = words.get();
            if (with_e) {
                gi_words = kv_alloc<uint64_t>((size_t)n);
                if (!gi_words) return false;
                gi = gi_words.get();
            }
        }
        lo = c_lo;
        uint32_t* out[2] = {base, base + n};
        for (int k = 0; k < 2; ++k) {
            const unsigned char* r[4];
            for (int j = 0; j < 4; ++j) r[j] = (k == 0 ? rows[j].I : with_e ? rows[j].E : rows[j].G) + c_lo;
            int c = 0;
            for (; c + 16 <= n; c += 16) {
                const __m128i a = _mm_loadu_si128((const __m128i*)(r[0] + c)), b = _mm_loadu_si128((const __m128i*)(r[1] + c));
                const __m128i e = _mm_loadu_si128((const __m128i*)(r[2] + c)), f = _mm_loadu_si128((const __m128i*)(r[3] + c));
                const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
                const __m128i ef0 = _mm_unpacklo_epi8(e, f), ef1 = _mm_unpackhi_epi8(e, f);
                _mm_storeu_si128((__m128i*)(out[k] + c), _mm_unpacklo_epi16(ab0, ef0));
                _mm_storeu_si128((__m128i*)(out[k] + c + 4), _mm_unpackhi_epi16(ab0, ef0));
                _mm_storeu_si128((__m128i*)(out[k] + c + 8), _mm_unpacklo_epi16(ab1, ef1));
                _mm_storeu_si128((__m128i*)(out[k] + c + 12), _mm_unpackhi_epi16(ab1, ef1));
            }
            for (; c < n; ++c)
                out[k][c] = (uint32_t)r[0][c] | (uint32_t)r[1][c] << 8 | (uint32_t)r[2][c] << 16 | (uint32_t)r[3][c] << 24;
        }
        I = out[0];
        if (!with_e) {
            G = out[1];
            return true;
        }
        E = out[1];
        const unsigned char *ri[4], *rg[4];
        for (int j = 0; j < 4; ++j) ri[j] = rows[j].I + c_lo, rg[j] = rows[j].G + c_lo;
        int c = 0;
        for (; c + 8 <= n; c += 8) {
            __m128i x[4];
            for (int j = 0; j < 4; ++j)
                x[j] = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(ri[j] + c)),
                                         _mm_loadl_epi64((const __m128i*)(rg[j] + c)));
            const __m128i lo01 = _mm_unpacklo_epi16(x[0], x[1]), lo23 = _mm_unpacklo_epi16(x[2], x[3]);
            const __m128i hi01 = _mm_unpackhi_epi16(x[0], x[1]), hi23 = _mm_unpackhi_epi16(x[2], x[3]);
            _mm_storeu_si128((__m128i*)(gi + c), _mm_unpacklo_epi32(lo01, lo23));
            _mm_storeu_si128((__m128i*)(gi + c + 2), _mm_unpackhi_epi32(lo01, lo23));
            _mm_storeu_si128((__m128i*)(gi + c + 4), _mm_unpacklo_epi32(hi01, hi23));
            _mm_storeu_si128((__m128i*)(gi + c + 6), _mm_unpackhi_epi32(hi01, hi23));
        }
        for (; c < n; ++c) {
            uint64_t w = 0;
            for (int j = 0; j < 4; ++j) w |= (uint64_t)(rg[j][c] << 8 | ri[j][c]) << (16 * j);
            gi[c] = w;
        }
        GI = gi;
        return true;
    }
    __attribute__((target("avx2"))) static __m128i lanes(uint32_t w) { return _mm_cvtepu8_epi32(_mm_cvtsi32_si128((int)w)); }
    uint32_t gw(int c) const { return G[c - lo]; }
    uint64_t giw(int c) const { return GI[c - lo]; }
    __attribute__((target("avx2"))) __m128i i(int c) const { return lanes(I[c - lo]); }
    __attribute__((target("avx2"))) __m128i e(int c) const { return lanes(E[c - lo]); }
};

// The columns a piece of the walk reads: the whole row for the whole walk,
// else from the column leaving at p0 to the one entering at p1 - 1.
void piece_columns(int largeur, int n, int p0, int p1, int* lo, int* hi) {
    const int h = largeur / 2;
    const bool whole = n < largeur + 2;
    *lo = whole || p0 - h - 1 < 0 ? 0 : p0 - h - 1;
    *hi = whole || p1 + h > n ? n : p1 + h;
}

__attribute__((target("avx2"))) inline void store_lanes(float* const* tab, int p, __m128 v) {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    for (int r = 0; r < 4; ++r) tab[r][p] = t[r];
}

// G groups of four rows walk side by side: the chains of the groups are
// independent, so the processor overlaps their latencies (two groups pay
// for the mean sums; the side sums, with four chains a group, do best with
// one). The table entries are loaded one by one: on the processors we
// measured that beats a gather.
template <int G>
struct MeanLanes {
    Lanes4 L[G];
    const float* P;
    const double* D;
    float* const* tab_n;
    float* const* tab_d;
    int p0;
    struct Acc {
        __m128 an[G];
        __m256d ad[G];
    };
    __attribute__((target("avx2"))) void step(Acc& a, int c, bool remove) const {
        for (int k = 0; k < G; ++k) {
            const uint32_t gw = L[k].gw(c);
            const unsigned g0 = gw & 255, g1 = (gw >> 8) & 255, g2 = (gw >> 16) & 255, g3 = gw >> 24;
            const __m256d t = _mm256_mul_pd(_mm256_cvtepi32_pd(L[k].i(c)),
                                            _mm256_setr_pd(P[g0], P[g1], P[g2], P[g3]));
            const __m256d d = _mm256_setr_pd(D[g0], D[g1], D[g2], D[g3]);
            const __m256d x = _mm256_cvtps_pd(a.an[k]);
            a.an[k] = _mm256_cvtpd_ps(remove ? _mm256_sub_pd(x, t) : _mm256_add_pd(x, t));
            a.ad[k] = remove ? _mm256_sub_pd(a.ad[k], d) : _mm256_add_pd(a.ad[k], d);
        }
    }
    __attribute__((target("avx2"))) void add(Acc& a, int c) const { step(a, c, false); }
    __attribute__((target("avx2"))) void remove(Acc& a, int c) const { step(a, c, true); }
    __attribute__((target("avx2"))) void out(const Acc& a, int p) const {
        for (int k = 0; k < G; ++k) {
            store_lanes(tab_n + 4 * k, p - p0, a.an[k]);
            store_lanes(tab_d + 4 * k, p - p0, _mm256_cvtpd_ps(a.ad[k]));
        }
    }
    __attribute__((target("avx2"))) void empty(Acc& a) const {
        for (int k = 0; k < G; ++k) a.an[k] = _mm_setzero_ps(), a.ad[k] = _mm256_setzero_pd();
    }
};

// Every output column is written by the walk, so the outputs are not
// cleared first. false without memory for the side-by-side bytes.
template <int G>
__attribute__((target("avx2"))) bool mean_sums_avx2(const EdgeRow* rows, const EdgeWeights& w, int largeur, int dx,
                                                     int p0, int p1, MeanState* state, float* const* tab_n,
                                                     float* const* tab_d) {
    MeanLanes<G> s;
    s.P = w.p1, s.D = w.d1, s.tab_n = tab_n, s.tab_d = tab_d, s.p0 = p0;
    int lo, hi;
    piece_columns(largeur, dx, p0, p1, &lo, &hi);
    for (int k = 0; k < G; ++k)
        if (!s.L[k].init(rows + 4 * k, lo, hi, false)) return false;
    typename MeanLanes<G>::Acc a;
    for (int k = 0; k < G; ++k) {
        const MeanState* st = state + 4 * k;
        a.an[k] = _mm_setr_ps(st[0].n, st[1].n, st[2].n, st[3].n);
        a.ad[k] = _mm256_setr_pd(st[0].d, st[1].d, st[2].d, st[3].d);
    }
    walk_avx2(largeur, dx, p0, p1, s, a);
    for (int k = 0; k < G; ++k) {
        alignas(16) float n[4];
        alignas(32) double d[4];
        _mm_store_ps(n, a.an[k]);
        _mm256_store_pd(d, a.ad[k]);
        for (int r = 0; r < 4; ++r) state[4 * k + r] = MeanState{n[r], d[r]};
    }
    return true;
}

// The side sums' terms of a column (dark n, bright n, dark d, bright d, four
// row lanes each) are made once, when the column enters the window, and read
// again when it leaves. The term of the other side is +0, by masking, as
// keep_if does. A column taken away is subtracted, where the scalar walk
// adds the negated term: the same result, except that a sum at -0 taking
// away a +0 stays -0 rather than becoming +0, which no test or quotient
// downstream can tell apart.
//
// The divisor and weight of a G are one 16-byte pair (EdgeWeights::qw), so
// that a lane needs one load for both; I / q2[G] is divided here, the very
// quotient of the n2 table, without reading that half-megabyte table at
// random (which cost more than the division).
// Terms of column c for the four row lanes of L: dark n, bright n, dark d,
// bright d.
__attribute__((target("avx2"))) inline void side_terms(const double (*qw)[2], const Lanes4& L, int c, __m256d* t) {
    const __m128i i = L.i(c);
    const uint64_t q = L.giw(c);
    const unsigned g0 = (q >> 8) & 255, g1 = (q >> 24) & 255, g2 = (q >> 40) & 255, g3 = (unsigned)(q >> 56);
    const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(qw[g0])), _mm_load_pd(qw[g2]), 1);
    const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(qw[g1])), _mm_load_pd(qw[g3]), 1);
    const __m256d tn = _mm256_div_pd(_mm256_cvtepi32_pd(i), _mm256_unpacklo_pd(a, b));
    const __m256d td = _mm256_unpackhi_pd(a, b);
    const __m256d bright = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(i, L.e(c))));
    t[0] = _mm256_andnot_pd(bright, tn);
    t[1] = _mm256_and_pd(bright, tn);
    t[2] = _mm256_andnot_pd(bright, td);
    t[3] = _mm256_and_pd(bright, td);
}

// The terms of a column are made when it enters the window and kept in a
// ring until it leaves, largeur + 1 outputs later; a ring that would not fit
// RING columns (very wide windows) is not kept and the leaving column's terms
// are made again. Outputs go through a small buffer of four, written out as
// four consecutive floats per row and sum.
template <int G>
struct SideLanes {
    enum { RING = 256 };
    Lanes4 L[G];
    const double (*qw)[2];
    __m256d* ring;  // column c, group k, sum s at ring[((c & mask) * G + k) * 4 + s]
    int mask;       // -1 without a ring
    float* const* tabs[4];  // n_dark, n_bright, d_dark, d_bright
    int p0;
    bool direct;  // the short walk goes back over outputs: each is stored at once
    __m128 buf[4][G][4];  // outputs j .. j + 3, j a multiple of 4 from p0
    struct Acc {
        __m128 s[G][4];
    };
    __attribute__((target("avx2"))) void make(int c, __m256d* t) const {
        for (int k = 0; k < G; ++k) side_terms(qw, L[k], c, t + 4 * k);
    }
    __attribute__((target("avx2"))) void keep(int c) const {
        make(c, ring + (size_t)(c & mask) * G * 4);
    }
    __attribute__((target("avx2"))) void add(Acc& a, int c) const {
        __m256d local[4 * G];
        __m256d* t = mask >= 0 ? ring + (size_t)(c & mask) * G * 4 : local;
        make(c, t);
        for (int k = 0; k < G; ++k)
            for (int q = 0; q < 4; ++q)
                a.s[k][q] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(a.s[k][q]), t[4 * k + q]));
    }
    __attribute__((target("avx2"))) void remove(Acc& a, int c) const {
        __m256d local[4 * G];
        const __m256d* t = local;
        if (mask >= 0) {
            t = ring + (size_t)(c & mask) * G * 4;
        } else {
            make(c, local);
        }
        for (int k = 0; k < G; ++k)
            for (int q = 0; q < 4; ++q)
                a.s[k][q] = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(a.s[k][q]), t[4 * k + q]));
    }
    __attribute__((target("avx2"))) void out(const Acc& a, int p) {
        const int j = p - p0;
        if (direct) {
            for (int k = 0; k < G; ++k)
                for (int q = 0; q < 4; ++q) store_lanes(tabs[q] + 4 * k, j, a.s[k][q]);
            return;
        }
        for (int k = 0; k < G; ++k)
            for (int q = 0; q < 4; ++q) buf[j & 3][k][q] = a.s[k][q];
        if ((j & 3) != 3) return;
        for (int k = 0; k < G; ++k)
            for (int q = 0; q < 4; ++q) {
                __m128 r0 = buf[0][k][q], r1 = buf[1][k][q], r2 = buf[2][k][q], r3 = buf[3][k][q];
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                float* const* tab = tabs[q] + 4 * k;
                _mm_storeu_ps(tab[0] + j - 3, r0);
                _mm_storeu_ps(tab[1] + j - 3, r1);
                _mm_storeu_ps(tab[2] + j - 3, r2);
                _mm_storeu_ps(tab[3] + j - 3, r3);
            }
    }
    // The outputs after the last multiple of four, n in all.
    __attribute__((target("avx2"))) void finish(int n) const {
        if (direct) return;
        for (int j = n & ~3; j < n; ++j)
            for (int k = 0; k < G; ++k)
                for (int q = 0; q < 4; ++q) store_lanes(tabs[q] + 4 * k, j, buf[j & 3][k][q]);
    }
    __attribute__((target("avx2"))) void empty(Acc& a) const {
        for (int k = 0; k < G; ++k)
            for (int q = 0; q < 4; ++q) a.s[k][q] = _mm_setzero_ps();
    }
};

template <int G>
__attribute__((target("avx2"))) bool side_sums_avx2(const EdgeRow* rows, const EdgeWeights& w, int largeur, int dx,
                                                     int p0, int p1, SideState* state, float* const* n_dark,
                                                     float* const* n_bright, float* const* d_dark,
                                                     float* const* d_bright) {
    int lo, hi;
    piece_columns(largeur, dx, p0, p1, &lo, &hi);
    SideLanes<G> s;
    for (int k = 0; k < G; ++k)
        if (!s.L[k].init(rows + 4 * k, lo, hi, true)) return false;
    int size = 1;
    while (size < largeur + 1) size *= 2;
    alignas(32) __m256d ring[SideLanes<G>::RING * 4 * G];
    s.qw = w.qw, s.ring = ring, s.mask = size <= SideLanes<G>::RING ? size - 1 : -1, s.p0 = p0;
    s.direct = dx < largeur + 2;
    s.tabs[0] = n_dark, s.tabs[1] = n_bright, s.tabs[2] = d_dark, s.tabs[3] = d_bright;
    // The columns in the window when the piece starts leave during it.
    if (s.mask >= 0 && !s.direct)
        for (int c = lo; c < p0 + largeur / 2 && c < hi; ++c) s.keep(c);
    typename SideLanes<G>::Acc a;
    for (int k = 0; k < G; ++k) {
        const SideState* st = state + 4 * k;
        a.s[k][0] = _mm_setr_ps(st[0].n_dark, st[1].n_dark, st[2].n_dark, st[3].n_dark);
        a.s[k][1] = _mm_setr_ps(st[0].n_bright, st[1].n_bright, st[2].n_bright, st[3].n_bright);
        a.s[k][2] = _mm_setr_ps(st[0].d_dark, st[1].d_dark, st[2].d_dark, st[3].d_dark);
        a.s[k][3] = _mm_setr_ps(st[0].d_bright, st[1].d_bright, st[2].d_bright, st[3].d_bright);
    }
    walk_avx2(largeur, dx, p0, p1, s, a);
    s.finish(p1 - p0);
    for (int k = 0; k < G; ++k) {
        alignas(16) float t[4][4];
        for (int q = 0; q < 4; ++q) _mm_store_ps(t[q], a.s[k][q]);
        for (int r = 0; r < 4; ++r) state[4 * k + r] = SideState{t[0][r], t[1][r], t[2][r], t[3][r]};
    }
    return true;
}

// The local-mean row sums where they are exact (whole_mean, largeur <=
// WHOLE_MEAN_WIDTH, dx >= largeur + 2): each output is the plain sum of
// I * G and of G over its window, columns max(0, p - h) .. min(p + h, dx - 3),
// so it is the difference of two prefix sums of the terms, the terms of
// columns past dx - 3 taken as 0. The prefix sums may wrap in 32 bits; their
// differences, below 2^24, do not.
struct WholeScratch {
    enum { LOCAL = 1024 };
    uint32_t local[2 * (LOCAL + 8)];
    kv_ptr<uint32_t> big;
    uint32_t* get(int m) {
        if (m <= LOCAL) return local;
        if (!big) big = kv_alloc<uint32_t>(2 * ((size_t)m + 8));
        return big.get();
    }
};

__attribute__((target("avx2"))) inline __m256i prefix8(__m256i x, __m256i carry) {
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    // The low half's total into every element of the high half.
    const __m256i low_total = _mm256_permute2x128_si256(_mm256_shuffle_epi32(x, 0xff), x, 0x08);
    return _mm256_add_epi32(_mm256_add_epi32(x, low_total), carry);
}

// Prefixes k + 1 for k = k0 .. (returned) - 1 of the terms of columns
// b + k, eight at a time, from the prefix k0 already in place.
__attribute__((target("avx2"))) int whole_prefix_avx2(const EdgeRow& row, int b, int k0, int k1, uint32_t* Tn,
                                                      uint32_t* Td) {
    int k = k0;
    __m256i cn = _mm256_set1_epi32((int)Tn[k0]), cd = _mm256_set1_epi32((int)Td[k0]);
    const __m256i last = _mm256_set1_epi32(7);
    for (; k + 8 <= k1; k += 8) {
        const __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(row.G + b + k)));
        const __m256i i = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(row.I + b + k)));
        const __m256i pn = prefix8(_mm256_madd_epi16(i, g), cn);
        const __m256i pd = prefix8(g, cd);
        _mm256_storeu_si256((__m256i*)(Tn + k + 1), pn);
        _mm256_storeu_si256((__m256i*)(Td + k + 1), pd);
        cn = _mm256_permutevar8x32_epi32(pn, last);
        cd = _mm256_permutevar8x32_epi32(pd, last);
    }
    return k;
}

// Outputs j = 0 .. (returned) - 1, eight at a time.
__attribute__((target("avx2"))) int whole_window_avx2(const uint32_t* Tn, const uint32_t* Td, int span, int n,
                                                      float* tab_n, float* tab_d) {
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i wn = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i*)(Tn + j + span)),
                                            _mm256_loadu_si256((const __m256i*)(Tn + j)));
        const __m256i wd = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i*)(Td + j + span)),
                                            _mm256_loadu_si256((const __m256i*)(Td + j)));
        _mm256_storeu_ps(tab_n + j, _mm256_cvtepi32_ps(wn));
        _mm256_storeu_ps(tab_d + j, _mm256_cvtepi32_ps(wd));
    }
    return j;
}

bool whole_mean_row(const EdgeRow& row, int largeur, int dx, int p0, int p1, float* tab_n, float* tab_d,
                    WholeScratch* scratch) {
    const bool wide = simd::level() >= simd::SIMD_AVX2;
    const int h = largeur / 2;
    // Prefix k + 1 holds the terms of columns b .. b + k; outputs p0 .. p1 - 1
    // need columns b = p0 - h .. p1 - 1 + h.
    const int b = p0 - h, m = p1 - p0 + 2 * h;
    uint32_t* Tn = scratch->get(m);
    if (!Tn) return false;
    uint32_t* Td = Tn + m + 8;
    // Columns b + k with terms: 0 <= b + k <= dx - 3.
    const int k_lo = std::max(0, -b), k_hi = std::max(k_lo, std::min(m, dx - 2 - b));
    for (int k = 0; k <= k_lo; ++k) Tn[k] = 0, Td[k] = 0;
    int k = wide ? whole_prefix_avx2(row, b, k_lo, k_hi, Tn, Td) : k_lo;
    uint32_t sn = Tn[k], sd = Td[k];
    for (; k < k_hi; ++k) {
        const unsigned g = row.G[b + k];
        sn += (uint32_t)row.I[b + k] * g, sd += g;
        Tn[k + 1] = sn, Td[k + 1] = sd;
    }
    for (; k < m; ++k) Tn[k + 1] = sn, Td[k + 1] = sd;
    const int n = p1 - p0, span = 2 * h + 1;
    for (int j = wide ? whole_window_avx2(Tn, Td, span, n, tab_n, tab_d) : 0; j < n; ++j) {
        tab_n[j] = (float)(int32_t)(Tn[j + span] - Tn[j]);
        tab_d[j] = (float)(int32_t)(Td[j + span] - Td[j]);
    }
    return true;
}

}  // namespace

bool whole_mean_sums(const EdgeWeights& w, int largeur, int dx) {
    return w.whole_mean && largeur <= WHOLE_MEAN_WIDTH && dx >= largeur + 2;
}

bool flou_n1_d1_whole(const EdgeRow& row, int largeur, int dx, int p0, int p1, float* tab_n, float* tab_d) {
    WholeScratch scratch;
    return whole_mean_row(row, largeur, dx, p0, p1, tab_n, tab_d, &scratch);
}

void flou_n1_d1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab_n, float* tab_d, int dx) {
    MeanState s{0.0f, 0.0};
    mean_sums<1>(&row, w, largeur, dx, 0, dx, &s, &tab_n, &tab_d);
}

void flou_n1_d1_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, int dx, int p0, int p1,
                     MeanState* state, float* const* tab_n, float* const* tab_d) {
    if (whole_mean_sums(w, largeur, dx)) {
        // The state left is the window sum at p1 - 1, which is what the
        // running walk holds there.
        WholeScratch scratch;
        int k = 0;
        for (; k < count; ++k) {
            if (!whole_mean_row(rows[k], largeur, dx, p0, p1, tab_n[k], tab_d[k], &scratch)) break;
            if (p1 > p0) state[k] = MeanState{tab_n[k][p1 - p0 - 1], (double)tab_d[k][p1 - p0 - 1]};
        }
        count -= k, rows += k, state += k, tab_n += k, tab_d += k;
    }
    const bool wide = simd::level() >= simd::SIMD_AVX2;
    for (; wide && count >= 8; count -= 8, rows += 8, state += 8, tab_n += 8, tab_d += 8)
        if (!mean_sums_avx2<2>(rows, w, largeur, dx, p0, p1, state, tab_n, tab_d)) {
            mean_sums<4>(rows, w, largeur, dx, p0, p1, state, tab_n, tab_d);
            mean_sums<4>(rows + 4, w, largeur, dx, p0, p1, state + 4, tab_n + 4, tab_d + 4);
        }
    // One group of four runs faster in scalar chains.
    for (; count >= 4; count -= 4, rows += 4, state += 4, tab_n += 4, tab_d += 4)
        mean_sums<4>(rows, w, largeur, dx, p0, p1, state, tab_n, tab_d);
    if (count >= 2) {
        mean_sums<2>(rows, w, largeur, dx, p0, p1, state, tab_n, tab_d);
        count -= 2, rows += 2, state += 2, tab_n += 2, tab_d += 2;
    }
    if (count) mean_sums<1>(rows, w, largeur, dx, p0, p1, state, tab_n, tab_d);
}

void flou_n2_d2(const EdgeRow& row, const EdgeWeights& w, int largeur, float* n_dark, float* n_bright,
                float* d_dark, float* d_bright, int dx) {
    SideState s{0.0f, 0.0f, 0.0f, 0.0f};
    side_sums<1>(&row, w, largeur, dx, 0, dx, &s, &n_dark, &n_bright, &d_dark, &d_bright);
}

void flou_n2_d2_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, int dx, int p0, int p1,
                     SideState* state, float* const* n_dark, float* const* n_bright, float* const* d_dark,
                     float* const* d_bright) {
    const bool wide = simd::level() >= simd::SIMD_AVX2;
    for (; wide && count >= 8; count -= 8, rows += 8, state += 8, n_dark += 8, n_bright += 8, d_dark += 8, d_bright += 8)
        if (!side_sums_avx2<2>(rows, w, largeur, dx, p0, p1, state, n_dark, n_bright, d_dark, d_bright))
            for (int k = 0; k < 8; k += 4)
                side_sums<4>(rows + k, w, largeur, dx, p0, p1, state + k, n_dark + k, n_bright + k, d_dark + k,
                             d_bright + k);
    for (; count >= 4; count -= 4, rows += 4, state += 4, n_dark += 4, n_bright += 4, d_dark += 4, d_bright += 4) {
        if (!wide || !side_sums_avx2<1>(rows, w, largeur, dx, p0, p1, state, n_dark, n_bright, d_dark, d_bright))
            side_sums<4>(rows, w, largeur, dx, p0, p1, state, n_dark, n_bright, d_dark, d_bright);
    }
    if (count >= 2) {
        side_sums<2>(rows, w, largeur, dx, p0, p1, state, n_dark, n_bright, d_dark, d_bright);
        count -= 2, rows += 2, state += 2, n_dark += 2, n_bright += 2, d_dark += 2, d_bright += 2;
    }
    if (count) side_sums<1>(rows, w, largeur, dx, p0, p1, state, n_dark, n_bright, d_dark, d_bright);
}

}  // namespace borbor_rows
