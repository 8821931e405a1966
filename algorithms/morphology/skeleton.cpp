// skelet_2: thinning of a two-level channel to lines one pixel wide, on the
// engine state (r = 1, frame 0). Contract and rules: morpho.h.
//
// Each pass removes the foreground pixels whose 3 x 3 neighbourhood matches
// the pass's template, deciding every pixel on the image as it was before the
// pass; an iteration is the eight passes; the thinning stops after an
// iteration that removed nothing.
//
// Work is skipped where nothing can happen: the image is cut into tiles of
// one row by kTile columns, and the tiles each pass changed are kept for
// eight passes. A pass decides a pixel from its 3 x 3 neighbourhood only, and
// the same template came round eight passes earlier; if neither the tile nor
// any of its eight neighbour tiles has changed since that pass, the
// neighbourhoods are what they were then, and then the tile removed nothing,
// so it removes nothing now. After the first iteration a pass therefore
// visits only the neighbours of the tiles changed in the last eight passes.
// The output is the one of visiting every pixel on every pass.
#include <cstring>

#include "algorithms/morphology/morpho.h"
#include "algorithms/morphology/morpho_engine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

const int kTile = morpho_engine::SKELETON_TILE;

// Columns j0..j1-1 of row i under template t, from imbyte into result.
// True when a pixel was removed.
bool thin_span(const Template& t, int i, int j0, int j1) {
    const long lx = s.longx;
    const long off[8] = {-lx - 1, -lx, -lx + 1, -1, 1, lx - 1, lx, lx + 1};
    const unsigned char* in = s.imbyte + at(i, 0);
    unsigned char* out = s.result + at(i, 0);
    const long z0 = off[t.zero[0]], z1 = off[t.zero[1]], z2 = off[t.zero[2]];
    const long n0 = off[t.nonzero[0]], n1 = off[t.nonzero[1]], n2 = off[t.nonzero[2]];
    bool removed = false;
    int j = j0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    int any = 0;
    for (; j + 16 <= j1; j += 16) {
        const unsigned char* p = in + j;
        const __m128i c = _mm_loadu_si128((const __m128i*)p);
        __m128i must0 = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(p + z0)), zero),
                                      _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(p + z1)), zero));
        must0 = _mm_and_si128(must0, _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(p + z2)), zero));
        __m128i some0 = _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(p + n0)), zero),
                                     _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(p + n1)), zero));
        some0 = _mm_or_si128(some0, _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(p + n2)), zero));
        some0 = _mm_or_si128(some0, _mm_cmpeq_epi8(c, zero));
        const __m128i match = _mm_andnot_si128(some0, must0);
        any |= _mm_movemask_epi8(match);
        _mm_storeu_si128((__m128i*)(out + j), _mm_andnot_si128(match, c));
    }
    removed = any != 0;
#endif
    for (; j < j1; ++j) {
        const unsigned char* p = in + j;
        const bool match = p[0] && !p[z0] && !p[z1] && !p[z2] && p[n0] && p[n1] && p[n2];
        out[j] = match ? 0 : p[0];
        removed |= match;
    }
    return removed;
}

}  // namespace

void skelet_2() {
    const int tiles_x = (s.dx + kTile - 1) / kTile;
    const size_t ntiles = (size_t)tiles_x * (size_t)s.dy;
    // The change table: for each of the last eight passes the tiles it
    // changed (ring), the pass at which a tile was last put on the list of
    // the current pass (mark), and that list (active).
    unsigned* ring[8];
    for (int q = 0; q < 8; ++q) ring[q] = s.stamp + (size_t)q * ntiles;
    unsigned* mark = s.stamp + 8 * ntiles;
    unsigned* active = s.stamp + 9 * ntiles;
    size_t nring[8] = {};
    for (size_t t = 0; t < ntiles; ++t) mark[t] = 0;

    // result and imbyte stay equal between passes; a pass rewrites the tiles
    // it visits in result and copies back the ones it changed.
    std::memcpy(s.result, s.imbyte, s.nbyte);

    unsigned pass = 0;
    for (;;) {
        bool flag = true;
        for (int t = 0; t < 8; ++t) {
            ++pass;
            // The tiles to visit: all of them in the first iteration, then the
            // neighbours of every tile changed by one of the last eight passes.
            size_t nactive = 0;
            if (pass <= 8) {
                for (size_t k = 0; k < ntiles; ++k) active[nactive++] = (unsigned)k;
            } else {
                for (int q = 0; q < 8; ++q)
                    for (size_t c = 0; c < nring[q]; ++c) {
                        const int i = (int)(ring[q][c] / (unsigned)tiles_x), b = (int)(ring[q][c] % (unsigned)tiles_x);
                        for (int y = i > 0 ? i - 1 : 0; y <= i + 1 && y < s.dy; ++y)
                            for (int x = b > 0 ? b - 1 : 0; x <= b + 1 && x < tiles_x; ++x) {
                                const size_t k = (size_t)y * tiles_x + x;
                                if (mark[k] == pass) continue;
                                mark[k] = pass;
                                active[nactive++] = (unsigned)k;
                            }
                    }
            }
            // This pass's changes replace those of the pass eight back, whose
            // neighbours were just listed for the last time.
            unsigned* changed = ring[pass % 8];
            size_t nchanged = 0;
            for (size_t a = 0; a < nactive; ++a) {
                const int i = (int)(active[a] / (unsigned)tiles_x), b = (int)(active[a] % (unsigned)tiles_x);
                const int j0 = b * kTile, j1 = j0 + kTile < s.dx ? j0 + kTile : s.dx;
                if (thin_span(kPasses[t], i, j0, j1)) changed[nchanged++] = active[a];
            }
            nring[pass % 8] = nchanged;
            for (size_t c = 0; c < nchanged; ++c) {
                const int i = (int)(changed[c] / (unsigned)tiles_x), j0 = (int)(changed[c] % (unsigned)tiles_x) * kTile;
                const int n = (j0 + kTile < s.dx ? j0 + kTile : s.dx) - j0;
                std::memcpy(s.imbyte + at(i, j0), s.result + at(i, j0), (size_t)n);
            }
            if (nchanged) flag = false;
        }
        if (flag) break;
    }
}
