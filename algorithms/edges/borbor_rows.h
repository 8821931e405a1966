// Edge-weighted window sums of one row, and the window walk the engine slides
// along a row (over columns) and down the area (over whole rows).
//
// Window walk over n positions with an odd width W = 2h + 1 (n >= W):
//   1. add 0 .. h, output 0;
//   2. for b = h + 1 .. W - 1: add b, output b - h;
//   3. for a = W .. n - 3: remove a - W, then add a, output a - h;
//   4. for b = n - 2 .. n + h - 1: remove b - W (nothing when negative),
//      output b - h.
// On n >= W + 2 output p thus covers max(0, p - h) .. min(p + h, n - 3): the
// last two positions never enter a window though they get outputs of their
// own. On n = W or W + 1 a few outputs are produced twice; the later one holds.
//
// Empty windows, our choice: with W = 3 the window of the last position
// (n >= 5) holds nothing, and a running sum slid to empty keeps the rounding
// residue of its additions and subtractions. The walk reports the moment its
// window empties and the sums are then set to exactly zero, so an empty window
// has no weight: every 1e-6 test downstream reads it as empty and the pixel
// keeps its own value, both in the local mean and in the side means.
//
// Row sums (term of column i; I, G, E the rows of intensity, derivative and
// local mean):
//   flou_n1: I * P, P = G^expo rounded to single; single-precision sum, each
//            step the double sum of the float accumulator and the term, rounded;
//   flou_d1: G^expo in double; double-precision sum, stored rounded to single;
//   flou_n2: I / (G^delta + 1), into the dark sum when I <= E (ties
//            included) and into the bright sum when I > E; single-precision
//            sums, each step the double sum rounded;
//   flou_d2: 1 / (G^delta + 1), split the same way.
// A column that leaves is subtracted from the sum it was added to. Powers come
// from a 256-entry table of the same pow results (G is a byte), which gives
// the very values pow would give term by term.
#pragma once

#include "platform/imglib/memory.h"

namespace borbor_rows {

// The powers of every derivative value, for one run of the engine.
struct EdgeWeights {
    float p1[256];   // (float)pow(G, expo): weight of the local-mean numerator
    double d1[256];  // pow(G, expo): weight of the local-mean denominator
    double q2[256];  // pow(G, delta) + 1: divisor of the side-mean terms
    double w2[256];  // 1 / (pow(G, delta) + 1)
    alignas(16) double qw[256][2];  // q2[G] and w2[G] side by side
    // I / q2[G] at [G * 256 + I], the quotient every side-mean term divides
    // out; without memory for it (null) the terms are divided as they come.
    kv_ptr<double> n2;
    // p1[G] and d1[G] are G itself (expo 1, the commands' default): every
    // term of flou_n1 / flou_d1 is a whole number, I * G at most 65025.
    bool whole_mean = false;
};
// Widest window whose local-mean row sums stay exact on whole-number terms:
// every running sum then holds at most largeur terms of at most 65025, below
// 2^24, so each float rounding is exact and the sums are the plain window
// sums, whatever the order of additions.
constexpr int WHOLE_MEAN_WIDTH = 257;
void edge_weights(EdgeWeights* w, float expo, float delta_puissance);

// One row of each plane; `E` is read by flou_n2_d2 only.
struct EdgeRow {
    const unsigned char* I;
    const unsigned char* G;
    const unsigned char* E;
};

// The walk's running sums of one row at a point of the walk: what a walk
// resumed there needs. A row's walk starts from zero sums.
struct MeanState {
    float n;   // flou_n1
    double d;  // flou_d1, in double until stored
};
struct SideState {
    float n_dark, n_bright, d_dark, d_bright;
};

// The sums of the two routines of a pair are walked together: each is a
// chain of dependent roundings, and the processor runs independent chains
// side by side; for the same reason the *_rows forms walk up to eight rows at
// once (`rows` holds `count` rows, each output argument `count` arrays).
// Requires an odd largeur >= 3 and dx >= largeur; reads columns 0 .. dx - 1
// only.
//
// Single-row forms: the whole walk, output p into tab[p] for p < dx.
// flou_n1 into tab_n and flou_d1 into tab_d.
void flou_n1_d1(const EdgeRow& row, const EdgeWeights& w, int largeur, float* tab_n, float* tab_d, int dx);
// flou_n2 into n_dark / n_bright and flou_d2 into d_dark / d_bright.
void flou_n2_d2(const EdgeRow& row, const EdgeWeights& w, int largeur, float* n_dark, float* n_bright,
                float* d_dark, float* d_bright, int dx);

// The *_rows forms walk a piece of each row: outputs p0 .. p1 - 1, output p
// into tab[k][p - p0], resuming from state[k] (the state after output
// p0 - 1, zero for p0 = 0) and leaving the state after output p1 - 1 there.
// A row walked in pieces thus gets the very floats of one whole walk. Below
// dx = largeur + 2 the walk goes back over outputs it gave (see above), so
// there only the whole walk (p0 = 0, p1 = dx) is allowed.
void flou_n1_d1_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, int dx, int p0, int p1,
                     MeanState* state, float* const* tab_n, float* const* tab_d);
void flou_n2_d2_rows(const EdgeRow* rows, int count, const EdgeWeights& w, int largeur, int dx, int p0, int p1,
                     SideState* state, float* const* n_dark, float* const* n_bright, float* const* d_dark,
                     float* const* d_bright);

// Asks for columns c0 .. c1 - 1 (c0 < c1) of `count` rows of each of the
// planes to be brought into the cache.
inline void fetch_rows(const unsigned char* const* planes, int nplanes, const int* rows, int count, size_t stride,
                       int c0, int c1) {
    for (int q = 0; q < nplanes; ++q)
        for (int k = 0; k < count; ++k) {
            const unsigned char* r = planes[q] + (size_t)rows[k] * stride;
            for (int c = c0; c < c1; c += 64) __builtin_prefetch(r + c);
            __builtin_prefetch(r + c1 - 1);
        }
}

// Whether flou_n1_d1 on rows of dx columns gives the plain window sums of
// whole-number terms (see WHOLE_MEAN_WIDTH), which flou_n1_d1_whole then
// computes directly, in any piece p0 .. p1 - 1 and without a walk state.
// flou_n1_d1_whole is false only without memory for its prefix sums (pieces
// of more than a thousand columns).
bool whole_mean_sums(const EdgeWeights& w, int largeur, int dx);
bool flou_n1_d1_whole(const EdgeRow& row, int largeur, int dx, int p0, int p1, float* tab_n, float* tab_d);

// The walk above over n positions: add(p), remove(p), out(p), empty() when
// the window has just lost its last position, and replace(leaving, entering)
// for step 3, which must remove `leaving` and then add `entering`.
template <class Add, class Remove, class Replace, class Out, class Empty>
inline void slide_window(int largeur, int n, Add add, Remove remove, Replace replace, Out out, Empty empty) {
    const int h = largeur / 2;
    const int last_added = (n - 3 > largeur - 1) ? n - 3 : largeur - 1;
    for (int b = 0; b <= h; ++b) add(b);
    out(0);
    for (int b = h + 1; b < largeur; ++b) {
        add(b);
        out(b - h);
    }
    for (int a = largeur; a <= n - 3; ++a) {
        replace(a - largeur, a);
        out(a - h);
    }
    for (int b = n - 2; b <= n + h - 1; ++b) {
        const int leaving = b - largeur;
        if (leaving >= 0) {
            remove(leaving);
            if (leaving == last_added) empty();
        }
        out(b - h);
    }
}

template <class Add, class Remove, class Out, class Empty>
inline void slide_window(int largeur, int n, Add add, Remove remove, Out out, Empty empty) {
    slide_window(
        largeur, n, add, remove,
        [&](int leaving, int entering) {
            remove(leaving);
            add(entering);
        },
        out, empty);
}

// The outputs p0 .. p1 - 1 of slide_window over n >= largeur + 2 positions,
// with the steps that come before each of them and after output p0 - 1.
template <class Add, class Remove, class Out, class Empty>
inline void walk_range(int largeur, int n, int p0, int p1, Add add, Remove remove, Out out, Empty empty) {
    const int h = largeur / 2;
    int p = p0;
    if (p == 0 && p < p1) {
        for (int b = 0; b <= h; ++b) add(b);
        out(p++);
    }
    for (; p < p1 && p <= h; ++p) {
        add(p + h);
        out(p);
    }
    for (const int e = p1 < n - 2 - h ? p1 : n - 2 - h; p < e; ++p) {
        remove(p - h - 1);
        add(p + h);
        out(p);
    }
    for (; p < p1; ++p) {
        remove(p - h - 1);
        if (p - h - 1 == n - 3) empty();
        out(p);
    }
}

}  // namespace borbor_rows
