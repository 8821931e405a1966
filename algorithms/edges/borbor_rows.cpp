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

// NR rows walked side by side; each row's sums see only its own steps.
template <int NR>
void mean_sums(const EdgeRow* rows, const EdgeWeights& w, int largeur, float* const* tab_n, float* const* tab_d,
               int dx) {
    const float* P = w.p1;
    const double* D = w.d1;
    float an[NR];
    double ad[NR];
    for (int r = 0; r < NR; ++r) {
        for (int i = 0; i < dx; ++i) tab_n[r][i] = tab_d[r][i] = 0.0f;
        an[r] = 0.0f, ad[r] = 0.0;
    }
    slide_window(
        largeur, dx,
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
            for (int r = 0; r < NR; ++r) tab_n[r][p] = an[r], tab_d[r][p] = (float)ad[r];
        },
        [&] {
            for (int r = 0; r < NR; ++r) an[r] = 0.0f, ad[r] = 0.0;
        });
}

// A pixel's term goes to the sums of its side; the sums of the other side
// take a 0 instead. Adding or removing 0 leaves a sum as it was (at most the
// sign of a zero changes, which no test or quotient downstream can see), so
// the side is chosen without a branch, which near edges would flip from
// column to column.
template <int NR>
void side_sums(const EdgeRow* rows, const EdgeWeights& w, int largeur, float* const* n_dark, float* const* n_bright,
               float* const* d_dark, float* const* d_bright, int dx) {
    const double* Q = w.q2;
    const double* W2 = w.w2;
    const double* N2 = w.n2.get();
    float na[NR], nb[NR], da[NR], db[NR];
    for (int r = 0; r < NR; ++r) {
        for (int i = 0; i < dx; ++i) n_dark[r][i] = n_bright[r][i] = d_dark[r][i] = d_bright[r][i] = 0.0f;
        na[r] = nb[r] = da[r] = db[r] = 0.0f;
    }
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
    slide_window(
        largeur, dx, [&](int c) { step(c, 1.0); }, [&](int c) { step(c, -1.0); },
        [&](int p) {
            for (int r = 0; r < NR; ++r) {
                n_dark[r][p] = na[r], n_bright[r][p] = nb[r];
                d_dark[r][p] = da[r], d_bright[r][p] = db[r];
            }
        },
        [&] {
            for (int r = 0; r < NR; ++r) na[r] = nb[r] = da[r] = db[r] = 0.0f;
        });
}

// Four rows in the four lanes of a vector, each lane the same chain of
// roundings as the scalar walk of its row: the float sums converted to
// double, the term added (or subtracted) in double, the result rounded to
// float; the double sum of flou_d1 added in double. The walk is
// slide_window's, written out here so that its steps compile for AVX2.
template <class S>
__attribute__((target("avx2"))) inline void walk_avx2(int largeur, int n, S& s) {
    const int h = largeur / 2;
    const int last_added = (n - 3 > largeur - 1) ? n - 3 : largeur - 1;
    for (int b = 0; b <= h; ++b) s.add(b);
    s.out(0);
    for (int b = h + 1; b < largeur; ++b) {
        s.add(b);
        s.out(b - h);
    }
    for (int a = largeur; a <= n - 3; ++a) {
        s.remove(a - largeur);
        s.add(a);
        s.out(a - h);
    }
    for (int b = n - 2; b <= n + h - 1; ++b) {
        const int leaving = b - largeur;
        if (leaving >= 0) {
            s.remove(leaving);
            if (leaving == last_added) s.empty();
        }
        s.out(b - h);
    }
}

// Gathers with an explicit zero source (the plain forms start from an
// undefined vector, which the compiler warns of).
__attribute__((target("avx2"))) inline __m256d gather4(const double* base, __m128i idx) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, idx, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}
__attribute__((target("avx2"))) inline __m128 gather4(const float* base, __m128i idx) {
    return _mm_mask_i32gather_ps(_mm_setzero_ps(), base, idx, _mm_castsi128_ps(_mm_set1_epi32(-1)), 4);
}

struct Lanes4 {
    const unsigned char *I[4], *G[4], *E[4];
    explicit Lanes4(const EdgeRow* rows) {
        for (int r = 0; r < 4; ++r) I[r] = rows[r].I, G[r] = rows[r].G, E[r] = rows[r].E;
    }
    __attribute__((target("avx2"))) __m128i i(int c) const { return _mm_setr_epi32(I[0][c], I[1][c], I[2][c], I[3][c]); }
    __attribute__((target("avx2"))) __m128i g(int c) const { return _mm_setr_epi32(G[0][c], G[1][c], G[2][c], G[3][c]); }
    __attribute__((target("avx2"))) __m128i e(int c) const { return _mm_setr_epi32(E[0][c], E[1][c], E[2][c], E[3][c]); }
};

__attribute__((target("avx2"))) inline void store_lanes(float* const* tab, int p, __m128 v) {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    for (int r = 0; r < 4; ++r) tab[r][p] = t[r];
}

struct MeanLanes {
    Lanes4 L;
    const float* P;
    const double* D;
    float* const* tab_n;
    float* const* tab_d;
    __m128 an;
    __m256d ad;
    __attribute__((target("avx2"))) void term(int c, __m256d* t, __m256d* d) const {
        const __m128i g = L.g(c);
        *t = _mm256_mul_pd(_mm256_cvtepi32_pd(L.i(c)), _mm256_cvtps_pd(gather4(P, g)));
        *d = gather4(D, g);
    }
    __attribute__((target("avx2"))) void add(int c) {
        __m256d t, d;
        term(c, &t, &d);
        an = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(an), t));
        ad = _mm256_add_pd(ad, d);
    }
    __attribute__((target("avx2"))) void remove(int c) {
        __m256d t, d;
        term(c, &t, &d);
        an = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(an), t));
        ad = _mm256_sub_pd(ad, d);
    }
    __attribute__((target("avx2"))) void out(int p) {
        store_lanes(tab_n, p, an);
        store_lanes(tab_d, p, _mm256_cvtpd_ps(ad));
    }
    __attribute__((target("avx2"))) void empty() {
        an = _mm_setzero_ps();
        ad = _mm256_setzero_pd();
    }
};

__attribute__((target("avx2"))) void mean_sums_avx2(const EdgeRow* rows, const EdgeWeights& w, int largeur,
                                                     float* const* tab_n, float* const* tab_d, int dx) {
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < dx; ++i) tab_n[r][i] = tab_d[r][i] = 0.0f;
    MeanLanes s{Lanes4(rows), w.p1, w.d1, tab_n, tab_d, _mm_setzero_ps(), _mm256_setzero_pd()};
    walk_avx2(largeur, dx, s);
}

// The side of each lane's term is chosen by masking the term's bits, as
// keep_if does: the term itself or +0.
struct SideLanes {
    Lanes4 L;
    const double* N2;
    const double* W2;
    float* const* n_dark;
    float* const* n_bright;
    float* const* d_dark;
    float* const* d_bright;
    __m128 na, nb, da, db;
    __attribute__((target("avx2"))) static __m128 plus(__m128 acc, __m256d t) {
        return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(acc), t));
    }
    __attribute__((target("avx2"))) void step(int c, bool remove) {
        const __m128i i = L.i(c), g = L.g(c);
        __m256d tn = gather4(N2, _mm_or_si128(_mm_slli_epi32(g, 8), i));
        __m256d td = gather4(W2, g);
        if (remove) {
            const __m256d negate = _mm256_set1_pd(-0.0);
            tn = _mm256_xor_pd(tn, negate);
            td = _mm256_xor_pd(td, negate);
        }
        const __m256d bright = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(i, L.e(c))));
        na = plus(na, _mm256_andnot_pd(bright, tn));
        nb = plus(nb, _mm256_and_pd(bright, tn));
        da = plus(da, _mm256_andnot_pd(bright, td));
        db = plus(db, _mm256_and_pd(bright, td));
    }
    __attribute__((target("avx2"))) void add(int c) { step(c, false); }
    __attribute__((target("avx2"))) void remove(int c) { step(c, true); }
    __attribute__((target("avx2"))) void out(int p) {
        store_lanes(n_dark, p, na);
        store_lanes(n_bright, p, nb);
        store_lanes(d_dark, p, da);
        store_lanes(d_bright, p, db);
    }
    __attribute__((target("avx2"))) void empty() { na = nb = da = db = _mm_setzero_ps(); }
};

__attribute__((target("avx2"))) void side_sums_avx2(const EdgeRow* rows, const EdgeWeights& w, int largeur,
                                                     float* const* n_dark, float* const* n_bright,
                                                     float* const* d_dark, float* const* d_bright, int dx) {
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < dx; ++i) n_dark[r][i] = n_bright[r][i] = d_dark[r][i] = d_bright[r][i] = 0.0f;
    const __m128 z = _mm_setzero_ps();
    SideLanes s{Lanes4(rows), w.n2.get(), w.w2, n_dark, n_bright, d_dark, d_bright, z, z, z, z};
    walk_avx2(largeur, dx, s);
}

}  // namespace

void flou_n1_d1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab_n, float* tab_d, int dx) {
    mean_sums<1>(&row, w, largeur, &tab_n, &tab_d, dx);
}

void flou_n1_d1_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, float* const* tab_n,
                     float* const* tab_d, int dx) {
    const bool wide = simd::level() >= simd::SIMD_AVX2;
    for (; count >= 4; count -= 4, rows += 4, tab_n += 4, tab_d += 4) {
        if (wide) {
            mean_sums_avx2(rows, w, largeur, tab_n, tab_d, dx);
        } else {
            mean_sums<4>(rows, w, largeur, tab_n, tab_d, dx);
        }
    }
    if (count >= 2) {
        mean_sums<2>(rows, w, largeur, tab_n, tab_d, dx);
        count -= 2, rows += 2, tab_n += 2, tab_d += 2;
    }
    if (count) mean_sums<1>(rows, w, largeur, tab_n, tab_d, dx);
}

void flou_n2_d2(const EdgeRow& row, const EdgeWeights& w, int largeur, float* n_dark, float* n_bright,
                float* d_dark, float* d_bright, int dx) {
    side_sums<1>(&row, w, largeur, &n_dark, &n_bright, &d_dark, &d_bright, dx);
}

void flou_n2_d2_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, float* const* n_dark,
                     float* const* n_bright, float* const* d_dark, float* const* d_bright, int dx) {
    const bool wide = simd::level() >= simd::SIMD_AVX2 && w.n2;
    for (; count >= 4; count -= 4, rows += 4, n_dark += 4, n_bright += 4, d_dark += 4, d_bright += 4) {
        if (wide) {
            side_sums_avx2(rows, w, largeur, n_dark, n_bright, d_dark, d_bright, dx);
        } else {
            side_sums<4>(rows, w, largeur, n_dark, n_bright, d_dark, d_bright, dx);
        }
    }
    if (count >= 2) {
        side_sums<2>(rows, w, largeur, n_dark, n_bright, d_dark, d_bright, dx);
        count -= 2, rows += 2, n_dark += 2, n_bright += 2, d_dark += 2, d_bright += 2;
    }
    if (count) side_sums<1>(rows, w, largeur, n_dark, n_bright, d_dark, d_bright, dx);
}

}  // namespace borbor_rows
