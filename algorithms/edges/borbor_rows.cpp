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

void flou_n1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab, int dx) {
    const unsigned char* I = row.I;
    const unsigned char* G = row.G;
    const float* P = w.p1;
    for (int i = 0; i < dx; ++i) tab[i] = 0.0f;
    float accu = 0.0f;
    slide_window(
        largeur, dx, [&](int c) { accu = (float)((double)accu + (double)I[c] * (double)P[G[c]]); },
        [&](int c) { accu = (float)((double)accu - (double)I[c] * (double)P[G[c]]); },
        [&](int p) { tab[p] = accu; }, [&] { accu = 0.0f; });
}

void flou_d1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab, int dx) {
    const unsigned char* G = row.G;
    const double* D = w.d1;
    for (int i = 0; i < dx; ++i) tab[i] = 0.0f;
    double accu = 0.0;
    slide_window(
        largeur, dx, [&](int c) { accu += D[G[c]]; }, [&](int c) { accu -= D[G[c]]; },
        [&](int p) { tab[p] = (float)accu; }, [&] { accu = 0.0; });
}

// The two side sums differ only in the term, so one walk serves both.
template <class Term>
static void side_sums(const EdgeRow& row, int largeur, float* tab1, float* tab2, int dx, Term term) {
    const unsigned char* I = row.I;
    const unsigned char* E = row.E;
    for (int i = 0; i < dx; ++i) tab1[i] = tab2[i] = 0.0f;
    float accu1 = 0.0f, accu2 = 0.0f;
    slide_window(
        largeur, dx,
        [&](int c) {
            float& a = (I[c] <= E[c]) ? accu1 : accu2;
            a = (float)((double)a + term(c));
        },
        [&](int c) {
            float& a = (I[c] <= E[c]) ? accu1 : accu2;
            a = (float)((double)a - term(c));
        },
        [&](int p) {
            tab1[p] = accu1;
            tab2[p] = accu2;
        },
        [&] { accu1 = accu2 = 0.0f; });
}

void flou_n2(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab1, float* tab2, int dx) {
    const unsigned char* I = row.I;
    const unsigned char* G = row.G;
    const double* Q = w.q2;
    side_sums(row, largeur, tab1, tab2, dx, [&](int c) { return (double)I[c] / Q[G[c]]; });
}

void flou_d2(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab1, float* tab2, int dx) {
    const unsigned char* G = row.G;
    const double* W2 = w.w2;
    side_sums(row, largeur, tab1, tab2, dx, [&](int c) { return W2[G[c]]; });
}

}  // namespace borbor_rows
