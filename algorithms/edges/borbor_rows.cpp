// Edge-weighted row window sums of the engine. Walk, precision and the
// empty-window rule in borbor_rows.h.
#include "algorithms/edges/borbor_rows.h"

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
    }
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

// The side of each lane's term is chosen by masking the term's bits, as
// keep_if does: the term itself or +0.
template <int G>
struct SideLanes {
    Lanes4 L[G];
    const double* N2;
    const double* W2;
    float* const* n_dark;
    float* const* n_bright;
    float* const* d_dark;
    float* const* d_bright;
    int p0;
    struct Acc {
        __m128 na[G], nb[G], da[G], db[G];
    };
    __attribute__((target("avx2"))) static __m128 plus(__m128 acc, __m256d t) {
        return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(acc), t));
    }
    __attribute__((target("avx2"))) void step(Acc& a, int c, bool remove) const {
        for (int k = 0; k < G; ++k) {
            const __m128i i = L[k].i(c);
            const uint64_t q = L[k].giw(c);
            const unsigned x0 = q & 0xffff, x1 = (q >> 16) & 0xffff, x2 = (q >> 32) & 0xffff, x3 = q >> 48;
            __m256d tn = _mm256_setr_pd(N2[x0], N2[x1], N2[x2], N2[x3]);
            __m256d td = _mm256_setr_pd(W2[x0 >> 8], W2[x1 >> 8], W2[x2 >> 8], W2[x3 >> 8]);
            if (remove) {
                const __m256d negate = _mm256_set1_pd(-0.0);
                tn = _mm256_xor_pd(tn, negate);
                td = _mm256_xor_pd(td, negate);
            }
            const __m256d bright = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(i, L[k].e(c))));
            a.na[k] = plus(a.na[k], _mm256_andnot_pd(bright, tn));
            a.nb[k] = plus(a.nb[k], _mm256_and_pd(bright, tn));
            a.da[k] = plus(a.da[k], _mm256_andnot_pd(bright, td));
            a.db[k] = plus(a.db[k], _mm256_and_pd(bright, td));
        }
    }
    __attribute__((target("avx2"))) void add(Acc& a, int c) const { step(a, c, false); }
    __attribute__((target("avx2"))) void remove(Acc& a, int c) const { step(a, c, true); }
    __attribute__((target("avx2"))) void out(const Acc& a, int p) const {
        for (int k = 0; k < G; ++k) {
            store_lanes(n_dark + 4 * k, p - p0, a.na[k]);
            store_lanes(n_bright + 4 * k, p - p0, a.nb[k]);
            store_lanes(d_dark + 4 * k, p - p0, a.da[k]);
            store_lanes(d_bright + 4 * k, p - p0, a.db[k]);
        }
    }
    __attribute__((target("avx2"))) void empty(Acc& a) const {
        for (int k = 0; k < G; ++k) a.na[k] = a.nb[k] = a.da[k] = a.db[k] = _mm_setzero_ps();
    }
};

template <int G>
__attribute__((target("avx2"))) bool side_sums_avx2(const EdgeRow* rows, const EdgeWeights& w, int largeur, int dx,
                                                     int p0, int p1, SideState* state, float* const* n_dark,
                                                     float* const* n_bright, float* const* d_dark,
                                                     float* const* d_bright) {
    SideLanes<G> s;
    s.N2 = w.n2.get(), s.W2 = w.w2, s.p0 = p0;
    s.n_dark = n_dark, s.n_bright = n_bright, s.d_dark = d_dark, s.d_bright = d_bright;
    int lo, hi;
    piece_columns(largeur, dx, p0, p1, &lo, &hi);
    for (int k = 0; k < G; ++k)
        if (!s.L[k].init(rows + 4 * k, lo, hi, true)) return false;
    typename SideLanes<G>::Acc a;
    for (int k = 0; k < G; ++k) {
        const SideState* st = state + 4 * k;
        a.na[k] = _mm_setr_ps(st[0].n_dark, st[1].n_dark, st[2].n_dark, st[3].n_dark);
        a.nb[k] = _mm_setr_ps(st[0].n_bright, st[1].n_bright, st[2].n_bright, st[3].n_bright);
        a.da[k] = _mm_setr_ps(st[0].d_dark, st[1].d_dark, st[2].d_dark, st[3].d_dark);
        a.db[k] = _mm_setr_ps(st[0].d_bright, st[1].d_bright, st[2].d_bright, st[3].d_bright);
    }
    walk_avx2(largeur, dx, p0, p1, s, a);
    for (int k = 0; k < G; ++k) {
        alignas(16) float t[4][4];
        _mm_store_ps(t[0], a.na[k]);
        _mm_store_ps(t[1], a.nb[k]);
        _mm_store_ps(t[2], a.da[k]);
        _mm_store_ps(t[3], a.db[k]);
        for (int r = 0; r < 4; ++r) state[4 * k + r] = SideState{t[0][r], t[1][r], t[2][r], t[3][r]};
    }
    return true;
}

}  // namespace

void flou_n1_d1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab_n, float* tab_d, int dx) {
    MeanState s{0.0f, 0.0};
    mean_sums<1>(&row, w, largeur, dx, 0, dx, &s, &tab_n, &tab_d);
}

void flou_n1_d1_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, int dx, int p0, int p1,
                     MeanState* state, float* const* tab_n, float* const* tab_d) {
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
    const bool wide = simd::level() >= simd::SIMD_AVX2 && w.n2;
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
