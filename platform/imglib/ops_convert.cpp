// Conversions between 1-bit, 8-bit palette, 8-bit grayscale and 24-bit
// images, and the colour quantiser behind them.
//
// Gray levels are luminances (299 R + 587 G + 114 B + 500) / 1000 in integer
// arithmetic. A destination that becomes grayscale gets the gray-ramp
// palette and imgtype 1; one that holds colours gets imgtype 0. The pixels
// converted are those of the source area, written to the destination area
// from its top-left corner.
//
// Quantiser (convertrgbtopalex, reduceimagecolors): median cut. The colours
// of the area (for 24-bit, grouped in cells of 5 bits per channel, each cell
// standing for the mean of its pixels) are split, box by box, at the
// pixel-count median of the longest side of the box whose longest side is
// longest, until there are as many boxes as colours wanted or no box holds
// two different colours. Each box gives the pixel-weighted mean of its
// colours. Pixels then take the nearest entry (squared distance, lowest
// index on a tie); method 2 of convertrgbtopalex diffuses each pixel's error
// to its right and lower neighbours with the Floyd-Steinberg weights 7, 3, 5,
// 1 (/ 16, integer division toward zero), left to right on every row.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

using namespace imgops;

namespace {

void gray_palette(imgdes* d) {
    for (int i = 0; i < d->colors && i < 256; ++i) {
        d->palette[i].rgbBlue = d->palette[i].rgbGreen = d->palette[i].rgbRed = (BYTE)i;
        d->palette[i].rgbReserved = 0;
    }
    d->imgtype = 1;
}

struct ColourItem {
    unsigned long long sum[3];  // blue, green, red sums
    unsigned long long count;
    int c[3];                   // representative colour
};

struct CellSum {
    unsigned long long sum[3], count;
};

struct Box {
    size_t begin, end;  // items [begin, end)
    int axis;
    int range;
};

void measure(Box* b, const std::vector<ColourItem>& it) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = b->begin; i < b->end; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], it[i].c[k]);
            hi[k] = std::max(hi[k], it[i].c[k]);
        }
    // Ties between sides go to green, then red, then blue (eye sensitivity).
    static const int order[3] = {1, 2, 0};
    b->axis = order[0];
    b->range = -1;
    for (int o : order)
        if (hi[o] - lo[o] > b->range) {
            b->range = hi[o] - lo[o];
            b->axis = o;
        }
}

// Median cut of `items` into at most `ncolors` entries written to `pal`;
// returns the number of entries.
int median_cut(std::vector<ColourItem>& items, int ncolors, RGBQUAD* pal) {
    std::vector<Box> boxes;
    if (items.empty()) return 0;
    Box first{0, items.size(), 0, 0};
    measure(&first, items);
    boxes.push_back(first);
    while ((int)boxes.size() < ncolors) {
        int pick = -1;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].range > 0 && (pick < 0 || boxes[i].range > boxes[pick].range)) pick = (int)i;
        if (pick < 0) break;
        Box b = boxes[pick];
        int ax = b.axis;
        std::stable_sort(items.begin() + (long)b.begin, items.begin() + (long)b.end,
                         [ax](const ColourItem& p, const ColourItem& q) { return p.c[ax] < q.c[ax]; });
        unsigned long long total = 0, cum = 0;
        for (size_t i = b.begin; i < b.end; ++i) total += items[i].count;
        size_t cut = b.begin + 1;
        for (size_t i = b.begin; i < b.end; ++i) {
            cum += items[i].count;
            if (cum * 2 >= total) {
                cut = i + 1;
                break;
            }
        }
        // Both halves must hold something and the cut must fall between two
        // different values of the axis.
        if (cut >= b.end) cut = b.end - 1;
        while (cut > b.begin + 1 && items[cut].c[ax] == items[cut - 1].c[ax]) --cut;
        while (cut < b.end - 1 && items[cut].c[ax] == items[cut - 1].c[ax]) ++cut;
        Box l{b.begin, cut, 0, 0}, r{cut, b.end, 0, 0};
        measure(&l, items);
        measure(&r, items);
        boxes[pick] = l;
        boxes.push_back(r);
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        unsigned long long s[3] = {0, 0, 0}, n = 0;
        for (size_t j = boxes[i].begin; j < boxes[i].end; ++j) {
            for (int k = 0; k < 3; ++k) s[k] += items[j].sum[k];
            n += items[j].count;
        }
        pal[i].rgbBlue = (BYTE)((s[0] + n / 2) / n);
        pal[i].rgbGreen = (BYTE)((s[1] + n / 2) / n);
        pal[i].rgbRed = (BYTE)((s[2] + n / 2) / n);
        pal[i].rgbReserved = 0;
    }
    return (int)boxes.size();
}

// Row routines take their sizes and tables as values, so that the byte
// stores cannot be taken to change them.

void map_row(const uint8_t* level, const uint8_t* s, uint8_t* d, unsigned w) {
    for (unsigned x = 0; x < w; ++x) d[x] = level[s[x]];
}

// Each pixel's colour is a word of blue, green, red and a fourth byte that the
// next pixel's store overwrites.
void colour_row(const uint32_t* colour, const uint8_t* s, uint8_t* d, unsigned w) {
    unsigned x = 0;
    for (; x + 1 < w; ++x) std::memcpy(d + 3 * (size_t)x, &colour[s[x]], 4);
    if (x < w) {
        uint32_t v = colour[s[x]];
        d[3 * (size_t)x] = (uint8_t)v;
        d[3 * (size_t)x + 1] = (uint8_t)(v >> 8);
        d[3 * (size_t)x + 2] = (uint8_t)(v >> 16);
    }
}

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Luminances of 32 pixels a step. Each 128-bit lane takes four pixels and
// spreads them into 16-bit blue-green pairs and red-zero pairs, so that two
// multiply-adds give 299 R + 587 G + 114 B. The division by 1000 of that
// sum plus 500 (below 2^18) is exact as ((sum >> 3) * 33555) >> 22: the
// sum >> 3 stays below 2^15, where the reciprocal's error of 71 / 2^22
// never reaches the next multiple of 125. With `stream`, d must be 32-byte
// aligned and the levels go to memory past the caches: a whole image of them
// is not read again soon, and the caches need not first fetch the lines
// about to be overwritten (a fifth of the traffic of a large conversion).
template <bool stream>
__attribute__((target("avx2,fma"))) unsigned luma_row24_avx2(const uint8_t* s, uint8_t* d, unsigned w) {
    const __m256i bg = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                        0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i r0 = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                        2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i kbg = _mm256_set1_epi32(587 << 16 | 114), kr = _mm256_set1_epi32(299);
    const __m256i round = _mm256_set1_epi32(500), recip = _mm256_set1_epi16((short)33555);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    unsigned x = 0;
    // A step's last load reads 4 bytes past its 32 pixels.
    for (; x + 34 <= w; x += 32) {
        const uint8_t* p = s + 3 * (size_t)x;
        _mm_prefetch(reinterpret_cast<const char*>(p + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + 2048 + 64), _MM_HINT_T0);
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24 * k))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24 * k + 12)), 1);
            __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, bg), kbg),
                                           _mm256_madd_epi16(_mm256_shuffle_epi8(v, r0), kr));
            q[k] = _mm256_srli_epi32(_mm256_add_epi32(sum, round), 3);
        }
        __m256i a = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_packus_epi32(q[0], q[1]), recip), 6);
        __m256i b = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_packus_epi32(q[2], q[3]), recip), 6);
        __m256i g = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        if (stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x), g);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), g);
    }
    return x;
}

// As luma_row24_avx2 on 64 pixels a step, 16 per register: a byte
// permutation takes the blue-green and red-zero pairs of 16 pixels from the
// 48 bytes of one masked load (which reads nothing past them), and the sums
// narrow in order. The caller has aligned d when streaming. Operations with
// an undefined pass-through take their zero-masked forms, the same
// instructions, which g++ 12 does not warn about.
template <bool stream>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) unsigned luma_row24_avx512(const uint8_t* s, uint8_t* d,
                                                                                   unsigned w) {
    alignas(64) uint8_t ibg[64], ir[64];
    for (int p = 0; p < 16; ++p) {
        ibg[4 * p] = (uint8_t)(3 * p), ibg[4 * p + 1] = 0, ibg[4 * p + 2] = (uint8_t)(3 * p + 1), ibg[4 * p + 3] = 0;
        ir[4 * p] = (uint8_t)(3 * p + 2), ir[4 * p + 1] = ir[4 * p + 2] = ir[4 * p + 3] = 0;
    }
    const __m512i bg = _mm512_load_si512(ibg), r0 = _mm512_load_si512(ir);
    const __mmask64 even = 0x5555555555555555ull, first = 0x1111111111111111ull, bytes48 = (1ull << 48) - 1;
    const __mmask32 all32 = (__mmask32)-1;
    const __mmask16 all16 = (__mmask16)-1;
    const __mmask8 all8 = (__mmask8)-1;
    const __m512i kbg = _mm512_set1_epi32(587 << 16 | 114), kr = _mm512_set1_epi32(299);
    const __m512i round = _mm512_set1_epi32(500), recip = _mm512_set1_epi16((short)33555);
    unsigned x = 0;
    for (; x + 64 <= w; x += 64) {
        const uint8_t* p = s + 3 * (size_t)x;
        _mm_prefetch(reinterpret_cast<const char*>(p + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + 2048 + 64), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + 2048 + 128), _MM_HINT_T0);
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m512i v = _mm512_maskz_loadu_epi8(bytes48, p + 48 * k);
            const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(_mm512_maskz_permutexvar_epi8(even, bg, v), kbg),
                                                 _mm512_madd_epi16(_mm512_maskz_permutexvar_epi8(first, r0, v), kr));
            q[k] = _mm512_maskz_cvtepi32_epi16(all16, _mm512_maskz_srli_epi32(all16, _mm512_add_epi32(sum, round), 3));
        }
        const __m512i a = _mm512_srli_epi16(
            _mm512_mulhi_epu16(_mm512_maskz_inserti64x4(all8, _mm512_castsi256_si512(q[0]), q[1], 1), recip), 6);
        const __m512i b = _mm512_srli_epi16(
            _mm512_mulhi_epu16(_mm512_maskz_inserti64x4(all8, _mm512_castsi256_si512(q[2]), q[3], 1), recip), 6);
        const __m256i ga = _mm512_maskz_cvtepi16_epi8(all32, a), gb = _mm512_maskz_cvtepi16_epi8(all32, b);
        if (stream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x), ga);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x + 32), gb);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), ga);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 32), gb);
        }
    }
    return x;
}

// Levels written past the caches from this many pixels on (see
// luma_row24_avx2): a smaller result may well be read again while cached.
constexpr size_t GRAY_STREAM_FROM = (size_t)8 << 20;

// With `stream`, the pixels before the first 32-byte boundary of the row's
// levels go the plain way, so that the streamed stores are whole aligned
// lines; a band that streamed ends with a fence (see colortogray).
void gray_row24(const uint8_t* s, uint8_t* d, unsigned w, bool stream) {
    const int lv = simd::level();
    unsigned x = 0;
    if (lv >= simd::SIMD_AVX2) {
        const unsigned head = (unsigned)(-(uintptr_t)d & 31);
        stream = stream && head < w;
        if (stream) {
            luma_row24(s, d, head);
            x = head;
        }
        if (lv >= simd::SIMD_AVX512)
            x += stream ? luma_row24_avx512<true>(s + 3 * (size_t)x, d + x, w - x)
                        : luma_row24_avx512<false>(s + 3 * (size_t)x, d + x, w - x);
        x += stream ? luma_row24_avx2<true>(s + 3 * (size_t)x, d + x, w - x)
                    : luma_row24_avx2<false>(s + 3 * (size_t)x, d + x, w - x);
    }
    if (lv >= simd::SIMD_SSE2) {
        luma_row24(s + 3 * (size_t)x, d + x, w - x);
        return;
    }
    for (; x < w; ++x) d[x] = (uint8_t)luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
}

}  // namespace

int colortogray(imgdes* srcimg, imgdes* desimg) {
    int rc = check(srcimg, D8 | D24);
    if (rc) return rc;
    if ((rc = check(desimg, D8))) return rc;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    if (img_bpp(srcimg) == 8 && srcimg->ibuff == desimg->ibuff) {
        // One image (in place, or two areas that may overlap): all levels
        // are read into a copy first.
        Work wk;
        if ((rc = load_work(srcimg, w, h, 1, &wk))) return rc;
        for (unsigned y = 0; y < h; ++y) std::memcpy(img_row(desimg, desimg->sty + y) + desimg->stx, wk.row(y), w);
        gray_palette(desimg);
        return 0;
    }
    // An 8-bit source maps each index through a table of the levels of its
    // palette entries (the index itself for grayscale), row by row.
    uint8_t level[256];
    if (img_bpp(srcimg) == 8)
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& q = srcimg->palette[i < srcimg->colors ? i : 0];
            level[i] = is_colour8(srcimg) ? (uint8_t)luma(q.rgbBlue, q.rgbGreen, q.rgbRed) : (uint8_t)i;
        }
    // Different buffers: each row on its own, in bands on all cores.
    const bool stream = img_bpp(srcimg) == 24 && simd::level() >= simd::SIMD_AVX2 && (size_t)w * h >= GRAY_STREAM_FROM;
    par::for_range(0, (int)h, band_rows(w), [&](int y0, int y1) {
        for (int y = y1 - 1; y >= y0; --y) {  // in memory order (rows lie bottom-up)
            const uint8_t* s = img_row(srcimg, srcimg->sty + y);
            uint8_t* d = img_row(desimg, desimg->sty + y) + desimg->stx;
            if (img_bpp(srcimg) == 24)
                gray_row24(s + (size_t)srcimg->stx * 3, d, w, stream);
            else
                map_row(level, s + srcimg->stx, d, w);
        }
        // Streamed stores are weakly ordered: they must be visible before
        // the band is reported done.
        if (stream) _mm_sfence();
    });
    gray_palette(desimg);
    return 0;
}

int convertpaltorgb(imgdes* srcimg, imgdes* desimg) {
    int rc = check(srcimg, D8);
    if (rc) return rc;
    if ((rc = check(desimg, D24))) return rc;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = srcimg->palette[i < srcimg->colors ? i : 0];
        colour[i] = (uint32_t)q.rgbBlue | (uint32_t)q.rgbGreen << 8 | (uint32_t)q.rgbRed << 16;
    }
    par::for_range(0, (int)h, band_rows(3 * (size_t)w), [&](int y0, int y1) {
        for (int y = y1 - 1; y >= y0; --y)  // in memory order (rows lie bottom-up)
            colour_row(colour, img_row(srcimg, srcimg->sty + y) + srcimg->stx,
                       img_row(desimg, desimg->sty + y) + (size_t)desimg->stx * 3, w);
    });
    return 0;
}

namespace {

// Byte b with its bits in the opposite order: movemask gives the first pixel
// in the lowest bit, a 1-bit row keeps it in the highest.
struct Reversed {
    uint8_t v[256];
    constexpr Reversed() : v() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                if (b & (1 << k)) v[b] = (uint8_t)(v[b] | (0x80 >> k));
    }
};
constexpr Reversed kReversed;

// Pixels [x, x1) of a 1-bit row to levels, one bit at a time.
void bits_to_levels(const uint8_t* lev, const uint8_t* s, unsigned stx, unsigned x, unsigned x1, uint8_t* d) {
    for (; x < x1; ++x) {
        unsigned sx = stx + x;
        d[x] = lev[(s[sx >> 3] >> (7 - (sx & 7))) & 1];
    }
}

// Pixels [x, x1) of a row of stored values to bits set where on[] says so,
// the other bits of the bytes kept.
void levels_to_bits(const bool* on, const uint8_t* s, unsigned dstx, unsigned x, unsigned x1, uint8_t* d) {
    for (; x < x1; ++x) {
        unsigned dx = dstx + x;
        uint8_t m = (uint8_t)(0x80 >> (dx & 7));
        d[dx >> 3] = on[s[x]] ? (uint8_t)(d[dx >> 3] | m) : (uint8_t)(d[dx >> 3] & ~m);
    }
}

}  // namespace

int convert1bitto8bit(imgdes* srcimg, imgdes* desimg) {
    int rc = check(srcimg, D1);
    if (rc) return rc;
    if ((rc = check(desimg, D8))) return rc;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    uint8_t lev[2] = {0, 255};
    for (int i = 0; i < 2 && srcimg->palette && i < srcimg->colors; ++i)
        lev[i] = (uint8_t)luma(srcimg->palette[i].rgbBlue, srcimg->palette[i].rgbGreen, srcimg->palette[i].rgbRed);
    // The eight levels of every source byte, so whole bytes go in one store.
    uint64_t eight[256];
    for (int b = 0; b < 256; ++b) {
        uint8_t px[8];
        for (int k = 0; k < 8; ++k) px[k] = lev[(b >> (7 - k)) & 1];
        std::memcpy(&eight[b], px, 8);
    }
    const unsigned stx = srcimg->stx, head = (8 - (stx & 7)) & 7;
    par::for_range(0, (int)h, band_rows(w), [&](int y0, int y1) {
        for (int y = y1 - 1; y >= y0; --y) {  // in memory order (rows lie bottom-up)
            const uint8_t* s = img_row(srcimg, srcimg->sty + y);
            uint8_t* d = img_row(desimg, desimg->sty + y) + desimg->stx;
            unsigned x = head < w ? head : w;
            bits_to_levels(lev, s, stx, 0, x, d);
            for (; x + 8 <= w; x += 8) std::memcpy(d + x, &eight[s[(stx + x) >> 3]], 8);
            bits_to_levels(lev, s, stx, x, w, d);
        }
    });
    gray_palette(desimg);
    return 0;
}

namespace {

// Threshold at the middle level: rows are independent, so bands of them go
// to all cores. A gray source's bit is the top bit of its value, which
// movemask gathers sixteen pixels at a time.
void threshold_rows(const imgdes* srcimg, imgdes* desimg, unsigned w, unsigned h) {
    bool on[256];
    const bool colour = is_colour8(srcimg);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD* q = colour ? &srcimg->palette[i < srcimg->colors ? i : 0] : nullptr;
        on[i] = (q ? luma(q->rgbBlue, q->rgbGreen, q->rgbRed) : i) >= 128;
    }
    const unsigned dstx = desimg->stx, head = (8 - (dstx & 7)) & 7;
    par::for_range(0, (int)h, band_rows(w), [&](int y0, int y1) {
        for (int y = y1 - 1; y >= y0; --y) {  // in memory order (rows lie bottom-up)
            const uint8_t* s = img_row(srcimg, srcimg->sty + y) + srcimg->stx;
            uint8_t* d = img_row(desimg, desimg->sty + y);
            unsigned x = head < w ? head : w;
            levels_to_bits(on, s, dstx, 0, x, d);
            uint8_t* o = d + ((dstx + x) >> 3);
            if (!colour)
                for (; x + 16 <= w; x += 16, o += 2) {
                    int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
                    o[0] = kReversed.v[m & 255];
                    o[1] = kReversed.v[m >> 8];
                }
            for (; x + 8 <= w; x += 8, ++o) {
                unsigned b = 0;
                for (int k = 0; k < 8; ++k) b = (b << 1) | (unsigned)on[s[x + k]];
                *o = (uint8_t)b;
            }
            levels_to_bits(on, s, dstx, x, w, d);
        }
    });
}

// Floyd-Steinberg diffusion to the right and below: serial, row after row.
int diffuse_rows(const imgdes* srcimg, imgdes* desimg, unsigned w, unsigned h) {
    int rc;
    Work wk;
    if ((rc = load_work(srcimg, w, h, 1, &wk))) return rc;
    kv_ptr<int> err = kv_alloc<int>((size_t)w + 2), next = kv_alloc<int>((size_t)w + 2);
    if (!err || !next) return BAD_MEM;
    for (unsigned y = 0; y < h; ++y) {
        uint8_t* d = img_row(desimg, desimg->sty + y);
        const uint8_t* s = wk.row(y);
        for (unsigned x = 0; x < w; ++x) {
            int v = clamp255(s[x] + err[x + 1]);
            int bit = v >= 128;
            int e = v - (bit ? 255 : 0);
            err[x + 2] += e * 7 / 16;
            next[x] += e * 3 / 16;
            next[x + 1] += e * 5 / 16;
            next[x + 2] += e / 16;
            unsigned dx = desimg->stx + x;
            uint8_t m = (uint8_t)(0x80 >> (dx & 7));
            d[dx >> 3] = bit ? (uint8_t)(d[dx >> 3] | m) : (uint8_t)(d[dx >> 3] & ~m);
        }
        std::swap(err, next);
        std::memset(next.get(), 0, sizeof(int) * ((size_t)w + 2));
    }
    return 0;
}

}  // namespace

int convert8bitto1bit(int mode, imgdes* srcimg, imgdes* desimg) {
    int rc = check(srcimg, D8);
    if (rc) return rc;
    if ((rc = check(desimg, D1))) return rc;
    if (mode != 0 && mode != 1) return BAD_RANGE;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    if (mode == 0) {
        threshold_rows(srcimg, desimg, w, h);
    } else if ((rc = diffuse_rows(srcimg, desimg, w, h))) {
        return rc;
    }
    if (desimg->palette && desimg->colors >= 2) {
        desimg->palette[0] = RGBQUAD{0, 0, 0, 0};
        desimg->palette[1] = RGBQUAD{255, 255, 255, 0};
    }
    desimg->imgtype = 0;
    return 0;
}

namespace {

// Nearest palette entries for threads at once: PaletteMatch's cells, each
// found by the first thread that needs it and published whole with a release
// store, so that a thread reading a cell's word with acquire sees its list.
// A thread that finds a cell being found by another does the search from its
// own copy rather than wait. A cell's word is 0 (not found), kBusy, or the
// start of its list in `pool` << 9 | its count.
struct SharedMatch {
    static constexpr uint32_t kBusy = 0xffffffffu;
    const RGBQUAD* pal = nullptr;
    int n = 0;
    bool wide = false;
    uint32_t colour[256];  // blue | green << 8 | red << 16
    kv_ptr<uint32_t> cell;
    kv_ptr<uint32_t> pool;
    std::atomic<size_t> used{0};

    int init(const RGBQUAD* palette, int count) {
        pal = palette;
        n = count < 1 ? 1 : count;
        wide = simd::level() >= simd::SIMD_AVX2;
        for (int i = 0; i < 256; ++i)
            colour[i] = i < n ? (uint32_t)pal[i].rgbBlue | (uint32_t)pal[i].rgbGreen << 8 | (uint32_t)pal[i].rgbRed << 16 : 0;
        cell = kv_alloc<uint32_t>(32768);
        // Every cell is published once, with at most n entries padded to
        // eight: (2^15 cells x 256) << 9 still fits the word.
        pool = kv_alloc<uint32_t>((size_t)32768 * (size_t)((n + 7) & ~7));
        return cell && pool ? 0 : BAD_MEM;
    }

    // Wide: called from an AVX2 loop, which takes the short lists' search
    // inline.
    template <bool Wide>
    int nearest(int b, int g, int r) {
        const unsigned c = colour_cell(b, g, r);
        std::atomic_ref<uint32_t> word(cell[c]);
        uint32_t v = word.load(std::memory_order_acquire);
        if (v == 0 || v == kBusy) return find(c, v, b, g, r);
        const uint32_t* list = pool.get() + (v >> 9);
        const int m = (int)(v & 511);
        // Nearly every list is at most eight long: with AVX2 one step
        // searches it, even a list of one (a branch on the count would be
        // mispredicted more often than it saves).
        if (Wide && m <= 8) {
            const int i = nearest8_avx2(list, b, g, r);
            if (i >= 0) return i;
        }
        // A cell of one candidate (one pixel in nine or so) needs no search.
        if (m == 1) return (int)(list[0] >> 24);
        return nearest_in_list(list, m, b, g, r, wide);
    }

private:
    int find(unsigned c, uint32_t v, int b, int g, int r) {
        uint32_t list[256];
        const int k = cell_candidates(pal, n, c, list);
        std::atomic_ref<uint32_t> word(cell[c]);
        if (v == 0 && word.compare_exchange_strong(v, kBusy, std::memory_order_relaxed)) {
            const size_t padded = (size_t)((k + 7) & ~7);
            const size_t at = used.fetch_add(padded, std::memory_order_relaxed);
            std::memcpy(pool.get() + at, list, padded * sizeof(uint32_t));
            word.store((uint32_t)at << 9 | (uint32_t)k, std::memory_order_release);
        }
        return nearest_in_list(list, k, b, g, r, wide);
    }
};

// Errors are carried in 16 bits, four lanes a pixel (blue, green, red and a
// lane kept 0): a pixel's error is within +-255, what it receives from the
// row above at most 9/16 of that.
using Err = int16_t;

// The three colour bytes of pixel x of a row of w (four bytes where a fourth
// is there to read).
inline uint32_t pixel_bytes(const uint8_t* p, unsigned x, unsigned w) {
    const uint8_t* q = p + 3 * (size_t)x;
    if (x + 1 < w) {
        uint32_t v;
        std::memcpy(&v, q, 4);
        return v & 0xffffffu;
    }
    return (uint32_t)q[0] | (uint32_t)q[1] << 8 | (uint32_t)q[2] << 16;
}

// Error diffusion along one row. `above` holds what each pixel receives from
// the row above (final before the pixel is taken); what the row passes down
// is written to `below` entry by entry once all three of its pixels above
// have given their share, so that the next row may follow a few pixels
// behind. The sums are whole numbers: the order in which the shares arrive
// does not change them.
struct RowWalk {
    const uint8_t* src;
    uint8_t* dst;
    const Err* above;
    Err* below;
};

// The straightforward walk: each channel on its own.
struct ScalarCarry {
    int right[3] = {0, 0, 0};  // 7/16 of the last error, for the next pixel
    int pend[3] = {0, 0, 0};   // below's entry for the last pixel, but for the next pixel's 3/16
    int last[3] = {0, 0, 0};   // 1/16 of the last error, for below's entry of the next pixel

    void pixel(const RowWalk& rw, unsigned x, unsigned w, SharedMatch* pm) {
        const uint8_t* p = rw.src + 3 * (size_t)x;
        const Err* a = rw.above + 4 * (size_t)x;
        int v[3];
        for (int k = 0; k < 3; ++k) v[k] = clamp255(p[k] + a[k] + right[k]);
        const int idx = pm->nearest<false>(v[0], v[1], v[2]);
        rw.dst[x] = (uint8_t)idx;
        const RGBQUAD& q = pm->pal[idx];
        const int e[3] = {v[0] - q.rgbBlue, v[1] - q.rgbGreen, v[2] - q.rgbRed};
        Err* bl = rw.below + 4 * (size_t)x;
        for (int k = 0; k < 3; ++k) {
            if (x > 0) bl[k - 4] = (Err)(pend[k] + e[k] * 3 / 16);
            right[k] = e[k] * 7 / 16;
            pend[k] = last[k] + e[k] * 5 / 16;
            last[k] = e[k] / 16;
            if (x + 1 == w) bl[k] = (Err)pend[k];
        }
    }
};

// v / 16 toward zero in each 16-bit lane, as C divides.
inline __m128i div16_epi16(__m128i v) {
    return _mm_srai_epi16(_mm_add_epi16(v, _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(15))), 4);
}

// The same walk with the three channels in the lanes of one register: the
// four shares of an error are two 16-bit multiplies and two lane-wise
// divisions; the sums cannot leave 16 bits, so the saturating pack is the
// clamp to 0..255.
template <bool Wide>
struct VectorCarry {
    __m128i right = _mm_setzero_si128(), pend = _mm_setzero_si128(), last = _mm_setzero_si128();

    void pixel(const RowWalk& rw, unsigned x, unsigned w, SharedMatch* pm) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i px = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)pixel_bytes(rw.src, x, w)), zero);
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rw.above + 4 * (size_t)x));
        const __m128i v8 = _mm_packus_epi16(_mm_add_epi16(_mm_add_epi16(px, a), right), zero);
        const uint32_t v = (uint32_t)_mm_cvtsi128_si32(v8);
        const int idx = pm->template nearest<Wide>((int)(v & 255), (int)((v >> 8) & 255), (int)(v >> 16));
        rw.dst[x] = (uint8_t)idx;
        const __m128i q = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)pm->colour[idx]), zero);
        const __m128i e = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), q);
        const __m128i ee = _mm_unpacklo_epi64(e, e);
        const __m128i s75 = div16_epi16(_mm_mullo_epi16(ee, _mm_setr_epi16(7, 7, 7, 0, 5, 5, 5, 0)));
        const __m128i s31 = div16_epi16(_mm_mullo_epi16(ee, _mm_setr_epi16(3, 3, 3, 0, 1, 1, 1, 0)));
        Err* bl = rw.below + 4 * (size_t)x;
        if (x > 0) _mm_storel_epi64(reinterpret_cast<__m128i*>(bl - 4), _mm_add_epi16(pend, s31));
        right = s75;
        pend = _mm_add_epi16(last, _mm_srli_si128(s75, 8));
        last = _mm_srli_si128(s31, 8);
        if (x + 1 == w) _mm_storel_epi64(reinterpret_cast<__m128i*>(bl), pend);
    }
};

// Rows are taken in groups, each walked by one thread: the rows of a group
// step together, each kLag pixels behind the one above, so that the
// processor overlaps their searches; a group's first row follows the last
// row of the group above through that row's published count of final
// entries of `below`.
constexpr int kGroup = 6;
constexpr unsigned kLag = 2;
constexpr unsigned kChunk = 64;  // steps between a group's checks and publications

struct Diffusion {
    unsigned w, h;
    int ngroups;
    int level;  // simd::level() at the start
    std::function<const uint8_t*(unsigned)> src;
    imgdes* des;
    SharedMatch* pm;
    int nbuf;
    kv_ptr<Err> bufs;              // nbuf rows of 4w entries, row y reads y % nbuf
    kv_ptr<uint32_t> done;         // per group, 16 words apart: final entries of its last row
    std::atomic<int> next{0};      // next group to take
    Err* buf(unsigned y) { return bufs.get() + (size_t)(y % (unsigned)nbuf) * 4 * w; }
};

inline long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns the nanoseconds it waited.
long long wait_for(uint32_t* word, uint32_t need) {
    std::atomic_ref<uint32_t> a(*word);
    if (a.load(std::memory_order_acquire) >= need) return 0;
    const long long t0 = now_ns();
    // A short spin for a neighbour a few pixels ahead, a few turns of giving
    // the core up, then sleep until the count moves: a neighbour that lost
    // its core (a busy machine) gets it back sooner, and nothing burns.
    uint32_t v;
    for (int spin = 0; (v = a.load(std::memory_order_acquire)) < need; ++spin) {
        if (spin < 256)
            _mm_pause();
        else if (spin < 256 + 8)
            std::this_thread::yield();
        else
            a.wait(v, std::memory_order_acquire);
    }
    return now_ns() - t0;
}

// Walks group g; true when it spent most of its time after its first chunk
// waiting for the group above.
template <typename Carry>
inline bool walk_group(Diffusion* df, int g) {
    const long long t0 = now_ns();
    long long waited = 0;
    const unsigned w = df->w, y0 = (unsigned)g * kGroup;
    const int rows = (int)std::min<unsigned>(kGroup, df->h - y0);
    RowWalk rw[kGroup] = {};
    Carry carry[kGroup];
    for (int k = 0; k < rows; ++k) {
        const unsigned y = y0 + (unsigned)k;
        rw[k] = RowWalk{df->src(y), img_row(df->des, df->des->sty + y) + df->des->stx, df->buf(y), df->buf(y + 1)};
    }
    uint32_t* above = g > 0 ? df->done.get() + (size_t)(g - 1) * 16 : nullptr;
    uint32_t* mine = df->done.get() + (size_t)g * 16;
    const unsigned lead = kLag * (unsigned)(rows - 1), steps = w + lead;
    for (unsigned s0 = 0; s0 < steps; s0 += kChunk) {
        const unsigned s1 = std::min(steps, s0 + kChunk);
        if (above) {
            // The first row's entries from the group above were just written
            // on another core and come slowly, holding up every row of the
            // group: the group waits for a chunk more than it needs and
            // fetches that chunk's entries before it reads them.
            const long long t = wait_for(above, std::min(w, s1 + kChunk));
            if (s0 > 0) waited += t;  // not the start, where the groups take their places
            if (s1 < w)
                for (unsigned x = s1; x < std::min(w, s1 + kChunk); x += 8)
                    _mm_prefetch(reinterpret_cast<const char*>(rw[0].above + 4 * (size_t)x), _MM_HINT_T0);
        }
        // The rows' pixels a chunk ahead: the processor's own prefetch does
        // not keep up with this many streams.
        for (int k = 0; k < rows; ++k) {
            const size_t at = 3 * ((size_t)s1 + kChunk);
            if (at + 3 * kChunk <= 3 * (size_t)w)
                for (size_t b = 0; b < 3 * kChunk; b += 64)
                    _mm_prefetch(reinterpret_cast<const char*>(rw[k].src + at + b), _MM_HINT_T0);
        }
        for (unsigned s = s0; s < s1; ++s)
            for (int k = 0; k < rows; ++k) {
                const unsigned x = s - kLag * (unsigned)k;
                if (x < w) carry[k].pixel(rw[k], x, w, df->pm);  // also false above the row's start
            }
        const unsigned taken = s1 > lead ? std::min(w, s1 - lead) : 0;
        std::atomic_ref<uint32_t> word(*mine);
        word.store(taken == w ? w : taken > 0 ? taken - 1 : 0, std::memory_order_release);
        word.notify_all();
    }
    return 2 * waited > now_ns() - t0;
}

// The vector walk for AVX2 as one function, the short lists' search inside
// it rather than a call per pixel.
__attribute__((target("avx2,fma"), flatten)) bool walk_group_avx2(Diffusion* df, int g) {
    return walk_group<VectorCarry<true>>(df, g);
}

}  // namespace

int convertrgbtopalex(int colors, imgdes* srcimg, imgdes* desimg, int method) {
    int rc = check(srcimg, D24);
    if (rc) return rc;
    if ((rc = check(desimg, D8))) return rc;
    if (colors < 2 || colors > 256 || colors > desimg->colors) return BAD_RANGE;
    if (method < 0 || method > 2) return BAD_RANGE;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    // A source in another buffer is read in place; one sharing the
    // destination's buffer is copied before anything is written.
    const bool in_place = srcimg->ibuff != desimg->ibuff;
    Work wk;
    if (!in_place && (rc = load_work(srcimg, w, h, 3, &wk))) return rc;
    auto row = [&](unsigned y) {
        return in_place ? img_row(srcimg, srcimg->sty + y) + (size_t)srcimg->stx * 3 : (const uint8_t*)wk.row(y);
    };
    kv_ptr<ColourItem> cells = kv_alloc<ColourItem>(32768);
    // Bands of rows count into cells of their thread's own, added up after:
    // whole numbers, the same totals on any split.
    const int slots = par::slots();
    kv_ptr<CellSum> parts = kv_alloc<CellSum>((size_t)slots * 32768);
    if (!cells || !parts) return BAD_MEM;
    par::for_range(0, (int)h, band_rows(3 * (size_t)w), [&](int y0, int y1) {
        CellSum* part = parts.get() + (size_t)par::slot() * 32768;
        for (int y = y1 - 1; y >= y0; --y) {  // in memory order (rows lie bottom-up)
            const uint8_t* p = row((unsigned)y);
            for (unsigned x = 0; x < w; ++x, p += 3) {
                CellSum& it = part[colour_cell(p[0], p[1], p[2])];
                it.sum[0] += p[0], it.sum[1] += p[1], it.sum[2] += p[2];
                ++it.count;
            }
        }
    });
    par::for_range(0, 32768, 2048, [&](int i0, int i1) {
        for (int t = 0; t < slots; ++t)
            for (int i = i0; i < i1; ++i) {
                const CellSum& c = parts[(size_t)t * 32768 + (size_t)i];
                for (int k = 0; k < 3; ++k) cells[i].sum[k] += c.sum[k];
                cells[i].count += c.count;
            }
    });
    parts.reset();
    std::vector<ColourItem> items;
    for (unsigned i = 0; i < 32768; ++i)
        if (cells[i].count) {
            ColourItem it = cells[i];
            for (int k = 0; k < 3; ++k) it.c[k] = (int)((it.sum[k] + it.count / 2) / it.count);
            items.push_back(it);
        }
    cells.reset();
    RGBQUAD pal[256] = {};
    int n = median_cut(items, colors, pal);
    SharedMatch pm;
    if ((rc = pm.init(pal, n))) return rc;
    if (method != 2) {
        par::for_range(0, (int)h, band_rows(3 * (size_t)w), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = row((unsigned)y);
                uint8_t* d = img_row(desimg, desimg->sty + (unsigned)y) + desimg->stx;
                for (unsigned x = 0; x < w; ++x, p += 3) d[x] = (uint8_t)pm.nearest<false>(p[0], p[1], p[2]);
            }
        });
    } else if (w > 0 && h > 0) {
        Diffusion df;
        df.w = w;
        df.h = h;
        df.ngroups = (int)((h + kGroup - 1) / kGroup);
        df.src = row;
        df.des = desimg;
        df.pm = &pm;
        df.level = simd::level();
        const int workers = std::min(par::threads(), df.ngroups);
        // Each row in flight has its own entries; the first row reads zeros.
        df.nbuf = (workers + 1) * kGroup + 1;
        df.bufs = kv_alloc<Err>((size_t)df.nbuf * 4 * w);
        df.done = kv_alloc<uint32_t>((size_t)df.ngroups * 16);
        if (!df.bufs || !df.done) return BAD_MEM;
        // Groups are taken in order by running workers, so a worker waits
        // only on a group that a running worker holds: with one thread, or
        // fewer threads than workers, the walk still ends, row after row.
        // A worker that mostly waited on the group above adds nothing but
        // another link that can stall (the machine is busy, or the rows are
        // too short for this many workers): it stops taking groups, as long
        // as another worker goes on.
        std::atomic<int> active{workers};
        par::for_range(0, workers, 1, [&](int, int) {
            for (int g; (g = df.next.fetch_add(1, std::memory_order_relaxed)) < df.ngroups;) {
                const bool idle = df.level >= simd::SIMD_AVX2  ? walk_group_avx2(&df, g)
                                  : df.level >= simd::SIMD_SSE2 ? walk_group<VectorCarry<false>>(&df, g)
                                                                : walk_group<ScalarCarry>(&df, g);
                if (!idle) continue;
                int a = active.load(std::memory_order_relaxed);
                while (a > 1 && !active.compare_exchange_weak(a, a - 1, std::memory_order_relaxed)) {
                }
                if (a > 1) break;
            }
        });
    }
    for (int i = 0; i < desimg->colors; ++i) desimg->palette[i] = i < n ? pal[i] : RGBQUAD{0, 0, 0, 0};
    desimg->imgtype = 0;
    return 0;
}

int reduceimagecolors(imgdes* srcimg, imgdes* desimg) {
    int rc = check(srcimg, D8);
    if (rc) return rc;
    if ((rc = check(desimg, D8))) return rc;
    int colors = desimg->colors;
    if (colors < 2 || colors > 256) return BAD_RANGE;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    // Bands of rows count into their thread's own tables, added up after;
    // neighbouring pixels count into four tables in turn, so that a run of
    // one index does not wait on its own last count.
    const int slots = par::slots();
    kv_ptr<unsigned long long> parts = kv_alloc<unsigned long long>((size_t)slots * 1024);
    if (!parts) return BAD_MEM;
    const int palcolors = srcimg->colors;
    par::for_range(0, (int)h, band_rows(w), [&](int y0, int y1) {
        unsigned long long* part = parts.get() + (size_t)par::slot() * 1024;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = img_row(srcimg, srcimg->sty + (unsigned)y) + srcimg->stx;
            unsigned x = 0;
            for (; x + 4 <= w; x += 4) {
                ++part[s[x]];
                ++part[256 + s[x + 1]];
                ++part[512 + s[x + 2]];
                ++part[768 + s[x + 3]];
            }
            for (; x < w; ++x) ++part[s[x]];
        }
    });
    // Indices past the palette stand for entry 0.
    unsigned long long count[256] = {0};
    for (int t = 0; t < 4 * slots; ++t)
        for (int i = 0; i < 256; ++i) count[i < palcolors ? i : 0] += parts[(size_t)t * 256 + (size_t)i];
    parts.reset();
    // Entries of equal colour are one item, so that the cut sees colours.
    std::vector<ColourItem> items;
    for (int i = 0; i < 256; ++i) {
        if (!count[i]) continue;
        const RGBQUAD& q = srcimg->palette[i];
        int c[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
        bool merged = false;
        for (ColourItem& it : items)
            if (it.c[0] == c[0] && it.c[1] == c[1] && it.c[2] == c[2]) {
                for (int k = 0; k < 3; ++k) it.sum[k] += count[i] * (unsigned)c[k];
                it.count += count[i];
                merged = true;
                break;
            }
        if (merged) continue;
        ColourItem it{};
        for (int k = 0; k < 3; ++k) {
            it.c[k] = c[k];
            it.sum[k] = count[i] * (unsigned)c[k];
        }
        it.count = count[i];
        items.push_back(it);
    }
    RGBQUAD pal[256] = {};
    int n = median_cut(items, colors, pal);
    PaletteMatch pm;
    if ((rc = pm.init(pal, n))) return rc;
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = srcimg->palette[i < srcimg->colors ? i : 0];
        map[i] = (uint8_t)pm.nearest(q.rgbBlue, q.rgbGreen, q.rgbRed);
    }
    // Areas of one buffer are mapped row after row from the top, as they
    // always were (an overlap reads rows already mapped).
    const int grain = srcimg->ibuff == desimg->ibuff ? (int)h : band_rows(w);
    par::for_range(0, (int)h, grain, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            map_row(map, img_row(srcimg, srcimg->sty + (unsigned)y) + srcimg->stx,
                    img_row(desimg, desimg->sty + (unsigned)y) + desimg->stx, w);
    });
    for (int i = 0; i < colors; ++i) desimg->palette[i] = i < n ? pal[i] : RGBQUAD{0, 0, 0, 0};
    desimg->imgtype = 0;
    return 0;
}

int matchcolorimageex(imgdes* srcimg, imgdes* desimg, int mode) {
    int rc = check(srcimg, D1 | D8 | D24);
    if (rc) return rc;
    if ((rc = check(desimg, D8))) return rc;
    if (mode != 0 && mode != 1) return BAD_RANGE;
    unsigned w, h;
    common_size(srcimg, desimg, &w, &h);
    Work wk;
    if ((rc = load_work(srcimg, w, h, 3, &wk))) return rc;
    PaletteMatch pm;
    if ((rc = pm.init(desimg->palette, desimg->colors))) return rc;
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* p = wk.row(y);
        uint8_t* d = img_row(desimg, desimg->sty + y) + desimg->stx;
        for (unsigned x = 0; x < w; ++x) d[x] = (uint8_t)pm.nearest(p[3 * x], p[3 * x + 1], p[3 * x + 2]);
    }
    return 0;
}
