// The straightforward versions of the smoothing filters, written as the
// routines are described, step by step and in single precision where they
// are. The fast routines must give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace oracle {

// Rows with flou_ligne then columns with flou_ligne, through column copies.
void flou(int largeur, std::vector<uint8_t>& image, int x, int y);

// The binomial line in single precision: weights of the last row of a double
// Pascal triangle, accu and somme_pascal float sums term by term.
void flou_ligne_binomial(int flou_largeur, const uint8_t* bufin, uint8_t* bufout, int nb_pt,
                         const double* cpascal);
void flou_binomial(int largeur, std::vector<uint8_t>& image, int x, int y);

// The median walk as described: per row, a histogram cleared at its start,
// a circular buffer of the window's samples and a search of the 256 levels.
void median(int largeur, int hauteur, int cwm, std::vector<uint8_t>& image, int x, int y);

}  // namespace oracle
