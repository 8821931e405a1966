/*
 * Computes reference results for the blur and median filters on one plane of x by y bytes, stored
 * row after row and replaced in place. Both blurs filter the rows first and then the columns of
 * that result, so the second pass reads blurred bytes. The median slides a window along each row
 * through Walk, whose histogram and circular buffer must stay in step, and it delays its writes so
 * that later rows still read the input.
 */
#include "tests/algorithms/filters_oracles.h"

#include <algorithm>
#include <cstddef>

#include "algorithms/filters/flou.h"

namespace oracle {

void flou(int largeur, std::vector<uint8_t>& image, int x, int y) {
    int n = x > y ? x : y;
    std::vector<uint8_t> bufin(n), bufout(n);
    for (int r = 0; r < y; ++r) {
        for (int c = 0; c < x; ++c) bufin[c] = image[(size_t)r * x + c];
        flou_ligne(largeur, bufin.data(), bufout.data(), x);
        for (int c = 0; c < x; ++c) image[(size_t)r * x + c] = bufout[c];
    }
    for (int c = 0; c < x; ++c) {
        for (int r = 0; r < y; ++r) bufin[r] = image[(size_t)r * x + c];
        flou_ligne(largeur, bufin.data(), bufout.data(), y);
        for (int r = 0; r < y; ++r) image[(size_t)r * x + c] = bufout[r];
    }
}

}  // namespace oracle

namespace oracle {

// Weights that fall outside the line are dropped and the sum is divided by the weights used, so
// the ends do not darken. cpascal needs 2 * h + 1 entries, and the line must be longer than h
// because the first loop writes points 0 to h.
void flou_ligne_binomial(int flou_largeur, const uint8_t* bufin, uint8_t* bufout, int nb_pt, const double* cpascal) {
    const int h = flou_largeur / 2;
    auto one = [&](int j) {
        float accu = 0.0f, somme_pascal = 0.0f;
        for (int k = j - h; k <= j + h; ++k) {
            if (k < 0 || k >= nb_pt) continue;
            const double w = cpascal[h + k - j];
            accu = (float)((double)accu + (double)bufin[k] * w);
            somme_pascal = (float)((double)somme_pascal + w);
        }
        bufout[j] = (uint8_t)(int)((double)accu / (double)somme_pascal);
    };
    for (int j = 0; j <= h; ++j) one(j);
    for (int j = h + 1; j <= nb_pt - h - 1; ++j) one(j);
    // On a short line this range overlaps the first loop: with h = 2 and nb_pt = 4 it starts at 2,
    // and the guard leaves only point 3.
    for (int j = nb_pt - h; j <= nb_pt - 1; ++j)
        if (j > h) one(j);
}

void flou_binomial(int largeur, std::vector<uint8_t>& image, int x, int y) {
    std::vector<double> tpascal((size_t)largeur * largeur);
    for (int i = 0; i < largeur; ++i) {
        tpascal[(size_t)i * largeur] = 1.0;
        tpascal[(size_t)i * largeur + i] = 1.0;
        for (int k = 1; k < i; ++k)
            tpascal[(size_t)i * largeur + k] =
                tpascal[(size_t)(i - 1) * largeur + k - 1] + tpascal[(size_t)(i - 1) * largeur + k];
    }
    // The last row of the triangle gives the weights, 1 4 6 4 1 when largeur is 5.
    std::vector<double> cpascal(tpascal.begin() + (ptrdiff_t)(largeur - 1) * largeur, tpascal.end());
    int n = x > y ? x : y;
    std::vector<uint8_t> bufin(n), bufout(n);
    for (int r = 0; r < y; ++r) {
        for (int c = 0; c < x; ++c) bufin[c] = image[(size_t)r * x + c];
        flou_ligne_binomial(largeur, bufin.data(), bufout.data(), x, cpascal.data());
        for (int c = 0; c < x; ++c) image[(size_t)r * x + c] = bufout[c];
    }
    for (int c = 0; c < x; ++c) {
        for (int r = 0; r < y; ++r) bufin[r] = image[(size_t)r * x + c];
        flou_ligne_binomial(largeur, bufin.data(), bufout.data(), y, cpascal.data());
        for (int r = 0; r < y; ++r) image[(size_t)r * x + c] = bufout[r];
    }
}

// The median walk as described: module-like state in a struct.
namespace {
struct Walk {
    int largeur, hauteur, demi_larg, demi_haut, nb_cols, nb_rows, cwm;
    long hist[256];
    std::vector<uint8_t> tab, debut;
    uint8_t* image;
    uint8_t center;

    // The extra counts are added for the search and taken out again, so the histogram matches tab
    // before the window moves. With N of at least 1 the rank never exceeds the N + cwm counts: N =
    // 6 and cwm = 1 give rank 4 of 7.
    uint8_t select(int N) {
        hist[center] += cwm;
        const long rank = (N + 2 * cwm + 1) / 2;
        long cum = 0;
        int k = 0;
        for (; k < 256; ++k) {
            cum += hist[k];
            if (cum >= rank) break;
        }
        hist[center] -= cwm;
        return (uint8_t)k;
    }
    // Row i whose window rows are top .. top + R - 1.
    void row(int i, int top, int R, uint8_t* out) {
        const int h = largeur / 2;
        for (long& c : hist) c = 0;
        long lk = 0;
        const long m = (long)R * largeur;
        auto enter = [&](int col) {
            for (int t = 0; t < R; ++t) {
                uint8_t v = image[(size_t)(top + t) * nb_cols + col];
                tab[lk % m] = v;
                ++hist[v];
                ++lk;
            }
        };
        // Once the window has filled tab, lk % m is the first slot of its oldest column. This must
        // run before enter, which overwrites those R slots.
        auto remove_oldest = [&] {
            for (int t = 0; t < R; ++t) --hist[tab[(lk + t) % m]];
        };
        for (int j = 0; j < nb_cols; ++j) {
            center = image[(size_t)i * nb_cols + j];
            int N;
            if (j == 0) {
                for (int c = 0; c <= h; ++c) enter(c);
                N = R * (h + 1);
            } else if (j < demi_larg) {
                enter(j + h);
                N = R * (demi_larg + j);
            } else if (j <= nb_cols - demi_larg) {
                remove_oldest();
                enter(j + h);
                N = R * largeur;
            } else {
                remove_oldest();
                // No column enters past the right edge, so lk steps over the freed slots to the
                // next oldest column.
                lk += R;
                N = R * (largeur + nb_cols - demi_larg - j);
            }
            out[j] = select(N);
        }
    }
};
}  // namespace

void median(int largeur, int hauteur, int cwm, std::vector<uint8_t>& image, int x, int y) {
    Walk w;
    w.largeur = largeur;
    w.hauteur = hauteur;
    w.demi_larg = largeur / 2 + 1;
    w.demi_haut = hauteur / 2 + 1;
    w.nb_cols = x;
    w.nb_rows = y;
    w.cwm = cwm;
    w.tab.assign((size_t)largeur * hauteur, 0);
    w.debut.assign((size_t)x * w.demi_haut, 0);
    w.image = image.data();
    const int v = hauteur / 2;
    for (int i = 0; i < w.demi_haut; ++i) w.row(i, 0, w.demi_haut + i, w.debut.data() + (size_t)i * x);
    // Results land demi_haut rows up, just above the window's top row, where no later window
    // reads. For hauteur = 3, row 2 reads rows 1 to 3 and writes row 0; rows 0 and 1 went to debut
    // because their own places were still needed.
    for (int i = w.demi_haut; i <= y - w.demi_haut; ++i)
        w.row(i, i - v, hauteur, image.data() + (size_t)(i - w.demi_haut) * x);
    for (int i = y - w.demi_haut + 1; i <= y - 1; ++i)
        w.row(i, i - v, hauteur + y - i - w.demi_haut, image.data() + (size_t)(i - w.demi_haut) * x);
    std::vector<uint8_t> picture((size_t)x * y);
    std::copy(w.debut.begin(), w.debut.end(), picture.begin());
    // Shifts the delayed rows back down to their true position, behind the rows kept in debut.
    std::copy(image.begin(), image.begin() + (ptrdiff_t)(y - w.demi_haut) * x,
              picture.begin() + (ptrdiff_t)w.demi_haut * x);
    image = picture;
}

}  // namespace oracle
