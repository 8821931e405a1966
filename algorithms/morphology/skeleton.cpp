// skelet_2: thinning of a two-level channel to lines one pixel wide, on the
// engine state (r = 1, frame 0). Contract and rules: morpho.h.
//
// Each pass removes the foreground pixels whose 3 x 3 neighbourhood matches
// the pass's template, deciding every pixel on the image as it was before the
// pass; an iteration is the eight passes; the thinning stops after an
// iteration that removed nothing.
//
// The decisions only ask whether pixels are zero, so the passes run on a
// bit plane of the foreground, 64 pixels to a word, with a zero word on each
// side of a row and a zero row above and below standing for the frame. At the
// end a pixel keeps its value where its bit survived and becomes 0 elsewhere.
//
// Work is skipped where nothing can happen: each word is a tile, and the
// tiles each pass changed are kept for eight passes. A pass decides a pixel
// from its 3 x 3 neighbourhood only, and the same template came round eight
// passes earlier; if neither the tile nor any of its eight neighbour tiles
// has changed since that pass, the neighbourhoods are what they were then,
// and then the tile removed nothing, so it removes nothing now. After the
// first iteration a pass therefore visits only the neighbours of the tiles
// changed in the last eight passes. The output is the one of visiting every
// pixel on every pass.
#include <cstdint>
#include <cstring>

#include "algorithms/morphology/morpho.h"
#include "algorithms/morphology/morpho_engine.h"

using morpho_engine::at;
using morpho_engine::s;

namespace {

// Neighbours, row above first.
enum { NW, N, NE, W, E, SW, S, SE };

struct Template {
    int zero[3];     // must be 0
    int nonzero[3];  // must be non-zero
};

// West edge, north-west corner, north edge, north-east corner, east edge,
// south-east corner, south edge, south-west corner.
const Template kPasses[8] = {
    {{NW, W, SW}, {NE, E, SE}}, {{W, NW, N}, {E, SE, S}}, {{NW, N, NE}, {SW, S, SE}}, {{N, NE, E}, {W, SW, S}},
    {{NE, E, SE}, {NW, W, SW}}, {{E, SE, S}, {W, NW, N}}, {{SW, S, SE}, {NW, N, NE}}, {{W, SW, S}, {N, NE, E}},
};

// Bit j of a word is pixel j of its 64; the west neighbour of every pixel of
// word r[0] comes from one bit to the left, the east one from one to the
// right, across the neighbouring words.
inline uint64_t west(const uint64_t* r) { return (r[0] << 1) | (r[-1] >> 63); }
inline uint64_t east(const uint64_t* r) { return (r[0] >> 1) | (r[1] << 63); }

// One word (mid) under template T, from the plane before the pass into `out`.
// True when a pixel was removed.
template <int T>
bool thin_word(const uint64_t* mid, long stride, uint64_t* out) {
    const uint64_t* up = mid - stride;
    const uint64_t* dn = mid + stride;
    const uint64_t nb[8] = {west(up), up[0], east(up), west(mid), east(mid), west(dn), dn[0], east(dn)};
    const Template& t = kPasses[T];
    const uint64_t match =
        mid[0] & ~nb[t.zero[0]] & ~nb[t.zero[1]] & ~nb[t.zero[2]] & nb[t.nonzero[0]] & nb[t.nonzero[1]] & nb[t.nonzero[2]];
    *out = mid[0] & ~match;
    return match != 0;
}

typedef bool (*ThinWord)(const uint64_t*, long, uint64_t*);
const ThinWord kThin[8] = {thin_word<0>, thin_word<1>, thin_word<2>, thin_word<3>,
                           thin_word<4>, thin_word<5>, thin_word<6>, thin_word<7>};

}  // namespace

void skelet_2() {
    const int dx = s.dx, dy = s.dy;
    const int words = (dx + 63) / 64;
    const long stride = words + 2;
    // A tile is named by its word's place in a plane; the padding words are
    // places too, marked so that they are never visited.
    const size_t places = (size_t)(dy + 2) * (size_t)stride;
    // Two planes: before the pass (a) and after it (b), equal between passes.
    uint64_t* a = s.bits;
    uint64_t* b = s.bits + places;
    std::memset(a, 0, 2 * places * sizeof *a);
    for (int i = 0; i < dy; ++i) {
        const unsigned char* in = s.imbyte + at(i, 0);
        uint64_t* row = a + (size_t)(i + 1) * stride + 1;
        for (int j = 0; j < dx; ++j) row[j >> 6] |= (uint64_t)(in[j] != 0) << (j & 63);
    }
    std::memcpy(b, a, places * sizeof *a);

    // The change table: for each of the last eight passes the tiles it
    // changed (ring), the pass at which a tile was last put on the list of
    // the current pass (mark; the padding holds the largest mark), and that
    // list (active).
    unsigned* ring[8];
    for (int q = 0; q < 8; ++q) ring[q] = s.stamp + (size_t)q * places;
    unsigned* mark = s.stamp + 8 * places;
    unsigned* active = s.stamp + 9 * places;
    size_t nring[8] = {};
    for (size_t k = 0; k < places; ++k) mark[k] = 0xffffffffu;
    for (int i = 0; i < dy; ++i)
        for (int w = 0; w < words; ++w) mark[(size_t)(i + 1) * stride + 1 + w] = 0;
    const long around[9] = {-stride - 1, -stride, -stride + 1, -1, 0, 1, stride - 1, stride, stride + 1};

    unsigned pass = 0;
    for (;;) {
        bool flag = true;
        for (int t = 0; t < 8; ++t) {
            ++pass;
            // The tiles to visit: all of them in the first iteration, then the
            // neighbours of every tile changed by one of the last eight passes.
            size_t nactive = 0;
            if (pass <= 8) {
                for (int i = 0; i < dy; ++i)
                    for (int w = 0; w < words; ++w) active[nactive++] = (unsigned)((i + 1) * stride + 1 + w);
            } else {
                for (int q = 0; q < 8; ++q)
                    for (size_t c = 0; c < nring[q]; ++c)
                        for (long d : around) {
                            const size_t k = (size_t)((long)ring[q][c] + d);
                            if (mark[k] >= pass) continue;
                            mark[k] = pass;
                            active[nactive++] = (unsigned)k;
                        }
            }
            // This pass's changes replace those of the pass eight back, whose
            // neighbours were just listed for the last time.
            unsigned* changed = ring[pass % 8];
            size_t nchanged = 0;
            const ThinWord thin = kThin[t];
            for (size_t k = 0; k < nactive; ++k)
                if (thin(a + active[k], stride, b + active[k])) changed[nchanged++] = active[k];
            nring[pass % 8] = nchanged;
            for (size_t c = 0; c < nchanged; ++c) a[changed[c]] = b[changed[c]];
            if (nchanged) flag = false;
        }
        if (flag) break;
    }

    for (int i = 0; i < dy; ++i) {
        const unsigned char* in = s.imbyte + at(i, 0);
        unsigned char* out = s.result + at(i, 0);
        const uint64_t* row = a + (size_t)(i + 1) * stride + 1;
        for (int j = 0; j < dx; ++j) out[j] = (row[j >> 6] >> (j & 63)) & 1 ? in[j] : 0;
    }
}
