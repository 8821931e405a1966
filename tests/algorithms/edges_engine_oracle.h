// The edge-driven engine written the straightforward way, as its steps are
// described: row sums by running windows with a pow call for every term
// (the leaving column's included), whole rows recomputed when they leave the
// vertical window, module-style row buffers copied row by row. The engine's
// tables and shortcuts must give the same bytes.
//
// Also the direct window sums: each output's window named by its bounds and
// summed term by term. Where the terms are whole numbers (expo 1, or a zero
// derivative) every running sum is exact, so both must agree to the bit;
// that pins down which rows and columns each window holds.
#pragma once

#include <cstdint>
#include <vector>

#include "algorithms/edges/engine.h"

namespace engine_oracle {

// Row sums of one row (I, G, E as bytes) with window width W, as described,
// including our empty-window rule (a window that has lost its last column
// holds exactly zero).
void flou_n1(const uint8_t* I, const uint8_t* G, int W, float expo, float* tab, int dx);
void flou_d1(const uint8_t* G, int W, float expo, float* tab, int dx);
void flou_n2(const uint8_t* I, const uint8_t* G, const uint8_t* E, int W, float delta, float* tab1,
             float* tab2, int dx);
void flou_d2(const uint8_t* I, const uint8_t* G, const uint8_t* E, int W, float delta, float* tab1,
             float* tab2, int dx);

// The local mean E of a dx * dy plane I with derivative G.
std::vector<uint8_t> local_mean(const std::vector<uint8_t>& I, const std::vector<uint8_t>& G, int dx, int dy,
                                int W, float expo);

// The whole engine on an image pair, parameters given explicitly; derivatives
// from the real operators (they have their own oracle). Same result codes.
int borbor(imgdes* src, imgdes* des, int etape, const BorborParams& p);

// Bounds first .. last (inclusive) of the window of output p on n positions
// with width W = 2h + 1 (n >= W), from the closed form; first > last for an
// empty window.
void window_bounds(int W, int n, int p, int* first, int* last);

}  // namespace engine_oracle
