// The working state of one morpho_8bits call, shared by the engine
// (morpho.cpp) and the skeleton (skeleton.cpp). Internal to the morphology
// routines; the engine is not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morpho_engine {


struct State {
    int dx = 0, dy = 0;        // area width and height
    int r = 0;                 // disc radius
    int longx = 0;             // row length of the framed buffers, dx + 2r
    size_t nbyte = 0;          // size of the framed buffers, (dx + 2r)(dy + 2r)
    int n_voisins = 0;         // (2r + 1)^2, the room of the offset tables
    int r2 = 0;                // r * r
    int* voisin = nullptr;     // offsets of the disc's points, centre excluded
    int* boule = nullptr;      // their rounded distance from the centre
    int maxv = 0;              // offsets in use
    int half[31] = {};         // half[m + r]: half width of the disc's row m
    unsigned char* image = nullptr;   // the channel, dx * dy, row 0 = area top
    unsigned char* imbyte = nullptr;  // image inside a frame of width r
    unsigned char* result = nullptr;  // output of a step, same framing
    unsigned char* work = nullptr;    // nbyte bytes of scratch for the fast steps
    size_t nwork = 0;                 // words of the skeleton's change table
    unsigned* stamp = nullptr;        // the skeleton's change table
    uint64_t* bits = nullptr;         // the skeleton's two bit planes
    int* phase = nullptr;             // the grey steps' term offsets, 256 per ring phase
    unsigned char dat = 0;            // frame value of the current step
};

extern State s;

// The grey steps use 32-byte vectors where the processor has them (set at
// start-up; the tests turn it off to check the 16-byte path as well).
extern bool use_avx2;

// Framed position of interior pixel (i, j).
inline size_t at(int i, int j) { return (size_t)(i + s.r) * (size_t)s.longx + (size_t)(s.r + j); }

}  // namespace morpho_engine
