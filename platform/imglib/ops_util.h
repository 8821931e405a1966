// Helpers shared by the library operations of ops_point, ops_filter,
// ops_geometry, ops_convert and ops_combine (not part of the library's API).
//
// Work buffer. Most operations copy the area into a packed buffer of `c`
// bytes per pixel (1 or 3, row-major, row 0 the area's top row), work on it
// and store it back; because the copy is taken before anything is written,
// source and destination may be the same buffer, overlapping or not.
//
// What a pixel's levels are, by image kind:
//   24-bit            three levels, blue, green, red (c = 3);
//   8-bit grayscale   (imgtype 1) the pixel value itself (c = 1);
//   8-bit colour      (imgtype not 1) the blue, green, red of its palette
//                     entry (c = 3); stored back as the index of the nearest
//                     colour of the destination's palette (squared distance,
//                     lowest index on a tie; a pixel whose colour did not
//                     change keeps its index);
//   1-bit             level 255 for bit 1, 0 for bit 0 (c = 1); stored back
//                     as 1 where the level is at least 128.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"

namespace imgops {

enum : unsigned { D1 = 1, D8 = 2, D24 = 4 };

// A descriptor with a buffer, a header and a valid area.
bool valid(const imgdes* d);
// 0, -42 (no buffer), -26 (depth not in `depths`) or -1 (area outside the
// image) for one descriptor.
int check(const imgdes* d, unsigned depths);
// Same for a source and a destination of the same depth.
int check_pair(const imgdes* s, const imgdes* d, unsigned depths);
inline bool is_colour8(const imgdes* d) { return img_bpp(d) == 8 && d->imgtype != 1; }
// Bytes per pixel of the work buffer for this image.
inline int work_channels(const imgdes* d) { return (img_bpp(d) == 24 || is_colour8(d)) ? 3 : 1; }
// Integer luminance 0.299 R + 0.587 G + 0.114 B, rounded.
inline int luma(int b, int g, int r) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }
// luma of each of the w 24-bit pixels of s into d (s and d apart).
void luma_row24(const uint8_t* __restrict s, uint8_t* __restrict d, unsigned w);

struct Work {
    unsigned w = 0, h = 0;
    int c = 1;
    kv_ptr<uint8_t> px;
    uint8_t* row(unsigned y) { return px.get() + (size_t)y * w * c; }
    const uint8_t* row(unsigned y) const { return px.get() + (size_t)y * w * c; }
};

// Allocates w x h x c bytes (zero); -14 on failure or overflow.
int alloc_work(Work* wk, unsigned w, unsigned h, int c);
// The w x h pixels from the top-left of src's area, as `c` channels
// (c = 3 from a 1-channel image repeats its level; c = 1 from a colour image
// takes the luminance). -14 when memory fails.
int load_work(const imgdes* src, unsigned w, unsigned h, int c, Work* wk);
// Writes the work buffer to des's area (from its top-left). With `mask`
// (w x h bytes), only the pixels whose mask byte is not 0 are written. -14
// when the colour cache cannot be allocated (nothing has been written then).
int store_work(const Work& wk, imgdes* des, const uint8_t* mask = nullptr);
// store_work into an 8-bit destination that first takes the palette and gray
// flag of the 8-bit source (geometry keeps an image's colours); on failure
// the destination's palette and flag are put back.
int store_work_src_palette(const Work& wk, const imgdes* src, imgdes* des, const uint8_t* mask = nullptr);
// The palette and gray flag of an 8-bit source given to an 8-bit destination
// (nothing when either is not 8-bit or they share the palette).
void take_palette(const imgdes* src, imgdes* des);

// Nearest palette colour (squared distance, lowest index on a tie). The
// colour cube is cut into 32 x 32 x 32 cells; a cell's candidates, found on
// its first use, are the entries whose distance to the cell's nearest point
// is at most the smallest farthest-point distance of any entry, in index
// order: the nearest entry of every colour of the cell, and every entry tied
// with it, is among them, so the search of the candidates gives the same
// answer as a search of the whole palette. The lists of the cells in use lie
// one after another in the order they were first needed, so that the
// searches of an image read a small part of memory; each entry holds the
// colour and the index, and a list is padded to a multiple of eight with
// copies of its last entry for the vector search (a copy ties with its
// original and loses the tie to nothing lower).
struct PaletteMatch {
    const RGBQUAD* pal = nullptr;
    int n = 0;
    kv_ptr<uint32_t> cell_start;  // where each cell's list begins in `pool`
    kv_ptr<uint16_t> cell_count;  // candidates + 1 per cell, 0 = not yet found
    kv_ptr<uint32_t> pool;        // blue | green << 8 | red << 16 | index << 24
    size_t used = 0;
    bool wide = false;            // AVX2 search (simd::level() at init)
    int init(const RGBQUAD* palette, int count);  // -14 on failure
    int nearest(int b, int g, int r);

private:
    void find_candidates(unsigned cell);
};

// The pieces of PaletteMatch for callers that keep their own cells (the
// quantiser's cells are shared by threads): the candidates of `cell` among the
// n entries of `pal`, written to `list` (room for n rounded up to eight)
// padded as PaletteMatch pads them, returning their count; and the index of
// the nearest of the m candidates of a list (AVX2 when `wide`).
int cell_candidates(const RGBQUAD* pal, int n, unsigned cell, uint32_t* list);
int nearest_in_list(const uint32_t* list, int m, int b, int g, int r, bool wide);
// The nearest of a list of at most eight candidates (padded to eight) with
// AVX2, or -1 when the least distance does not fit 16 bits (far colours of
// small palettes; nearest_in_list then decides). The distances of the eight
// entries (byte differences squared and added in pairs) go to 16 bits, where
// the processor finds the least and its first position at once; a list is
// in index order, so the first is the lowest index. In the header so that
// a caller's AVX2 loop takes it inline.
__attribute__((target("avx2,fma"))) inline int nearest8_avx2(const uint32_t* list, int b, int g, int r) {
    const __m256i v = _mm256_set1_epi32(b | g << 8 | r << 16);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list));
    const __m256i d = _mm256_and_si256(_mm256_sub_epi8(_mm256_max_epu8(c, v), _mm256_min_epu8(c, v)),
                                       _mm256_set1_epi32(0x00ffffff));
    const __m256i lo = _mm256_unpacklo_epi8(d, _mm256_setzero_si256());
    const __m256i hi = _mm256_unpackhi_epi8(d, _mm256_setzero_si256());
    const __m256i dist = _mm256_hadd_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
    const __m128i least =
        _mm_minpos_epu16(_mm_packus_epi32(_mm256_castsi256_si128(dist), _mm256_extracti128_si256(dist, 1)));
    const uint32_t at = (uint32_t)_mm_cvtsi128_si32(least);
    return (at & 0xffff) != 0xffff ? (int)(list[(at >> 16) & 7] >> 24) : -1;
}
inline unsigned colour_cell(int b, int g, int r) {
    return (unsigned)(r >> 3) << 10 | (unsigned)(g >> 3) << 5 | (unsigned)(b >> 3);
}

// Sine and cosine of a turn by `angle` degrees, exact for multiples of 90
// (so quarter turns move pixels unchanged).
void turn_sincos(double angle, double* sn, double* cs);

// Rows per band of a parallel loop over rows of `rowbytes` output bytes:
// about 128 KB each, so that a band is worth a task and small areas stay on
// the calling thread.
inline int band_rows(size_t rowbytes) {
    size_t r = ((size_t)1 << 17) / (rowbytes ? rowbytes : 1);
    return r < 1 ? 1 : r > 256 ? 256 : (int)r;
}

// Common sizes of two areas (the smaller width and height).
void common_size(const imgdes* a, const imgdes* b, unsigned* w, unsigned* h);

}  // namespace imgops
