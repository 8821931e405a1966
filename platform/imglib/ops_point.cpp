// Point operations: each level v of the area becomes table[v].
//
// The tables are built per channel (blue, green, red for 24-bit). An 8-bit
// grayscale image (imgtype 1) maps its pixel values. An 8-bit colour palette
// image maps the blue, green and red of its palette entries instead: its
// pixels keep their indices, the histograms the tables depend on are counted
// from the palette colours of the area's pixels, and since the palette is
// shared by the whole image every pixel showing a changed entry changes with
// it (the undo backup of a palette image covers the whole image for that
// reason). 1-bit images are refused (-26).
//
// The arithmetic operations (brightness, stretches, product, quotient,
// thresholds, level exchange, mid-range brightening) also have a formula on
// vectors of bytes, which keeps up with memory where a table lookup costs
// a quarter of a cycle per byte or more. The table stays the definition: a
// formula serves an image only after giving every one of the 256 table
// entries at the vector width in force. Where AVX-512 VBMI is in force the
// tables are looked up 64 bytes at a time, and no formula is needed.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

using namespace imgops;

namespace {

typedef uint8_t Luts[3][256];
typedef long Hist[3][256];

inline uint8_t clamp255(long v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Counting goes into several partial tables of 32-bit counters, so that
// neighbouring pixels of one level do not wait on one counter; the partial
// tables are added into the totals before any counter could overflow.
struct Counter {
    static const int kSets = 8;
    uint32_t part[kSets][3][256];
    unsigned long long pending = 0;
    Counter() { std::memset(part, 0, sizeof part); }
    void flush(Hist hist, int nch) {
        for (int p = 0; p < kSets; ++p)
            for (int k = 0; k < nch; ++k)
                for (int v = 0; v < 256; ++v) hist[k][v] += (long)part[p][k][v];
        std::memset(part, 0, sizeof part);
        pending = 0;
    }
    // One level per byte; byte j of each group of eight is counted in
    // part[j % 4][j / 4], and the two tables of a set are added up later.
    void bytes(const uint8_t* r, size_t n) {
        size_t x = 0;
        for (; x + 8 <= n; x += 8) {
            uint64_t v;
            std::memcpy(&v, r + x, 8);
            ++part[0][0][v & 255];
            ++part[1][0][(v >> 8) & 255];
            ++part[2][0][(v >> 16) & 255];
            ++part[3][0][(v >> 24) & 255];
            ++part[0][1][(v >> 32) & 255];
            ++part[1][1][(v >> 40) & 255];
            ++part[2][1][(v >> 48) & 255];
            ++part[3][1][v >> 56];
        }
        for (; x < n; ++x) ++part[0][0][r[x]];
    }
    // Blue, green, red of each pixel into channels 0, 1, 2; pixel p of each
    // group of eight into set p (eight sets measured 8% faster than four).
    void pixels24(const uint8_t* r, size_t w) {
        size_t x = 0;
        for (; x + 8 <= w; x += 8, r += 24)
            for (int p = 0; p < 8; ++p) {
                ++part[p][0][r[3 * p]];
                ++part[p][1][r[3 * p + 1]];
                ++part[p][2][r[3 * p + 2]];
            }
        for (; x < w; ++x, r += 3) {
            ++part[0][0][r[0]];
            ++part[0][1][r[1]];
            ++part[0][2][r[2]];
        }
    }
};

// Large areas are counted by pairs of neighbouring bytes, one counter
// update for two, in tables of 65536 cells that are then folded onto the
// levels: 8-bit areas (and the bytes of 24-bit ones where only the levels
// count, not their channels) in one table, all into hist[0]; 24-bit channels
// in three, one for each pair of channels a little-endian word of a row
// starts on (blue-green, red-blue, green-red). Cells are 16-bit, so that
// the cells a photograph touches stay in the nearer caches (measured a fifth
// faster than 32-bit ones); a cell that wraps to 0 has counted 65536 more
// pairs, which go at once to both its levels, so the tables are folded once
// however large the area. False when their memory is refused.
const size_t kPairHistPixels = (size_t)1 << 18;

template <bool RGB>
bool pair_hist(const imgdes* s, Hist hist) {
    const int tables = RGB ? 3 : 1;
    kv_ptr<uint16_t> cells = kv_alloc<uint16_t>((size_t)tables * 65536);
    if (!cells) return false;
    std::memset(cells.get(), 0, (size_t)tables * 65536 * sizeof(uint16_t));
    // Word t of a group of three starts on channel 2t % 3.
    auto count = [&](int t, uint64_t cell) {
        uint16_t* p = cells.get() + (size_t)t * 65536;
        if (__builtin_expect(++p[cell] == 0, 0)) {
            hist[RGB ? (2 * t) % 3 : 0][cell & 255] += 65536;
            hist[RGB ? (2 * t + 1) % 3 : 0][cell >> 8] += 65536;
        }
    };
    const size_t bytes = (size_t)img_bpp(s) / 8, w = img_area_w(s) * bytes;
    for (unsigned y = s->endy + 1; y-- > s->sty;) {  // in memory order (rows lie bottom-up)
        const uint8_t* r = img_row(s, y) + s->stx * bytes;
        size_t x = 0;
        if (RGB) {
            for (; x + 24 <= w; x += 24) {
                uint64_t v[3];
                std::memcpy(v, r + x, 24);
                count(0, v[0] & 0xffff);
                count(1, (v[0] >> 16) & 0xffff);
                count(2, (v[0] >> 32) & 0xffff);
                count(0, v[0] >> 48);
                count(1, v[1] & 0xffff);
                count(2, (v[1] >> 16) & 0xffff);
                count(0, (v[1] >> 32) & 0xffff);
                count(1, v[1] >> 48);
                count(2, v[2] & 0xffff);
                count(0, (v[2] >> 16) & 0xffff);
                count(1, (v[2] >> 32) & 0xffff);
                count(2, v[2] >> 48);
            }
            for (; x < w; ++x) ++hist[x % 3][r[x]];
        } else {
            for (; x + 16 <= w; x += 16) {
                uint64_t v[2];
                std::memcpy(v, r + x, 16);
                for (int k = 0; k < 2; ++k) {
                    count(0, v[k] & 0xffff);
                    count(0, (v[k] >> 16) & 0xffff);
                    count(0, (v[k] >> 32) & 0xffff);
                    count(0, v[k] >> 48);
                }
            }
            for (; x < w; ++x) ++hist[0][r[x]];
        }
    }
    for (int t = 0; t < tables; ++t) {
        const uint16_t* p = cells.get() + (size_t)t * 65536;
        long* lo = hist[RGB ? (2 * t) % 3 : 0];
        long* hi = hist[RGB ? (2 * t + 1) % 3 : 0];
        for (unsigned i = 0; i < 65536; ++i) {
            lo[i & 255] += p[i];
            hi[i >> 8] += p[i];
        }
    }
    return true;
}

// Counts of the area's rows [y0, y1) (image rows from the area's top) into
// hist: blue, green, red for 24-bit, else (or with as_bytes) the bytes in
// hist[0] and hist[1] (to be added).
void count_rows(const imgdes* s, unsigned y0, unsigned y1, Hist hist, bool as_bytes) {
    Counter counter;
    Counter* cnt = &counter;
    const bool rgb = img_bpp(s) == 24 && !as_bytes;
    const size_t bytes = (size_t)img_bpp(s) / 8, w = img_area_w(s);
    for (unsigned y = s->sty + y1; y-- > s->sty + y0;) {  // in memory order (rows lie bottom-up)
        if (cnt->pending + w * bytes >= (1ull << 31)) cnt->flush(hist, rgb ? 3 : 2);
        const uint8_t* r = img_row(s, y) + (size_t)s->stx * bytes;
        if (rgb)
            cnt->pixels24(r, w);
        else
            cnt->bytes(r, w * bytes);
        cnt->pending += w * bytes;
    }
    cnt->flush(hist, rgb ? 3 : 2);
}

// On several threads, bands of rows are counted apart and their counts
// added, which gives the same totals whatever the split.
bool parallel_hist(const imgdes* s, Hist hist, bool as_bytes) {
    const unsigned h = img_area_h(s);
    const size_t rowbytes = (size_t)img_area_w(s) * (img_bpp(s) / 8);
    const int grain = band_rows(rowbytes);
    if (par::threads() == 1 || h <= (unsigned)grain) return false;
    const int slots = par::slots();
    kv_ptr<long> parts = kv_alloc<long>((size_t)slots * 3 * 256);
    if (!parts) return false;
    par::for_range(0, (int)h, grain, [&](int y0, int y1) {
        Hist band;
        std::memset(band, 0, sizeof band);
        count_rows(s, (unsigned)y0, (unsigned)y1, band, as_bytes);
        long* p = parts.get() + (size_t)par::slot() * 3 * 256;
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v) p[k * 256 + v] += band[k][v];
    });
    for (int i = 0; i < slots; ++i)
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v) hist[k][v] += parts[((size_t)i * 3 + k) * 256 + v];
    return true;
}

// Histograms of the area's levels: three tables for 24-bit and colour palette
// images, hist[0] only for grayscale, and for 24-bit with as_bytes (the
// counts of all its bytes). Returns the number of tables. A colour
// palette image counts its indices and then gives each index's count to the
// levels of its palette entry.
int area_hist(const imgdes* s, Hist hist, bool as_bytes = false) {
    std::memset(hist, 0, sizeof(Hist));
    int bpp = img_bpp(s);
    bool colour = is_colour8(s);
    const bool rgb = bpp == 24 && !as_bytes;
    size_t w = img_area_w(s);
    long idx[256] = {0};
    if (parallel_hist(s, hist, as_bytes)) {
        if (rgb) return 3;
        for (int v = 0; v < 256; ++v) {
            idx[v] = hist[0][v] + hist[1][v];
            hist[0][v] = hist[1][v] = 0;
        }
    } else if (w * img_area_h(s) >= kPairHistPixels && (rgb ? pair_hist<true>(s, hist) : pair_hist<false>(s, hist))) {
        if (rgb) return 3;
        for (int v = 0; v < 256; ++v) {
            idx[v] = hist[0][v];
            hist[0][v] = 0;
        }
    } else {
        count_rows(s, 0, img_area_h(s), hist, as_bytes);
        if (rgb) return 3;
        for (int v = 0; v < 256; ++v) {
            idx[v] = hist[0][v] + hist[1][v];
            hist[0][v] = hist[1][v] = 0;
        }
    }
    if (!colour) {
        std::memcpy(hist[0], idx, sizeof idx);
        return 1;
    }
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = s->palette[i < s->colors ? i : 0];
        hist[0][q.rgbBlue] += idx[i];
        hist[1][q.rgbGreen] += idx[i];
        hist[2][q.rgbRed] += idx[i];
    }
    return 3;
}

// Bytes are read a word at a time, and each word is read before any of its
// bytes is written, so the source row may be the destination row itself (in
// place). map8 maps the eight bytes of a word through the tables t0, t1, t2,
// t0, t1, t2, t0, t1.
inline uint64_t map8(uint64_t v, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2) {
    return (uint64_t)t0[v & 255] | (uint64_t)t1[(v >> 8) & 255] << 8 | (uint64_t)t2[(v >> 16) & 255] << 16 |
           (uint64_t)t0[(v >> 24) & 255] << 24 | (uint64_t)t1[(v >> 32) & 255] << 32 |
           (uint64_t)t2[(v >> 40) & 255] << 40 | (uint64_t)t0[(v >> 48) & 255] << 48 |
           (uint64_t)t1[(v >> 56) & 255] << 56;
}

void map_row8(const uint8_t* s, uint8_t* d, size_t w, const uint8_t* lut) {
    size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        uint64_t v;
        std::memcpy(&v, s + x, 8);
        v = map8(v, lut, lut, lut);
        std::memcpy(d + x, &v, 8);
    }
    for (; x < w; ++x) d[x] = lut[s[x]];
}

// Byte j of a 24-bit row goes through table j % 3 (blue, green, red): eight
// pixels are three words starting on blue, red and green.
void map_row24(const uint8_t* s, uint8_t* d, size_t w, const Luts luts) {
    const uint8_t *b = luts[0], *g = luts[1], *r = luts[2];
    size_t n = (size_t)w * 3, j = 0;
    for (; j + 24 <= n; j += 24) {
        uint64_t v[3];
        std::memcpy(v, s + j, 24);
        v[0] = map8(v[0], b, g, r);
        v[1] = map8(v[1], r, b, g);
        v[2] = map8(v[2], g, r, b);
        std::memcpy(d + j, v, 24);
    }
    for (; j < n; ++j) d[j] = luts[j % 3][s[j]];
}

inline __m128i ld16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void st16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Two bytes per lookup, for areas large enough to repay the 65536 entries of
// a pair table: pair[b1 << 8 | b0] holds t1[b1] << 8 | t0[b0], the two bytes
// as a little-endian word reads them. One table serves an 8-bit row, or a
// 24-bit row whose channels share one table. With three different tables a
// 24-bit row is a run of words on blue-green, red-blue and green-red, one
// pair table each. When their memory is refused the byte tables do the work.
struct PairTables {
    kv_ptr<uint16_t> pair;
    const uint16_t* word[3];  // blue-green, red-blue, green-red
    const uint8_t* byte[3];   // blue, green, red
    bool build(const Luts luts, bool one) {
        int count = one ? 1 : 3;
        pair = kv_alloc<uint16_t>((size_t)count * 65536);
        if (!pair) return false;
        for (int k = 0; k < 3; ++k) {
            byte[k] = luts[one ? 0 : k];
            word[k] = pair.get() + (size_t)(one ? 0 : k) * 65536;
        }
        for (int k = 0; k < count; ++k) {
            // Word k starts on channel 2k % 3.
            const uint8_t *t0 = byte[(2 * k) % 3], *t1 = byte[(2 * k + 1) % 3];
            uint16_t* p = pair.get() + (size_t)k * 65536;
            for (unsigned hi = 0; hi < 256; ++hi)
                for (unsigned lo = 0; lo < 256; ++lo) p[hi << 8 | lo] = (uint16_t)(t1[hi] << 8 | t0[lo]);
        }
        return true;
    }
    static uint64_t map4(const uint16_t* a, const uint16_t* b, const uint16_t* c, const uint16_t* d, uint64_t v) {
        return (uint64_t)a[v & 0xffff] | (uint64_t)b[(v >> 16) & 0xffff] << 16 | (uint64_t)c[(v >> 32) & 0xffff] << 32 |
               (uint64_t)d[v >> 48] << 48;
    }
    // n bytes through one table, two words per step: their lookups do not
    // wait on each other.
    void map1(const uint8_t* s, uint8_t* d, size_t n) const {
        const uint16_t* p = word[0];
        size_t j = 0;
        for (; j + 16 <= n; j += 16) {
            uint64_t v[2];
            std::memcpy(v, s + j, 16);
            v[0] = map4(p, p, p, p, v[0]);
            v[1] = map4(p, p, p, p, v[1]);
            std::memcpy(d + j, v, 16);
        }
        for (; j < n; ++j) d[j] = byte[0][s[j]];
    }
    // A 24-bit row through three tables: 24 bytes are three words starting
    // on blue, red and green.
    void map3(const uint8_t* s, uint8_t* d, size_t n) const {
        const uint16_t *bg = word[0], *rb = word[1], *gr = word[2];
        size_t j = 0;
        for (; j + 24 <= n; j += 24) {
            uint64_t v[3];
            std::memcpy(v, s + j, 24);
            v[0] = map4(bg, rb, gr, bg, v[0]);
            v[1] = map4(rb, gr, bg, rb, v[1]);
            v[2] = map4(gr, bg, rb, gr, v[2]);
            std::memcpy(d + j, v, 24);
        }
        for (; j < n; ++j) d[j] = byte[j % 3][s[j]];
    }
    // From the SSE2 width on, the looked-up words are gathered into a
    // vector (pinsrw) instead of being shifted into place: the integer
    // units then only extract the indices, about 1.5 times faster.
    static __m128i look4(const uint16_t* a, const uint16_t* b, const uint16_t* c, const uint16_t* d, uint64_t v) {
        __m128i r = _mm_cvtsi32_si128(a[v & 0xffff]);
        r = _mm_insert_epi16(r, b[(v >> 16) & 0xffff], 1);
        r = _mm_insert_epi16(r, c[(v >> 32) & 0xffff], 2);
        return _mm_insert_epi16(r, d[v >> 48], 3);
    }
    static __m128i look8(const uint16_t* const t[8], const uint64_t* v) {
        return _mm_unpacklo_epi64(look4(t[0], t[1], t[2], t[3], v[0]), look4(t[4], t[5], t[6], t[7], v[1]));
    }
    void map1_vec(const uint8_t* s, uint8_t* d, size_t n) const {
        const uint16_t* p = word[0];
        const uint16_t* const t[8] = {p, p, p, p, p, p, p, p};
        size_t j = 0;
        for (; j + 16 <= n; j += 16) {
            uint64_t v[2];
            std::memcpy(v, s + j, 16);
            st16(d + j, look8(t, v));
        }
        for (; j < n; ++j) d[j] = byte[0][s[j]];
    }
    // Word i of a 24-bit row starts on channel 2i % 3 and takes table i % 3;
    // 48 bytes are three vectors.
    void map3_vec(const uint8_t* s, uint8_t* d, size_t n) const {
        const uint16_t *bg = word[0], *rb = word[1], *gr = word[2];
        const uint16_t* const t0[8] = {bg, rb, gr, bg, rb, gr, bg, rb};
        const uint16_t* const t1[8] = {gr, bg, rb, gr, bg, rb, gr, bg};
        const uint16_t* const t2[8] = {rb, gr, bg, rb, gr, bg, rb, gr};
        size_t j = 0;
        for (; j + 48 <= n; j += 48) {
            uint64_t v[6];
            std::memcpy(v, s + j, 48);
            st16(d + j, look8(t0, v));
            st16(d + j + 16, look8(t1, v + 2));
            st16(d + j + 32, look8(t2, v + 4));
        }
        for (; j < n; ++j) d[j] = byte[j % 3][s[j]];
    }
};

const size_t kPairTableBytes = (size_t)1 << 18;

// ---- Tables by AVX-512 VBMI.
//
// vpermi2b picks each byte of a 64-byte vector out of 128 table bytes by the
// low seven bits of its index: the two halves of a 256-entry table are two
// picks, and the index's top bit chooses between them, three instructions
// for 64 levels, and the bytes are the table's own. In a 24-bit run byte j
// is channel j % 3; each of the six picks of the three tables then writes
// only the lanes of its channel and half, and the masked form leaves the
// other lanes holding their levels for the picks after it.

#define KV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// Lanes p of a vector whose byte 0 is channel ph that hold channel c.
constexpr uint64_t channel_lanes(int ph, int c) {
    uint64_t m = 0;
    for (int p = 0; p < 64; ++p)
        if ((ph + p) % 3 == c) m |= 1ull << p;
    return m;
}
constexpr uint64_t kLanes[3][3] = {{channel_lanes(0, 0), channel_lanes(0, 1), channel_lanes(0, 2)},
                                   {channel_lanes(1, 0), channel_lanes(1, 1), channel_lanes(1, 2)},
                                   {channel_lanes(2, 0), channel_lanes(2, 1), channel_lanes(2, 2)}};

template <bool THREE>
KV_AVX512 inline __m512i look64(const __m512i* t, int ph, __m512i v) {
    const __mmask64 top = _mm512_movepi8_mask(v);
    if (!THREE)
        return _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(t[0], v, t[1]),
                                      _mm512_permutex2var_epi8(t[2], v, t[3]));
    for (int c = 0; c < 3; ++c) {
        const __mmask64 m = kLanes[ph][c];
        v = _mm512_mask2_permutex2var_epi8(t[4 * c], v, m & ~top, t[4 * c + 1]);
        v = _mm512_mask2_permutex2var_epi8(t[4 * c + 2], v, m & top, t[4 * c + 3]);
    }
    return v;
}

// n bytes of whole pixels from s to d (which may be s) through one table or
// the blue, green, red tables. Stores are aligned to 64 bytes (a vector
// across two cache lines costs both); the unaligned head and the tail are
// masked vectors, whose lanes outside [s, s + n) are neither read nor
// written.
template <bool THREE>
KV_AVX512 void lookup_run_vbmi(const Luts luts, const uint8_t* s, uint8_t* d, size_t n) {
    __m512i t[12];
    for (int c = 0; c < (THREE ? 3 : 1); ++c)
        for (int q = 0; q < 4; ++q) t[4 * c + q] = _mm512_loadu_si512(luts[c] + 64 * q);
    size_t j = (64 - ((uintptr_t)d & 63)) & 63;
    if (j > n) j = n;
    if (j) {
        const __mmask64 m = ~0ull >> (64 - j);
        _mm512_mask_storeu_epi8(d, m, look64<THREE>(t, 0, _mm512_maskz_loadu_epi8(m, s)));
    }
    int ph = (int)(j % 3);
    for (; j + 192 <= n; j += 192) {
        const __m512i a = _mm512_loadu_si512(s + j), b = _mm512_loadu_si512(s + j + 64),
                      c = _mm512_loadu_si512(s + j + 128);
        _mm512_store_si512(d + j, look64<THREE>(t, ph, a));
        _mm512_store_si512(d + j + 64, look64<THREE>(t, (ph + 1) % 3, b));
        _mm512_store_si512(d + j + 128, look64<THREE>(t, (ph + 2) % 3, c));
    }
    for (; j + 64 <= n; j += 64, ph = (ph + 1) % 3)
        _mm512_store_si512(d + j, look64<THREE>(t, ph, _mm512_loadu_si512(s + j)));
    if (j < n) {
        const __mmask64 m = ~0ull >> (64 - (n - j));
        _mm512_mask_storeu_epi8(d + j, m, look64<THREE>(t, ph, _mm512_maskz_loadu_epi8(m, s + j)));
    }
}

// A formula for one table, the same for every channel; each output byte
// depends on its own input byte v only.
//   ADDSUB   (v + a) - b, each step saturated to 0..255
//   SELECT   in when (v - lo) mod 256 <= span, else v (keep) or out
//   LINEAR   q(min(v - lo saturated, cap) * mul + add), in 16 bits, the
//            result saturated to 0..255
//   MIDRANGE v + q(v * (255 - v) + 255)
// where q(n) = n, or with a divider (n * magic) >> (16 + shift): a quotient
// by a constant without a division instruction.
struct ByteKernel {
    enum Kind { NONE, ADDSUB, SELECT, LINEAR, MIDRANGE };
    int kind = NONE;
    uint8_t a = 0, b = 0;
    uint8_t lo = 0, span = 0, in = 0, out = 0;
    bool keep = false;
    uint8_t cap = 255;
    uint16_t mul = 1, add = 0;
    bool div = false;
    uint16_t magic = 0;
    int shift = 0;
};

ByteKernel addsub_kernel(long amount) {
    ByteKernel k;
    k.kind = ByteKernel::ADDSUB;
    k.a = (uint8_t)(amount > 255 ? 255 : amount > 0 ? amount : 0);
    k.b = (uint8_t)(amount < -255 ? 255 : amount < 0 ? -amount : 0);
    return k;
}

// Levels lo..hi (0 <= lo <= hi <= 255) become in, the others stay (keep) or
// become out.
ByteKernel select_kernel(int lo, int hi, int in, bool keep, int out) {
    ByteKernel k;
    k.kind = ByteKernel::SELECT;
    k.lo = (uint8_t)lo;
    k.span = (uint8_t)(hi - lo);
    k.in = (uint8_t)in;
    k.keep = keep;
    k.out = (uint8_t)out;
    return k;
}

// The numerators n[v] reached by the 256 levels, for k's LINEAR or MIDRANGE
// form, as the 16-bit lanes compute them.
void numerators(const ByteKernel& k, unsigned* n) {
    for (unsigned v = 0; v < 256; ++v) {
        unsigned t;
        if (k.kind == ByteKernel::MIDRANGE) {
            t = v * (255 - v) + 255;
        } else {
            unsigned u = v > k.lo ? v - k.lo : 0;
            t = (u < k.cap ? u : k.cap) * k.mul + k.add;
        }
        n[v] = t & 0xffff;
    }
}

// Gives k a divider for floor(n / d) (d >= 2) that is exact on every
// numerator k reaches: magic rounded up or down, and where needed 1 added to
// the numerators. False when none is.
bool set_divider(ByteKernel* k, unsigned d) {
    unsigned n[256];
    numerators(*k, n);
    for (int shift = 0; shift < 16; ++shift)
        for (int up = 0; up < 2; ++up)
            for (unsigned off = 0; off < 2; ++off) {
                unsigned long long m = ((1ull << (16 + shift)) + (up ? d - 1 : 0)) / d;
                if (m > 65535) continue;
                bool ok = !(off && k->kind == ByteKernel::MIDRANGE);
                for (unsigned v = 0; v < 256 && ok; ++v)
                    ok = n[v] + off <= 65535 && (((n[v] + off) * m) >> (16 + shift)) == n[v] / d;
                if (!ok) continue;
                k->div = true;
                k->magic = (uint16_t)m;
                k->shift = shift;
                k->add = (uint16_t)(k->add + off);
                return true;
            }
    return false;
}

// min(v - lo saturated, cap) * mul + add, divided by d when d >= 2. NONE
// when no divider is exact.
ByteKernel linear_kernel(int lo, int cap, int mul, int add, unsigned d) {
    ByteKernel k;
    k.kind = ByteKernel::LINEAR;
    k.lo = (uint8_t)lo;
    k.cap = (uint8_t)cap;
    k.mul = (uint16_t)mul;
    k.add = (uint16_t)add;
    if (d >= 2 && !set_divider(&k, d)) k.kind = ByteKernel::NONE;
    return k;
}

// The stretch of lo..hi onto 0..255 (see stretch()): levels past hi are
// held at hi, which the quotient maps to 255.
ByteKernel stretch_kernel(int lo, int hi) {
    int d = hi - lo;
    return d == 1 ? linear_kernel(lo, 1, 255, 0, 1) : linear_kernel(lo, d, 255, d / 2, (unsigned)d);
}

ByteKernel midrange_kernel() {
    ByteKernel k;
    k.kind = ByteKernel::MIDRANGE;
    if (!set_divider(&k, 510)) k.kind = ByteKernel::NONE;
    return k;
}

__attribute__((target("avx2,fma"))) inline __m256i ld32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2,fma"))) inline void st32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The kernels over n bytes, s == d allowed (every vector is read before it
// is written); they return the bytes done, a whole number of vectors.
size_t kernel_sse2(const ByteKernel& k, const uint8_t* s, uint8_t* d, size_t n) {
    size_t i = 0;
    const __m128i z = _mm_setzero_si128();
    if (k.kind == ByteKernel::ADDSUB) {
        const __m128i a = _mm_set1_epi8((char)k.a), b = _mm_set1_epi8((char)k.b);
        for (; i + 16 <= n; i += 16) st16(d + i, _mm_subs_epu8(_mm_adds_epu8(ld16(s + i), a), b));
    } else if (k.kind == ByteKernel::SELECT) {
        const __m128i lo = _mm_set1_epi8((char)k.lo), span = _mm_set1_epi8((char)k.span);
        const __m128i in = _mm_set1_epi8((char)k.in), out = _mm_set1_epi8((char)k.out);
        for (; i + 16 <= n; i += 16) {
            __m128i v = ld16(s + i), t = _mm_sub_epi8(v, lo);
            __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(t, span), t);
            st16(d + i, _mm_or_si128(_mm_and_si128(m, in), _mm_andnot_si128(m, k.keep ? v : out)));
        }
    } else if (k.kind == ByteKernel::LINEAR) {
        const __m128i lo = _mm_set1_epi8((char)k.lo), cap = _mm_set1_epi8((char)k.cap);
        const __m128i mul = _mm_set1_epi16((short)k.mul), add = _mm_set1_epi16((short)k.add);
        const __m128i magic = _mm_set1_epi16((short)k.magic), cnt = _mm_cvtsi32_si128(k.shift);
        for (; i + 16 <= n; i += 16) {
            __m128i u = _mm_min_epu8(_mm_subs_epu8(ld16(s + i), lo), cap);
            __m128i l = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(u, z), mul), add);
            __m128i h = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(u, z), mul), add);
            if (k.div) {
                l = _mm_srl_epi16(_mm_mulhi_epu16(l, magic), cnt);
                h = _mm_srl_epi16(_mm_mulhi_epu16(h, magic), cnt);
            }
            st16(d + i, _mm_packus_epi16(l, h));
        }
    } else if (k.kind == ByteKernel::MIDRANGE) {
        const __m128i c255 = _mm_set1_epi16(255), magic = _mm_set1_epi16((short)k.magic);
        const __m128i cnt = _mm_cvtsi32_si128(k.shift);
        for (; i + 16 <= n; i += 16) {
            __m128i v = ld16(s + i), l = _mm_unpacklo_epi8(v, z), h = _mm_unpackhi_epi8(v, z);
            l = _mm_add_epi16(_mm_mullo_epi16(l, _mm_xor_si128(l, c255)), c255);
            h = _mm_add_epi16(_mm_mullo_epi16(h, _mm_xor_si128(h, c255)), c255);
            l = _mm_srl_epi16(_mm_mulhi_epu16(l, magic), cnt);
            h = _mm_srl_epi16(_mm_mulhi_epu16(h, magic), cnt);
            st16(d + i, _mm_add_epi8(v, _mm_packus_epi16(l, h)));
        }
    }
    return i;
}

__attribute__((target("avx2,fma"))) size_t kernel_avx2(const ByteKernel& k, const uint8_t* s, uint8_t* d, size_t n) {
    size_t i = 0;
    const __m256i z = _mm256_setzero_si256();
    if (k.kind == ByteKernel::ADDSUB) {
        const __m256i a = _mm256_set1_epi8((char)k.a), b = _mm256_set1_epi8((char)k.b);
        for (; i + 32 <= n; i += 32) st32(d + i, _mm256_subs_epu8(_mm256_adds_epu8(ld32(s + i), a), b));
    } else if (k.kind == ByteKernel::SELECT) {
        const __m256i lo = _mm256_set1_epi8((char)k.lo), span = _mm256_set1_epi8((char)k.span);
        const __m256i in = _mm256_set1_epi8((char)k.in), out = _mm256_set1_epi8((char)k.out);
        for (; i + 32 <= n; i += 32) {
            __m256i v = ld32(s + i), t = _mm256_sub_epi8(v, lo);
            __m256i m = _mm256_cmpeq_epi8(_mm256_min_epu8(t, span), t);
            st32(d + i, _mm256_blendv_epi8(k.keep ? v : out, in, m));
        }
    } else if (k.kind == ByteKernel::LINEAR) {
        const __m256i lo = _mm256_set1_epi8((char)k.lo), cap = _mm256_set1_epi8((char)k.cap);
        const __m256i mul = _mm256_set1_epi16((short)k.mul), add = _mm256_set1_epi16((short)k.add);
        const __m256i magic = _mm256_set1_epi16((short)k.magic);
        const __m128i cnt = _mm_cvtsi32_si128(k.shift);
        for (; i + 32 <= n; i += 32) {
            __m256i u = _mm256_min_epu8(_mm256_subs_epu8(ld32(s + i), lo), cap);
            __m256i l = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(u, z), mul), add);
            __m256i h = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(u, z), mul), add);
            if (k.div) {
                l = _mm256_srl_epi16(_mm256_mulhi_epu16(l, magic), cnt);
                h = _mm256_srl_epi16(_mm256_mulhi_epu16(h, magic), cnt);
            }
            st32(d + i, _mm256_packus_epi16(l, h));
        }
    } else if (k.kind == ByteKernel::MIDRANGE) {
        const __m256i c255 = _mm256_set1_epi16(255), magic = _mm256_set1_epi16((short)k.magic);
        const __m128i cnt = _mm_cvtsi32_si128(k.shift);
        for (; i + 32 <= n; i += 32) {
            __m256i v = ld32(s + i), l = _mm256_unpacklo_epi8(v, z), h = _mm256_unpackhi_epi8(v, z);
            l = _mm256_add_epi16(_mm256_mullo_epi16(l, _mm256_xor_si256(l, c255)), c255);
            h = _mm256_add_epi16(_mm256_mullo_epi16(h, _mm256_xor_si256(h, c255)), c255);
            l = _mm256_srl_epi16(_mm256_mulhi_epu16(l, magic), cnt);
            h = _mm256_srl_epi16(_mm256_mulhi_epu16(h, magic), cnt);
            st32(d + i, _mm256_add_epi8(v, _mm256_packus_epi16(l, h)));
        }
    }
    return i;
}

size_t run_kernel(const ByteKernel& k, const uint8_t* s, uint8_t* d, size_t n) {
    const int lv = simd::level();
    return lv >= simd::SIMD_AVX2 ? kernel_avx2(k, s, d, n) : lv >= simd::SIMD_SSE2 ? kernel_sse2(k, s, d, n) : 0;
}

// True when k, at the vector width in force, gives lut[v] for every level v
// (and so for every pixel: each byte depends on itself alone).
bool kernel_gives(const ByteKernel& k, const uint8_t* lut) {
    if (k.kind == ByteKernel::NONE || simd::level() < simd::SIMD_SSE2) return false;
    uint8_t probe[256], out[256];
    for (int v = 0; v < 256; ++v) probe[v] = (uint8_t)v;
    return run_kernel(k, probe, out, 256) == 256 && std::memcmp(out, lut, 256) == 0;
}

// The bytes before the first 32-byte boundary of d go through the table, so
// that no vector store straddles two cache lines (image rows start 8 bytes
// into one).
void kernel_row(const ByteKernel& k, const uint8_t* lut, const uint8_t* s, uint8_t* d, size_t n) {
    size_t head = (32 - ((uintptr_t)d & 31)) & 31;
    if (head > n) head = n;
    for (size_t j = 0; j < head; ++j) d[j] = lut[s[j]];
    for (size_t j = head + run_kernel(k, s + head, d + head, n - head); j < n; ++j) d[j] = lut[s[j]];
}

// ---- Sums of levels, for the average level.
//
// An average needs the sum of the levels and their count, not a histogram:
// bytes are summed 16 or 32 at a time (psadbw adds eight bytes into one
// 64-bit lane). In a 24-bit row byte j is channel j % 3, so three vectors
// make a whole number of pixels; blue and green are summed through masks
// and red is what remains of the whole sum.

// Byte masks of channel c (0 blue, 1 green) for vector i of a group of three
// of `width` bytes each.
void channel_masks(int width, uint8_t m[3][2][32]) {
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < width; ++b) m[i][c][b] = (i * width + b) % 3 == c ? 0xff : 0;
}

// Adds the 64-bit lanes of the whole sums, of blue and of green into sums.
void add_lanes(const uint64_t lanes[3][4], bool rgb, unsigned long long* sums) {
    unsigned long long all = 0, sb = 0, sg = 0;
    for (int i = 0; i < 4; ++i) {
        all += lanes[0][i];
        sb += lanes[1][i];
        sg += lanes[2][i];
    }
    if (!rgb) {
        sums[0] += all;
    } else {
        sums[0] += sb;
        sums[1] += sg;
        sums[2] += all - sb - sg;
    }
}

// Adds the bytes of n bytes of row r into sums[0] (gray), or its blue,
// green and red into sums[0..2] (rgb); returns the bytes done.
size_t sum_row_sse2(const uint8_t* r, size_t n, bool rgb, unsigned long long* sums) {
    const __m128i z = _mm_setzero_si128();
    __m128i tot = z, b = z, g = z;
    size_t i = 0;
    if (!rgb) {
        for (; i + 16 <= n; i += 16) tot = _mm_add_epi64(tot, _mm_sad_epu8(ld16(r + i), z));
    } else {
        uint8_t m[3][2][32];
        channel_masks(16, m);
        __m128i mb[3], mg[3];
        for (int k = 0; k < 3; ++k) {
            mb[k] = ld16(m[k][0]);
            mg[k] = ld16(m[k][1]);
        }
        for (; i + 48 <= n; i += 48)
            for (int k = 0; k < 3; ++k) {
                __m128i v = ld16(r + i + 16 * k);
                tot = _mm_add_epi64(tot, _mm_sad_epu8(v, z));
                b = _mm_add_epi64(b, _mm_sad_epu8(_mm_and_si128(v, mb[k]), z));
                g = _mm_add_epi64(g, _mm_sad_epu8(_mm_and_si128(v, mg[k]), z));
            }
    }
    uint64_t lanes[3][4] = {};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[0]), tot);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[1]), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[2]), g);
    add_lanes(lanes, rgb, sums);
    return i;
}

__attribute__((target("avx2,fma"))) size_t sum_row_avx2(const uint8_t* r, size_t n, bool rgb,
                                                        unsigned long long* sums) {
    const __m256i z = _mm256_setzero_si256();
    __m256i tot = z, b = z, g = z;
    size_t i = 0;
    if (!rgb) {
        for (; i + 32 <= n; i += 32) tot = _mm256_add_epi64(tot, _mm256_sad_epu8(ld32(r + i), z));
    } else {
        uint8_t m[3][2][32];
        channel_masks(32, m);
        __m256i mb[3], mg[3];
        for (int k = 0; k < 3; ++k) {
            mb[k] = ld32(m[k][0]);
            mg[k] = ld32(m[k][1]);
        }
        for (; i + 96 <= n; i += 96)
            for (int k = 0; k < 3; ++k) {
                __m256i v = ld32(r + i + 32 * k);
                tot = _mm256_add_epi64(tot, _mm256_sad_epu8(v, z));
                b = _mm256_add_epi64(b, _mm256_sad_epu8(_mm256_and_si256(v, mb[k]), z));
                g = _mm256_add_epi64(g, _mm256_sad_epu8(_mm256_and_si256(v, mg[k]), z));
            }
    }
    uint64_t lanes[3][4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[0]), tot);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[1]), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[2]), g);
    add_lanes(lanes, rgb, sums);
    return i;
}

// Sums of the levels of a gray or 24-bit area (sums[0] for gray; blue,
// green, red for 24-bit), bands of rows on all cores, each band's sums kept
// apart and added at the end: exact integers, whatever the split. False at
// the scalar width or when the work memory is refused.
bool area_sums(const imgdes* s, unsigned long long sums[3]) {
    const int lv = simd::level();
    if (lv < simd::SIMD_SSE2) return false;
    const bool rgb = img_bpp(s) == 24;
    const size_t n = (size_t)img_area_w(s) * (rgb ? 3 : 1);
    const int slots = par::slots();
    kv_ptr<unsigned long long> parts = kv_alloc<unsigned long long>((size_t)slots * 3);
    if (!parts) return false;
    for (int i = 0; i < slots * 3; ++i) parts[i] = 0;
    par::for_range(0, (int)img_area_h(s), band_rows(n), [&](int y0, int y1) {
        unsigned long long band[3] = {0, 0, 0};
        for (int y = y1 - 1; y >= y0; --y) {  // in memory order (rows lie bottom-up)
            const uint8_t* r = img_row(s, s->sty + (unsigned)y) + (size_t)s->stx * (rgb ? 3 : 1);
            size_t j = lv >= simd::SIMD_AVX2 ? sum_row_avx2(r, n, rgb, band) : sum_row_sse2(r, n, rgb, band);
            for (; j < n; ++j) band[rgb ? j % 3 : 0] += r[j];
        }
        unsigned long long* p = parts.get() + (size_t)par::slot() * 3;
        for (int k = 0; k < 3; ++k) p[k] += band[k];
    });
    sums[0] = sums[1] = sums[2] = 0;
    for (int i = 0; i < slots; ++i)
        for (int k = 0; k < 3; ++k) sums[k] += parts[(size_t)i * 3 + k];
    if (!rgb) sums[1] = sums[2] = sums[0];
    return true;
}

// Applies the tables from src's area to des's area (both checked, same depth),
// with kern (when not null) standing for them where it gives the same bytes.
int apply_luts(imgdes* src, imgdes* des, const Luts luts, const ByteKernel* kern = nullptr) {
    unsigned w, h;
    common_size(src, des, &w, &h);
    int bpp = img_bpp(src);
    bool colour = bpp == 8 && is_colour8(src);
    size_t rowbytes = (size_t)w * (bpp / 8);
    // Different areas of one buffer may overlap: each source row is taken
    // into a row buffer before its destination row is written, and the rows
    // go in the order that reads every source row before it is overwritten
    // (upwards when the destination lies lower).
    bool shared = src->ibuff == des->ibuff && (src->stx != des->stx || src->sty != des->sty);
    bool upwards = shared && des->sty > src->sty;
    kv_ptr<uint8_t> rowbuf;
    if (shared && !(rowbuf = kv_alloc<uint8_t>(rowbytes ? rowbytes : 1))) return BAD_MEM;
    bool one_table = bpp == 8 || (std::memcmp(luts[0], luts[1], 256) == 0 && std::memcmp(luts[0], luts[2], 256) == 0);
    // At the AVX-512 width the table itself goes as fast as memory (64
    // bytes per three instructions), faster than the 32-byte formulas.
    const bool vbmi = !colour && simd::level() >= simd::SIMD_AVX512;
    const bool formula = !colour && !vbmi && kern && one_table && kernel_gives(*kern, luts[0]);
    PairTables pt;
    bool pairs = !colour && !vbmi && !formula && (size_t)w * h * (bpp / 8) >= kPairTableBytes &&
                 pt.build(luts, one_table);
    const bool vec = simd::level() >= simd::SIMD_SSE2;
    // n bytes of whole pixels, one row or several lying back to back.
    auto map_run = [&](const uint8_t* s, uint8_t* d, size_t n) {
        if (colour)
            std::memmove(d, s, n);
        else if (formula)
            kernel_row(*kern, luts[0], s, d, n);
        else if (vbmi)
            one_table ? lookup_run_vbmi<false>(luts, s, d, n) : lookup_run_vbmi<true>(luts, s, d, n);
        else if (pairs && one_table)
            vec ? pt.map1_vec(s, d, n) : pt.map1(s, d, n);
        else if (pairs)
            vec ? pt.map3_vec(s, d, n) : pt.map3(s, d, n);
        else if (bpp == 24)
            map_row24(s, d, n / 3, luts);
        else
            map_row8(s, d, n, luts[0]);
    };
    if (!shared) {
        // Each row maps from itself alone (or from another buffer): bands of
        // rows on all cores, numbered from the bottom row up so that one
        // thread sweeps the buffers forwards. Where both areas are whole
        // rows lying back to back a band is one run of bytes (restarting
        // the loops on every row of a 4096-pixel image costs a quarter at
        // memory speed).
        const bool runs = src->buffwidth == rowbytes && des->buffwidth == rowbytes;
        par::for_range(0, (int)h, band_rows(rowbytes), [&](int b0, int b1) {
            const int y0 = (int)h - b1, y1 = (int)h - b0;
            if (runs) {
                map_run(img_row(src, src->sty + y1 - 1), img_row(des, des->sty + y1 - 1), rowbytes * (size_t)(y1 - y0));
                return;
            }
            for (int y = y1 - 1; y >= y0; --y)  // in memory order (rows lie bottom-up)
                map_run(img_row(src, src->sty + y) + (size_t)src->stx * (bpp / 8),
                        img_row(des, des->sty + y) + (size_t)des->stx * (bpp / 8), rowbytes);
        });
    } else {
        for (unsigned i = 0; i < h; ++i) {
            unsigned y = upwards ? h - 1 - i : i;
            std::memcpy(rowbuf.get(), img_row(src, src->sty + y) + (size_t)src->stx * (bpp / 8), rowbytes);
            map_run(rowbuf.get(), img_row(des, des->sty + y) + (size_t)des->stx * (bpp / 8), rowbytes);
        }
    }
    if (colour) {
        int n = src->colors < des->colors ? src->colors : des->colors;
        for (int i = 0; i < n; ++i) {
            RGBQUAD q = src->palette[i];
            q.rgbBlue = luts[0][q.rgbBlue];
            q.rgbGreen = luts[1][q.rgbGreen];
            q.rgbRed = luts[2][q.rgbRed];
            des->palette[i] = q;
        }
        if (des != src) des->imgtype = src->imgtype;
    }
    return 0;
}

// The same table for every channel.
int apply_one(imgdes* src, imgdes* des, const uint8_t* lut, const ByteKernel& kern = ByteKernel()) {
    int rc = check_pair(src, des, D8 | D24);
    if (rc) return rc;
    Luts luts;
    for (int k = 0; k < 3; ++k) std::memcpy(luts[k], lut, 256);
    return apply_luts(src, des, luts, &kern);
}

// Linear stretch of lo..hi onto 0..255 (lo < hi), rounded.
void stretch(uint8_t* lut, int lo, int hi) {
    for (int v = 0; v < 256; ++v) {
        if (v <= lo)
            lut[v] = 0;
        else if (v >= hi)
            lut[v] = 255;
        else
            lut[v] = (uint8_t)(((v - lo) * 255 + (hi - lo) / 2) / (hi - lo));
    }
}

}  // namespace

int histoequalize(imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    Hist hist;
    int nch = area_hist(srcimg, hist);
    Luts luts;
    for (int k = 0; k < 3; ++k) {
        const long* hk = hist[nch == 1 ? 0 : k];
        long n = 0, cmin = 0;
        for (int v = 0; v < 256; ++v) {
            n += hk[v];
            if (!cmin && hk[v]) cmin = hk[v];
        }
        long cum = 0;
        for (int v = 0; v < 256; ++v) {
            cum += hk[v];
            if (n == cmin)  // a single level: nothing to spread
                luts[k][v] = (uint8_t)v;
            else if (cum < cmin)
                luts[k][v] = 0;
            else
                luts[k][v] = (uint8_t)(((cum - cmin) * 255 + (n - cmin) / 2) / (n - cmin));
        }
    }
    return apply_luts(srcimg, desimg, luts);
}

int histobrighten(imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    // The cut levels depend on the counts of all channels together: the
    // bytes of a 24-bit area are counted as one stream of levels.
    Hist hist;
    int nch = area_hist(srcimg, hist, !is_colour8(srcimg));
    long all[256] = {0}, total = 0;
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < nch; ++k) all[v] += hist[k][v];
        total += all[v];
    }
    long cut = total / 100;
    int lo = 0, hi = 255;
    long cum = 0;
    for (lo = 0; lo < 256; ++lo) {
        cum += all[lo];
        if (cum > cut) break;
    }
    cum = 0;
    for (hi = 255; hi >= 0; --hi) {
        cum += all[hi];
        if (cum > cut) break;
    }
    uint8_t lut[256];
    if (hi <= lo)
        for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)v;
    else
        stretch(lut, lo, hi);
    return apply_one(srcimg, desimg, lut, hi <= lo ? addsub_kernel(0) : stretch_kernel(lo, hi));
}

int gammabrighten(double gamma, imgdes* srcimg, imgdes* desimg) {
    if (!(gamma >= 0.0) || !std::isfinite(gamma)) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = clamp255((long)(255.0 * std::pow(v / 255.0, gamma) + 0.5));
    return apply_one(srcimg, desimg, lut);
}

int expandcontrast(int min, int max, imgdes* srcimg, imgdes* desimg) {
    if (min < 0 || max > 255 || min > max) return BAD_RANGE;
    uint8_t lut[256];
    if (min == max)
        for (int v = 0; v < 256; ++v) lut[v] = v < min ? 0 : 255;
    else
        stretch(lut, min, max);
    return apply_one(srcimg, desimg, lut,
                     min == max ? select_kernel(min, 255, 255, false, 0) : stretch_kernel(min, max));
}

int changebright(int amount, imgdes* srcimg, imgdes* desimg) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = clamp255((long)v + amount);
    return apply_one(srcimg, desimg, lut, addsub_kernel(amount));
}

int multiply(int multiplier, imgdes* srcimg, imgdes* desimg) {
    if (multiplier < 0) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = clamp255((long)v * multiplier);
    // Levels are held below the first one whose product passes 255, so
    // that the 16-bit products stay small.
    int m = multiplier > 256 ? 256 : multiplier;
    return apply_one(srcimg, desimg, lut, linear_kernel(0, m ? (255 / m + 1 < 255 ? 255 / m + 1 : 255) : 255, m, 0, 1));
}

int divide(int divisor, imgdes* srcimg, imgdes* desimg) {
    if (divisor <= 0) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)(v / divisor);
    return apply_one(srcimg, desimg, lut,
                     divisor > 255 ? linear_kernel(0, 255, 0, 0, 1) : linear_kernel(0, 255, 1, 0, (unsigned)divisor));
}

int exchangelevel(int min, int max, int newval, imgdes* srcimg, imgdes* desimg) {
    if (min < 0 || max > 255 || min > max || newval < 0 || newval > 255) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)(v >= min && v <= max ? newval : v);
    return apply_one(srcimg, desimg, lut, select_kernel(min, max, newval, true, 0));
}

int kodalith(int threshold, imgdes* srcimg, imgdes* desimg) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = v >= threshold ? 255 : 0;
    ByteKernel k = threshold > 255 ? select_kernel(0, 255, 0, false, 0)
                                   : select_kernel(threshold < 0 ? 0 : threshold, 255, 255, false, 0);
    return apply_one(srcimg, desimg, lut, k);
}

int brightenmidrange(imgdes* srcimg, imgdes* desimg) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)(v + (v * (255 - v) + 255) / 510);
    return apply_one(srcimg, desimg, lut, midrange_kernel());
}

int usetable(const unsigned char* redtab, const unsigned char* grntab, const unsigned char* blutab, imgdes* srcimg,
             imgdes* desimg) {
    if (!redtab || !grntab || !blutab) return BAD_DATA;
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    Luts luts;
    std::memcpy(luts[0], blutab, 256);
    std::memcpy(luts[1], grntab, 256);
    std::memcpy(luts[2], redtab, 256);
    // A grayscale image has one level per pixel: the red table maps it.
    if (!(img_bpp(srcimg) == 24 || is_colour8(srcimg))) std::memcpy(luts[0], redtab, 256);
    return apply_luts(srcimg, desimg, luts);
}

int calcavglevel(imgdes* srcimg, int* redavg, int* grnavg, int* bluavg) {
    int rc = check(srcimg, D8 | D24);
    if (rc) return rc;
    if (!redavg || !grnavg || !bluavg) return BAD_DATA;
    int* out[3] = {bluavg, grnavg, redavg};
    unsigned long long sums[3];
    if (!is_colour8(srcimg) && area_sums(srcimg, sums)) {
        unsigned long long n = (unsigned long long)img_area_w(srcimg) * img_area_h(srcimg);
        for (int k = 0; k < 3; ++k) *out[k] = (int)((sums[k] + n / 2) / n);
        return 0;
    }
    Hist hist;
    int nch = area_hist(srcimg, hist);
    for (int k = 0; k < 3; ++k) {
        const long* hk = hist[nch == 1 ? 0 : k];
        unsigned long long n = 0, sum = 0;
        for (int v = 0; v < 256; ++v) {
            n += (unsigned long long)hk[v];
            sum += (unsigned long long)hk[v] * (unsigned)v;
        }
        *out[k] = (int)((sum + n / 2) / n);
    }
    return 0;
}
