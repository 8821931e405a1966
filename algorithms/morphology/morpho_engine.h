// The working state of one skeleton call, shared by the engine (morpho.cpp)
// and the thinning (skeleton.cpp). Internal to the morphology routines; the
// skeleton runs one call at a time. The disc steps keep no module state: each
// task of their parallel loop has its own rings (morpho.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace morpho_engine {

struct State {
    int dx = 0, dy = 0;        // area width and height
    int r = 0;                 // frame width (1)
    int longx = 0;             // row length of the framed buffers, dx + 2r
    size_t nbyte = 0;          // size of the framed buffers, (dx + 2r)(dy + 2r)
    unsigned char* image = nullptr;   // the channel, dx * dy, row 0 = area top
    unsigned char* imbyte = nullptr;  // image inside a frame of width r
    unsigned char* result = nullptr;  // output of the thinning, same framing
    size_t nwork = 0;                 // words of the skeleton's change table
    unsigned* stamp = nullptr;        // the skeleton's change table
    uint64_t* bits = nullptr;         // the skeleton's two bit planes
    unsigned char dat = 0;            // frame value
};

extern State s;

// Framed position of interior pixel (i, j).
inline size_t at(int i, int j) { return (size_t)(i + s.r) * (size_t)s.longx + (size_t)(s.r + j); }

}  // namespace morpho_engine
