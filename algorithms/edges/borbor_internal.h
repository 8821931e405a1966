// What the engine's frame (borbor.cpp) shares with its second pass
// (borbor_sides.cpp): the three planes of one channel and the side means.
#pragma once

#include "algorithms/edges/borbor_rows.h"
#include "algorithms/edges/engine.h"

namespace borbor_internal {

// One channel: I, G and E are dx * dy planes, row-major, row 0 the area's
// top row; `out` receives the operation's result.
struct ChannelPlanes {
    const unsigned char* I;
    const unsigned char* G;
    const unsigned char* E;
    unsigned char* out;
    int dx, dy;
};

// f(C) of contrast function `op` (0 C^beta, 1 (beta C^2 + 1) C^2 / (1 + beta),
// 2 1 - exp(-kC), 3 log(kC + 1), 4 tanh(kC), any other C itself), in double.
double contrast_function(int op, float c0, float beta, int k);
// Operation 1 on one pixel of intensity I and local mean E: the local
// contrast C = |I - E| / (I + E) (0 when I + E is 0), c1 = f(C); above E the
// pixel keeps I when 1 - c1 < 0.001 and becomes E (1 + c1) / (1 - c1)
// otherwise, at or below E it becomes E (1 - c1) / (1 + c1); limited to
// 0..255 (NaN to 0) and truncated.
unsigned char contrast_value(int I, int E, const BorborParams& p);

// Second pass of operations 2 (stages) and 4 (threshold): the weighted means
// of the dark side (I <= E) and the bright side (I > E) of every window, and
// the operation's rule, into `out`. 0, or -14 when its rows or its result
// plane cannot be obtained (`out` is then unchanged).
int side_means(const ChannelPlanes& c, int largeur, const borbor_rows::EdgeWeights& w, int etape);

}  // namespace borbor_internal
