// Edge-weighted row window sums of the engine. Walk, precision and the
// empty-window rule in borbor_rows.h.
#include "algorithms/edges/borbor_rows.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

}  // namespace

void flou_n1_d1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab_n, float* tab_d, int dx) {
    mean_sums<1>(&row, w, largeur, &tab_n, &tab_d, dx);
}

void flou_n1_d1_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, float* const* tab_n,
                     float* const* tab_d, int dx) {
    for (; count >= 4; count -= 4, rows += 4, tab_n += 4, tab_d += 4) mean_sums<4>(rows, w, largeur, tab_n, tab_d, dx);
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
    for (; count >= 4; count -= 4, rows += 4, n_dark += 4, n_bright += 4, d_dark += 4, d_bright += 4)
        side_sums<4>(rows, w, largeur, n_dark, n_bright, d_dark, d_bright, dx);
    if (count >= 2) {
        side_sums<2>(rows, w, largeur, n_dark, n_bright, d_dark, d_bright, dx);
        count -= 2, rows += 2, n_dark += 2, n_bright += 2, d_dark += 2, d_bright += 2;
    }
    if (count) side_sums<1>(rows, w, largeur, n_dark, n_bright, d_dark, d_bright, dx);
}

}  // namespace borbor_rows
