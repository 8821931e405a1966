// Bands of rows for the two-pass smoothing filters (a pass along the rows,
// then one along the columns), run straight from the source area to the
// destination area without channel planes.
//
// Contract: a band of output rows r0 .. r1 - 1 reads the inputs of rows
// r0 - lo .. r1 - 1 + hi (clipped to the area) through input(); bands run on
// their own, possibly on several cores, and every output depends only on the
// inputs, so how the area is cut changes nothing. When the destination is
// the source, a band would overwrite rows its neighbours still have to read:
// the inputs within lo rows above and hi rows below every cut are copied
// aside before any band starts, and a band reads rows outside itself from
// there. A source that overlaps the destination in any other way is copied
// whole first. Only the bytes of the area rows (x * b of each) are read or
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace filters {

struct BandArea {
    const unsigned char* src;  // first row of the source area
    ptrdiff_t src_step;        // bytes from one area row to the next
    unsigned char* des;
    ptrdiff_t des_step;
    int x, y, b;  // area width and height in pixels, bytes per pixel
    size_t n;     // bytes of an area row, x * b
};

// The areas of two checked descriptors of the same area size and depth.
BandArea band_area(const imgdes* src, imgdes* des);
// A packed x * y plane of bytes, worked in place.
BandArea band_plane(unsigned char* plane, int x, int y);

struct Bands {
    BandArea a;
    int lo = 0, hi = 0;
    int count = 1;   // bands
    int height = 0;  // rows of every band but the last
    bool in_place = false;
    bool stream = false;  // outputs go to memory past the caches (see put)
    kv_ptr<unsigned char> saved;  // in place: (count - 1) cuts of lo + hi rows
    kv_ptr<unsigned char> whole;  // a copy of an overlapping source

    // Input row q (0 <= q < y) as band `band` sees it.
    const unsigned char* input(int band, int q) const {
        const int r0 = band * height, r1 = band + 1 == count ? a.y : r0 + height;
        if (!in_place || (q >= r0 && q < r1)) return a.src + (ptrdiff_t)q * a.src_step;
        const int cut = q < r0 ? band : band + 1;  // cut k lies at row k * height
        return saved.get() + ((size_t)(cut - 1) * (size_t)(lo + hi) + (size_t)(q - (cut * height - lo))) * a.n;
    }
    unsigned char* output(int r) const { return a.des + (ptrdiff_t)r * a.des_step; }

    // Output row r from `row`. On a large area the rows are written with
    // stores that bypass the caches: the result is not read again soon, and
    // the caches need not first fetch the lines that are about to be
    // overwritten. Otherwise `row` is copied. finish() must follow the last
    // put of a band.
    void put(int r, const unsigned char* row) const {
        unsigned char* to = output(r);
        const size_t n = a.n;
        if (!stream) {
            std::memcpy(to, row, n);
            return;
        }
        size_t i = 0;
        for (; i < n && ((uintptr_t)(to + i) & 15); ++i) to[i] = row[i];
        for (; i + 16 <= n; i += 16) _mm_stream_si128((__m128i*)(to + i), _mm_loadu_si128((const __m128i*)(row + i)));
        for (; i < n; ++i) to[i] = row[i];
    }
    void finish() const {
        if (stream) _mm_sfence();
    }

    // Asks for input row q and output row r ahead of their use: the area's
    // rows run downwards through memory, one buffer row apart, which the
    // processor's own look-ahead follows poorly.
    void prefetch(int band, int q, int r) const {
        if (q >= 0 && q < a.y) {
            const unsigned char* p = input(band, q);
            for (size_t i = 0; i < a.n; i += 64) __builtin_prefetch(p + i, 0, 2);
        }
        if (r >= 0 && r < a.y) {
            const unsigned char* p = output(r);
            for (size_t i = 0; i < a.n; i += 64) __builtin_prefetch(p + i, 1, 3);
        }
    }
};

// Bytes between the rows of a band's ring of rows: a row of n bytes rounded
// up to whole cache lines, plus one line, so that the rows a column pass
// reads together do not all fall on the same cache sets (rows of 4096 bytes
// would).
inline size_t ring_step(size_t n) { return (n + 63) / 64 * 64 + 64; }

// Cuts the area into bands for windows of lo rows above and hi below (one
// band with one thread) and takes the memory the cuts need; false when it
// cannot be had (nothing has been written then).
bool bands_open(Bands& B, const BandArea& a, int lo, int hi);

// body(band, r0, r1) for every band, on the cores; the saved rows are taken
// first. slot() inside body names the thread's work memory.
template <typename Body>
void bands_run(const Bands& B, const Body& body) {
    if (B.in_place && B.count > 1) {
        par::for_range(1, B.count, 1, [&](int k0, int k1) {
            for (int k = k0; k < k1; ++k) {
                const int cut = k * B.height;
                for (int q = cut - B.lo; q < cut + B.hi; ++q) {
                    if (q < 0 || q >= B.a.y) continue;
                    unsigned char* to =
                        B.saved.get() + ((size_t)(k - 1) * (size_t)(B.lo + B.hi) + (size_t)(q - (cut - B.lo))) * B.a.n;
                    const unsigned char* from = B.a.src + (ptrdiff_t)q * B.a.src_step;
                    std::memcpy(to, from, B.a.n);
                }
            }
        });
    }
    par::for_range(0, B.count, 1, [&](int k0, int k1) {
        for (int k = k0; k < k1; ++k) body(k, k * B.height, k + 1 == B.count ? B.a.y : (k + 1) * B.height);
    });
}

}  // namespace filters
