// Edge-weighted row window sums of the engine. Walk, precision and the
// empty-window rule in borbor_rows.h.
#include "algorithms/edges/borbor_rows.h"

#include <cmath>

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
}

void flou_n1_d1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab_n, float* tab_d, int dx) {
    const unsigned char* I = row.I;
    const unsigned char* G = row.G;
    const float* P = w.p1;
    const double* D = w.d1;
    for (int i = 0; i < dx; ++i) tab_n[i] = tab_d[i] = 0.0f;
    float an = 0.0f;
    double ad = 0.0;
    slide_window(
        largeur, dx,
        [&](int c) {
            an = (float)((double)an + (double)I[c] * (double)P[G[c]]);
            ad += D[G[c]];
        },
        [&](int c) {
            an = (float)((double)an - (double)I[c] * (double)P[G[c]]);
            ad -= D[G[c]];
        },
        [&](int p) {
            tab_n[p] = an;
            tab_d[p] = (float)ad;
        },
        [&] { an = 0.0f, ad = 0.0; });
}

// A pixel's term goes to the sums of its side; the sums of the other side
// take a 0 instead. Adding or removing 0 leaves a sum as it was (at most the
// sign of a zero changes, which no test or quotient downstream can see), so
// the side is chosen without a branch, which near edges would flip from
// column to column.
void flou_n2_d2(const EdgeRow& row, const EdgeWeights& w, int largeur, float* n_dark, float* n_bright,
                float* d_dark, float* d_bright, int dx) {
    const unsigned char* I = row.I;
    const unsigned char* G = row.G;
    const unsigned char* E = row.E;
    const double* Q = w.q2;
    const double* W2 = w.w2;
    for (int i = 0; i < dx; ++i) n_dark[i] = n_bright[i] = d_dark[i] = d_bright[i] = 0.0f;
    float na = 0.0f, nb = 0.0f, da = 0.0f, db = 0.0f;
    auto step = [&](int c, double sign) {
        const double tn = sign * ((double)I[c] / Q[G[c]]);
        const double td = sign * W2[G[c]];
        const bool dark = I[c] <= E[c];
        na = (float)((double)na + (dark ? tn : 0.0));
        nb = (float)((double)nb + (dark ? 0.0 : tn));
        da = (float)((double)da + (dark ? td : 0.0));
        db = (float)((double)db + (dark ? 0.0 : td));
    };
    slide_window(
        largeur, dx, [&](int c) { step(c, 1.0); }, [&](int c) { step(c, -1.0); },
        [&](int p) {
            n_dark[p] = na, n_bright[p] = nb;
            d_dark[p] = da, d_bright[p] = db;
        },
        [&] { na = nb = da = db = 0.0f; });
}

}  // namespace borbor_rows
