// The straightforward morphology engine, written step by step as the routines
// are described: one framed copy per step, every pixel visiting every disc
// offset in order, the skeleton visiting every pixel on every pass and
// copying the whole result back after each. The engine's fast steps must give
// the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imglib/imglib.h"

namespace oracle {

// One channel plane (dx * dy, row 0 the area's top row) through operation
// `code` 1..9 with disc radius `rayon` (1 is used for code 9).
void morpho_plane(int code, int rayon, std::vector<uint8_t>& image, int dx, int dy);

// The disc as the engine builds it, for a framed row length `longx`.
struct Disc {
    std::vector<int> voisin, boule;
};
Disc disc(int r, int longx);

// morpho_plane on every channel of the area of `img`, in place.
void morpho_image(int code, int rayon, imgdes* img);

}  // namespace oracle
