// Work buffers and palette matching for the library operations.
#include "platform/imglib/ops_util.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/par/simd.h"

namespace imgops {

// Moves the pixels of an image area into a packed work buffer and back, matching colours to a
// palette where the destination stores indices. An operation first checks its descriptors, since
// load_work and store_work test neither pointers nor ranges, then loads, works on the buffer and
// stores. Storing to an 8-bit colour image runs through a PaletteMatch, which turns a colour into
// a cell, lists that cell's candidate entries on first use and searches only that list. A palette
// to be taken from the source must be in place before store_work starts, because both the image
// kind and the matching are read from the destination.
bool valid(const imgdes* d) {
    return d && d->bmh && d->ibuff && d->stx <= d->endx && d->sty <= d->endy &&
           (long)d->endx < d->bmh->biWidth && (long)d->endy < d->bmh->biHeight;
}

// A depth other than 1, 8 or 24 gives 0, which no mask can match, so check refuses it whatever
// depths the caller allows.
static unsigned depth_bit(int bpp) { return bpp == 1 ? (unsigned)D1 : bpp == 8 ? (unsigned)D8 : bpp == 24 ? (unsigned)D24 : 0u; }

int check(const imgdes* d, unsigned depths) {
    if (!d || !d->bmh || !d->ibuff) return BAD_IBUF;
    if (!(depth_bit(img_bpp(d)) & depths)) return BAD_BPP;
    if (img_bpp(d) == 8 && !d->palette) return BAD_IBUF;
    // The pointers have passed by now, so a failure here can only mean the area. Its ends are
    // inclusive: a width of 100 allows endx up to 99.
    if (!valid(d)) return BAD_RANGE;
    return 0;
}

int check_pair(const imgdes* s, const imgdes* d, unsigned depths) {
    int rc = check(s, depths);
    if (rc) return rc;
    rc = check(d, depths);
    if (rc) return rc;
    // Both depths may be allowed and still differ, for example 8 and 24 under D8 | D24.
    if (img_bpp(s) != img_bpp(d)) return BAD_BPP;
    return 0;
}

// load_work and store_work do not clip to an area, so a size taken from here is what keeps a
// two-image operation inside both.
void common_size(const imgdes* a, const imgdes* b, unsigned* w, unsigned* h) {
    *w = img_area_w(a) < img_area_w(b) ? img_area_w(a) : img_area_w(b);
    *h = img_area_h(a) < img_area_h(b) ? img_area_h(a) : img_area_h(b);
}

int alloc_work(Work* wk, unsigned w, unsigned h, int c) {
    size_t n;
    if (!kv_mul_ok((size_t)w * (size_t)c, h, &n)) return BAD_MEM;
    // An empty area still gets one byte, so a null pointer means failed memory and nothing else.
    wk->px = kv_alloc<uint8_t>(n ? n : 1);
    if (!wk->px) return BAD_MEM;
    // The sizes are set only once the memory is there; row() computes its offsets from them.
    wk->w = w;
    wk->h = h;
    wk->c = c;
    return 0;
}

int load_work(const imgdes* src, unsigned w, unsigned h, int c, Work* wk) {
    int rc = alloc_work(wk, w, h, c);
    if (rc) return rc;
    int bpp = img_bpp(src);
    bool colour = is_colour8(src);
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* s = img_row(src, src->sty + y);
        uint8_t* o = wk->row(y);
        if (bpp == 24) {
            s += (size_t)src->stx * 3;
            if (c == 3) {
                std::memcpy(o, s, (size_t)w * 3);
            } else {
                // luma takes blue, green, red, the order of the bytes in the row. Bytes 10, 20, 30
                // give (8970 + 11740 + 1140 + 500) / 1000 = 22.
                for (unsigned x = 0; x < w; ++x) o[x] = (uint8_t)luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            }
        } else if (bpp == 8 && colour) {
            s += src->stx;
            const RGBQUAD* pal = src->palette;
            for (unsigned x = 0; x < w; ++x) {
                // An index at or past the palette's count is read as entry 0, which keeps the
                // lookup inside the palette.
                int i = s[x] < src->colors ? s[x] : 0;
                const RGBQUAD& q = pal[i];
                if (c == 3) {
                    o[3 * x] = q.rgbBlue;
                    o[3 * x + 1] = q.rgbGreen;
                    o[3 * x + 2] = q.rgbRed;
                } else {
                    o[x] = (uint8_t)luma(q.rgbBlue, q.rgbGreen, q.rgbRed);
                }
            }
        } else if (bpp == 8) {
            s += src->stx;
            if (c == 1) {
                std::memcpy(o, s, w);
            } else {
                for (unsigned x = 0; x < w; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = s[x];
            }
        } else {  // 1-bit
            for (unsigned x = 0; x < w; ++x) {
                unsigned sx = src->stx + x;
                // The leftmost pixel is the top bit of its byte: sx = 10 is byte 1, shifted right
                // by 5.
                uint8_t v = ((s[sx >> 3] >> (7 - (sx & 7))) & 1) ? 255 : 0;
                if (c == 3)
                    o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
                else
                    o[x] = v;
            }
        }
    }
    return 0;
}

// The masked path of store_work: rotation writes only the pixels the turned
// area reaches.
static void store_masked(const Work& wk, imgdes* des, PaletteMatch* pm, const uint8_t* mask) {
    int bpp = img_bpp(des);
    bool colour = is_colour8(des);
    const int c = wk.c;
    for (unsigned y = 0; y < wk.h; ++y) {
        const uint8_t* s = wk.row(y);
        // The mask is laid out like the work buffer, with wk.w bytes per row, and is not offset by
        // the destination's stx and sty.
        const uint8_t* m = mask + (size_t)y * wk.w;
        uint8_t* d = img_row(des, des->sty + y);
        for (unsigned x = 0; x < wk.w; ++x) {
            if (!m[x]) continue;
            const uint8_t* v = s + (size_t)x * c;
            unsigned dx = des->stx + x;
            if (bpp == 24) {
                for (int k = 0; k < 3; ++k) d[3 * (size_t)dx + k] = c == 3 ? v[k] : v[0];
            } else if (colour) {
                d[dx] = (uint8_t)(c == 3 ? pm->nearest(v[0], v[1], v[2]) : pm->nearest(v[0], v[0], v[0]));
            } else if (bpp == 8) {
                d[dx] = c == 1 ? v[0] : (uint8_t)luma(v[0], v[1], v[2]);
            } else {
                int lv = c == 3 ? luma(v[0], v[1], v[2]) : v[0];
                uint8_t bit = (uint8_t)(0x80 >> (dx & 7));
                // The byte is read, changed in one bit and written back, so neighbouring pixels
                // outside the mask or the area keep their values.
                d[dx >> 3] = lv >= 128 ? (uint8_t)(d[dx >> 3] | bit) : (uint8_t)(d[dx >> 3] & ~bit);
            }
        }
    }
}

int store_work(const Work& wk, imgdes* des, const uint8_t* mask) {
    int bpp = img_bpp(des);
    unsigned w = wk.w, h = wk.h;
    int c = wk.c;
    PaletteMatch pm;
    bool colour = is_colour8(des);
    // Only a colour destination needs the matcher, and its init is the only step that can fail. It
    // comes before both the masked and the plain path.
    if (colour) {
        int rc = pm.init(des->palette, des->colors);
        if (rc) return rc;
    }
    if (mask) {
        store_masked(wk, des, &pm, mask);
        return 0;
    }
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* s = wk.row(y);
        uint8_t* d = img_row(des, des->sty + y);
        if (bpp == 24) {
            d += (size_t)des->stx * 3;
            if (c == 3) {
                std::memcpy(d, s, (size_t)w * 3);
            } else {
                for (unsigned x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
            }
        } else if (bpp == 8 && colour) {
            d += des->stx;
            for (unsigned x = 0; x < w; ++x) {
                int b, g, r;
                if (c == 3) {
                    b = s[3 * x];
                    g = s[3 * x + 1];
                    r = s[3 * x + 2];
                } else {
                    b = g = r = s[x];
                }
                // Palettes may hold a colour twice. If entries 5 and 9 are equal and the pixel is
                // 9, a search would return 5; this test keeps 9 and saves the search. An old index
                // past the palette has no colour to compare and goes to the search.
                if (d[x] < des->colors) {
                    const RGBQUAD& q = des->palette[d[x]];
                    if (q.rgbBlue == b && q.rgbGreen == g && q.rgbRed == r) continue;
                }
                d[x] = (uint8_t)pm.nearest(b, g, r);
            }
        } else if (bpp == 8) {
            d += des->stx;
            if (c == 1) {
                std::memcpy(d, s, w);
            } else {
                for (unsigned x = 0; x < w; ++x) d[x] = (uint8_t)luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            }
        } else {  // 1-bit
            for (unsigned x = 0; x < w; ++x) {
                int v = c == 3 ? luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]) : s[x];
                unsigned dx = des->stx + x;
                uint8_t m = (uint8_t)(0x80 >> (dx & 7));
                d[dx >> 3] = v >= 128 ? (uint8_t)(d[dx >> 3] | m) : (uint8_t)(d[dx >> 3] & ~m);
            }
        }
    }
    return 0;
}

// With SSE2, four pixels at a time: their bytes spread to one 32-bit lane
// each (the fourth byte, the next pixel's blue, has weight 0), the weighted
// sums of pairs added up per pixel, exact in integers. The division by 1000
// is (sum + 0.5) * 0.001 in single precision, truncated: for integer sums
// below 2^18 the quotient is at least 0.0005 away from the next whole
// number, and the two roundings move it by less than 0.00004.
void luma_row24(const uint8_t* __restrict s, uint8_t* __restrict d, unsigned w) {
    unsigned x = 0;
#ifdef __SSE2__
    const __m128i coef = _mm_setr_epi16(114, 587, 299, 0, 114, 587, 299, 0), zero = _mm_setzero_si128();
    // The same 500 that luma adds, so the vector and scalar pixels round alike.
    const __m128i round = _mm_set1_epi32(500);
    const __m128 half = _mm_set1_ps(0.5f), milli = _mm_set1_ps(0.001f);
    // 16 bytes are read from pixel x: they stay inside the row while x + 6 <= w.
    for (; x + 6 <= w; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * (size_t)x));
        // Shifting by 3, 6 and 9 bytes brings pixels 1, 2 and 3 to the front; the unpacks then
        // leave one pixel at the start of each 32-bit lane.
        __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
        __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
        __m128i px = _mm_unpacklo_epi64(p01, p23);
        __m128 a = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(px, zero), coef));
        __m128 b = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(px, zero), coef));
        // Each pixel has two partial sums side by side, 114 B + 587 G and 299 R. The shuffles
        // gather the first kind and the second kind for all four pixels; the float casts only
        // relabel the bits.
        __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                    _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        sum = _mm_add_epi32(sum, round);
        // The half matters at exact multiples: a sum of 22000 becomes about 22.0005 and truncates
        // to 22, where a product rounded slightly low would give 21.
        __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), half), milli));
        // The largest sum is 255500, so quotients stay within 0 to 255 and neither saturating pack
        // alters them.
        q = _mm_packs_epi32(q, q);
        q = _mm_packus_epi16(q, q);
        int32_t four = _mm_cvtsi128_si32(q);
        std::memcpy(d + x, &four, 4);
    }
#endif
    // Takes what the vector loop left, or the whole row without SSE2. With w = 10 the vector loop
    // runs at x = 0 and 4, and pixels 8 and 9 are done here.
    for (; x < w; ++x) {
        const uint8_t* p = s + 3 * (size_t)x;
        d[x] = (uint8_t)luma(p[0], p[1], p[2]);
    }
}

void take_palette(const imgdes* src, imgdes* des) {
    if (img_bpp(src) != 8 || img_bpp(des) != 8 || src->palette == des->palette) return;
    // Limited to the smaller palette; destination entries beyond it keep their colours.
    int n = src->colors < des->colors ? src->colors : des->colors;
    if (n > 256) n = 256;
    std::memcpy(des->palette, src->palette, (size_t)n * sizeof(RGBQUAD));
    des->imgtype = src->imgtype;
}

int store_work_src_palette(const Work& wk, const imgdes* src, imgdes* des, const uint8_t* mask) {
    if (img_bpp(src) != 8 || img_bpp(des) != 8 || src->palette == des->palette) return store_work(wk, des, mask);
    RGBQUAD saved[256];
    int n = des->colors < 256 ? des->colors : 256, type = des->imgtype;
    // take_palette changes at most these n entries, so the copy is enough to undo it.
    std::memcpy(saved, des->palette, (size_t)n * sizeof(RGBQUAD));
    take_palette(src, des);
    int rc = store_work(wk, des, mask);
    // store_work fails only before it writes a pixel, so putting back the palette and imgtype
    // restores the destination completely.
    if (rc) {
        std::memcpy(des->palette, saved, (size_t)n * sizeof(RGBQUAD));
        des->imgtype = type;
    }
    return rc;
}

// Five bits per channel, matching colour_cell, whose largest result is 32767.
static const unsigned kCells = 32 * 32 * 32;

// Keeps the palette pointer, not a copy, and lists are cached, so the palette must stay alive and
// unchanged while the matcher is used. The count is held to 1 to 256 because an index has eight
// bits in a pool entry; even a count of 0 makes entry 0 readable.
int PaletteMatch::init(const RGBQUAD* palette, int count) {
    pal = palette;
    n = count < 1 ? 1 : (count > 256 ? 256 : count);
    used = 0;
    wide = simd::level() >= simd::SIMD_AVX2;
    cell_start = kv_alloc<uint32_t>(kCells);
    cell_count = kv_alloc<uint16_t>(kCells);
    // Room for the worst case, every cell listing every entry after padding: n = 17 takes 24
    // places per cell.
    pool = kv_alloc<uint32_t>((size_t)kCells * (size_t)((n + 7) & ~7));
    if (!cell_start || !cell_count || !pool) return BAD_MEM;
    return 0;
}

// Squared distance from v to the interval [lo, lo + 7] and to its far end,
// in whole numbers without branches, so that the loop over the entries runs
// in vector lanes.
static inline int axis_near(int v, int lo) {
    // Zero inside the interval. With lo = 8, v = 10 gives 0, while v = 3 and v = 20 are both 5
    // away and give 25.
    const int d = std::max(0, std::max(lo - v, v - (lo + 7)));
    return d * d;
}
static inline int axis_far(int v, int lo) {
    // With lo = 8, v = 10 is farthest from 15 and gives 25; v = 20 is farthest from 8 and gives
    // 144.
    const int d = std::max(v - lo, lo + 7 - v);
    return d * d;
}

int cell_candidates(const RGBQUAD* pal, int n, unsigned cell, uint32_t* list) {
    // Undoes colour_cell to get the cell's lowest corner: cell 1058 = 1 << 10 | 1 << 5 | 2 starts
    // at red 8, green 8, blue 16.
    const int lr = (int)(cell >> 10) * 8, lg = (int)((cell >> 5) & 31) * 8, lb = (int)(cell & 31) * 8;
    int near[256], bound = 3 * 255 * 255 + 1;
    for (int i = 0; i < n; ++i) {
        uint32_t c;
        // Reading the entry as one integer turns the channels into shifts, which suits vector
        // lanes; it relies on blue being the lowest byte.
        std::memcpy(&c, &pal[i], 4);
        const int b = (int)(c & 255), g = (int)((c >> 8) & 255), r = (int)((c >> 16) & 255);
        near[i] = axis_near(r, lr) + axis_near(g, lg) + axis_near(b, lb);
        bound = std::min(bound, axis_far(r, lr) + axis_far(g, lg) + axis_far(b, lb));
    }
    // A second pass is needed because the bound is final only after all entries are seen. The
    // entry that set it has a near distance no greater than its far one, so with n at least 1 the
    // list is never empty and list[k - 1] below exists.
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (near[i] <= bound)
            list[k++] = (uint32_t)pal[i].rgbBlue | (uint32_t)pal[i].rgbGreen << 8 | (uint32_t)pal[i].rgbRed << 16 |
                        (uint32_t)i << 24;
    const int padded = (k + 7) & ~7;
    for (int j = k; j < padded; ++j) list[j] = list[k - 1];
    return k;
}

void PaletteMatch::find_candidates(unsigned cell) {
    // Every cell is found once and lists at most n entries, padded to a
    // multiple of eight: the pool holds them all.
    const int k = cell_candidates(pal, n, cell, pool.get() + used);
    cell_start[cell] = (uint32_t)used;
    // Stored plus one so that 0 can mean not found; 256 candidates give 257, which needs more than
    // a byte.
    cell_count[cell] = (uint16_t)(k + 1);
    used += (size_t)((k + 7) & ~7);
}

// The least of (distance << 8 | index) over the list, eight entries a step:
// the least distance, and the lowest index among the entries at it.
__attribute__((target("avx2,fma"))) static int nearest_avx2(const uint32_t* list, int m, int b, int g, int r) {
    if (m <= 8) {
        const int i = nearest8_avx2(list, b, g, r);
        if (i >= 0) return i;
    }
    const __m256i vb = _mm256_set1_epi32(b), vg = _mm256_set1_epi32(g), vr = _mm256_set1_epi32(r);
    const __m256i ff = _mm256_set1_epi32(255);
    // All ones is the largest unsigned value, so any real candidate replaces it.
    __m256i best = _mm256_set1_epi32(-1);
    // Reads whole groups of eight, so m = 9 reads 16 entries; the list must be padded.
    for (int j = 0; j < m; j += 8) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list + j));
        __m256i db = _mm256_sub_epi32(vb, _mm256_and_si256(c, ff));
        __m256i dg = _mm256_sub_epi32(vg, _mm256_and_si256(_mm256_srli_epi32(c, 8), ff));
        __m256i dr = _mm256_sub_epi32(vr, _mm256_and_si256(_mm256_srli_epi32(c, 16), ff));
        __m256i d = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(db, db), _mm256_mullo_epi32(dg, dg)),
                                     _mm256_mullo_epi32(dr, dr));
        // A distance is at most 195075, below 2^18, so it fits above the index byte. Distance 25
        // at indices 3 and 7 gives 6403 and 6407, and the minimum picks index 3.
        best = _mm256_min_epu32(best, _mm256_or_si256(_mm256_slli_epi32(d, 8), _mm256_srli_epi32(c, 24)));
    }
    // Folds eight lanes to four, then two, then one; the low byte of the survivor is the index.
    __m128i x = _mm_min_epu32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    x = _mm_min_epu32(x, _mm_shuffle_epi32(x, 0x4e));
    x = _mm_min_epu32(x, _mm_shuffle_epi32(x, 0xb1));
    return _mm_cvtsi128_si32(x) & 255;
}

int nearest_in_list(const uint32_t* list, int m, int b, int g, int r, bool wide) {
    if (wide) return nearest_avx2(list, m, b, g, r);
    // The first candidate of least distance, without a branch per candidate
    // (which of them wins is not foreseeable).
    uint32_t best = list[0];
    long bestd = -1;
    for (int j = 0; j < m; ++j) {
        const uint32_t e = list[j];
        long db = b - (long)(e & 255), dg = g - (long)((e >> 8) & 255), dr = r - (long)((e >> 16) & 255);
        const long d = db * db + dg * dg + dr * dr;
        // The strict comparison keeps the earlier entry on a tie, which is the lowest index since
        // lists are in index order. The negative start makes the first candidate win
        // unconditionally.
        const bool lt = bestd < 0 || d < bestd;
        bestd = lt ? d : bestd;
        best = lt ? e : best;
    }
    return (int)(best >> 24);
}

// Levels must lie in 0 to 255, or the cell falls outside the tables. A first visit to a cell
// writes to the tables and the pool, so threads cannot share one matcher without locking.
int PaletteMatch::nearest(int b, int g, int r) {
    const unsigned cell = colour_cell(b, g, r);
    if (!cell_count[cell]) find_candidates(cell);
    return nearest_in_list(pool.get() + cell_start[cell], cell_count[cell] - 1, b, g, r, wide);
}

}  // namespace imgops
