// Negative, flip and mirror of the image area.
//
// Where source and destination rows cannot overlap (two buffers, or one area
// operated on in place), rows, or pairs of rows for the flip, run in bands
// on all cores; each depends on its own source rows only. A band goes
// through its rows from the bottom up, in the order they lie in memory
// (rows are stored bottom-up), which keeps the processor's prefetch going
// from one row to the next: measured, about twice as fast.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

namespace {

bool depth_ok(const imgdes* d) {
    int b = img_bpp(d);
    return b == 1 || b == 8 || b == 24;
}

// Checks shared by the three: same depth, valid areas; the area operated on
// is the smaller of the two.
int prepare(imgdes* src, imgdes* des, unsigned* w, unsigned* h) {
    if (!src->bmh || !des->bmh || !src->ibuff || !des->ibuff) return BAD_IBUF;
    if (!depth_ok(src) || img_bpp(src) != img_bpp(des)) return BAD_BPP;
    if (src->stx > src->endx || src->sty > src->endy || (long)src->endx >= img_width(src) ||
        (long)src->endy >= img_height(src))
        return BAD_RANGE;
    if (des->stx > des->endx || des->sty > des->endy || (long)des->endx >= img_width(des) ||
        (long)des->endy >= img_height(des))
        return BAD_RANGE;
    *w = img_area_w(src) < img_area_w(des) ? img_area_w(src) : img_area_w(des);
    *h = img_area_h(src) < img_area_h(des) ? img_area_h(src) : img_area_h(des);
    return 0;
}

inline int get_bit(const unsigned char* row, unsigned x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void set_bit(unsigned char* row, unsigned x, int v) {
    unsigned char m = (unsigned char)(0x80 >> (x & 7));
    row[x >> 3] = v ? (unsigned char)(row[x >> 3] | m) : (unsigned char)(row[x >> 3] & ~m);
}

// Reads row y of the area into a packed copy: one byte per sample for 8 and
// 24 bits, one byte per pixel for 1 bit.
void read_row(const imgdes* s, unsigned y, unsigned w, unsigned char* o) {
    int bpp = img_bpp(s);
    const unsigned char* r = img_row(s, s->sty + y);
    if (bpp == 1)
        for (unsigned x = 0; x < w; ++x) o[x] = (unsigned char)get_bit(r, s->stx + x);
    else
        std::memcpy(o, r + (size_t)s->stx * (bpp / 8), (size_t)w * (bpp / 8));
}

void write_row(imgdes* d, unsigned y, const unsigned char* vals, unsigned w) {
    int bpp = img_bpp(d);
    unsigned char* r = img_row(d, d->sty + y);
    if (bpp == 1)
        for (unsigned x = 0; x < w; ++x) set_bit(r, d->stx + x, vals[x]);
    else
        std::memcpy(r + (size_t)d->stx * (bpp / 8), vals, (size_t)w * (bpp / 8));
}

unsigned row_len(const imgdes* s, unsigned w) { return img_bpp(s) == 24 ? 3 * w : w; }

// Source rows are read before any destination row that could hold them is
// written: row by row when the two areas are one (or lie in different
// buffers), through a copy of the whole area when one buffer holds two
// different areas that may overlap.
bool needs_area_copy(const imgdes* s, const imgdes* d) {
    return s->ibuff == d->ibuff && (s->stx != d->stx || s->sty != d->sty);
}

std::vector<unsigned char> read_area(const imgdes* s, unsigned w, unsigned h) {
    unsigned n = row_len(s, w);
    std::vector<unsigned char> v((size_t)n * h);
    for (unsigned y = 0; y < h; ++y) read_row(s, y, w, v.data() + (size_t)y * n);
    return v;
}

// Applies fn to each row of the area, row y of the source giving row y of the
// destination.
template <class Fn>
void map_rows(imgdes* src, imgdes* des, unsigned w, unsigned h, Fn fn) {
    unsigned n = row_len(src, w);
    if (needs_area_copy(src, des)) {
        std::vector<unsigned char> v = read_area(src, w, h);
        for (unsigned y = 0; y < h; ++y) {
            fn(v.data() + (size_t)y * n);
            write_row(des, y, v.data() + (size_t)y * n, w);
        }
        return;
    }
    std::vector<unsigned char> row(n);
    for (unsigned y = 0; y < h; ++y) {
        read_row(src, y, w, row.data());
        fn(row.data());
        write_row(des, y, row.data(), w);
    }
}

// d[i] = ~a[i] for n bytes (a == d allowed). The vectors are stored on
// their own alignment, four a step: an image's rows start 8 bytes into a
// cache line, where half the unaligned 32-byte stores would straddle two
// lines. The bytes before the first aligned vector are done one by one
// first, so nothing is read after it was written.
__attribute__((target("avx2,fma"))) size_t invert_avx2(const unsigned char* a, unsigned char* d, size_t n) {
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0, head = (32 - ((uintptr_t)d & 31)) & 31;
    if (n < head + 32) return 0;
    for (; i < head; ++i) d[i] = (unsigned char)~a[i];
    auto in = [a](size_t j) { return reinterpret_cast<const __m256i*>(a + j); };
    auto out = [d](size_t j) { return reinterpret_cast<__m256i*>(d + j); };
    for (; i + 128 <= n; i += 128) {
        __m256i v0 = _mm256_loadu_si256(in(i)), v1 = _mm256_loadu_si256(in(i + 32));
        __m256i v2 = _mm256_loadu_si256(in(i + 64)), v3 = _mm256_loadu_si256(in(i + 96));
        _mm256_store_si256(out(i), _mm256_xor_si256(v0, ones));
        _mm256_store_si256(out(i + 32), _mm256_xor_si256(v1, ones));
        _mm256_store_si256(out(i + 64), _mm256_xor_si256(v2, ones));
        _mm256_store_si256(out(i + 96), _mm256_xor_si256(v3, ones));
    }
    for (; i + 32 <= n; i += 32) _mm256_store_si256(out(i), _mm256_xor_si256(_mm256_loadu_si256(in(i)), ones));
    return i;
}

size_t invert_sse2(const unsigned char* a, unsigned char* d, size_t n) {
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0, head = (16 - ((uintptr_t)d & 15)) & 15;
    if (n < head + 16) return 0;
    for (; i < head; ++i) d[i] = (unsigned char)~a[i];
    auto in = [a](size_t j) { return reinterpret_cast<const __m128i*>(a + j); };
    auto out = [d](size_t j) { return reinterpret_cast<__m128i*>(d + j); };
    for (; i + 64 <= n; i += 64) {
        __m128i v0 = _mm_loadu_si128(in(i)), v1 = _mm_loadu_si128(in(i + 16));
        __m128i v2 = _mm_loadu_si128(in(i + 32)), v3 = _mm_loadu_si128(in(i + 48));
        _mm_store_si128(out(i), _mm_xor_si128(v0, ones));
        _mm_store_si128(out(i + 16), _mm_xor_si128(v1, ones));
        _mm_store_si128(out(i + 32), _mm_xor_si128(v2, ones));
        _mm_store_si128(out(i + 48), _mm_xor_si128(v3, ones));
    }
    for (; i + 16 <= n; i += 16) _mm_store_si128(out(i), _mm_xor_si128(_mm_loadu_si128(in(i)), ones));
    return i;
}

void invert(const unsigned char* a, unsigned char* d, size_t n) {
    const int lv = simd::level();
    size_t i = lv >= simd::SIMD_AVX2 ? invert_avx2(a, d, n) : lv >= simd::SIMD_SSE2 ? invert_sse2(a, d, n) : 0;
    for (; i < n; ++i) d[i] = (unsigned char)~a[i];
}

// Reverses 32 bytes: within each half, then the halves.
__attribute__((target("avx2,fma"))) inline __m256i reverse32(__m256i v) {
    const __m256i rev = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
                                         15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, rev), 0x4e);
}

// Mirrors n gray bytes from s into d (s == d in place, else apart), 32
// bytes from each end a step; returns the bytes done at each end.
__attribute__((target("avx2,fma"))) size_t mirror_gray_avx2(const unsigned char* s, unsigned char* d, size_t n) {
    size_t i = 0;
    for (; 2 * (i + 32) <= n; i += 32) {
        __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 32 - i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), reverse32(r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32 - i), reverse32(l));
    }
    return i;
}

// The same for 24-bit rows, five pixels (15 bytes) from each end a step. The
// right block is loaded from one byte before it so that the load ends with
// the block; each reversed block is stored as two overlapping 8-byte
// halves, so nothing past its 15 bytes is written.
__attribute__((target("avx2,fma"))) size_t mirror_rgb_avx2(const unsigned char* s, unsigned char* d, size_t w) {
    const __m128i rl = _mm_setr_epi8(12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1);
    const __m128i rr = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -1);
    size_t x = 0;
    for (; 2 * (x + 5) <= w; x += 5) {
        const size_t right = 3 * (w - 5 - x);
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + right - 1));
        __m128i a = _mm_shuffle_epi8(r, rr), b = _mm_shuffle_epi8(l, rl);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * x), a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * x + 7), _mm_srli_si128(a, 7));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + right), b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + right + 7), _mm_srli_si128(b, 7));
    }
    return x;
}

// Pixel x of d gets pixel w - 1 - x of s (B bytes each); pixels are swapped
// pairwise from both ends, so s may be d.
template <unsigned B>
void mirror_row(const unsigned char* s, unsigned char* d, unsigned w) {
    size_t done = 0;  // pixels done at each end
    if (simd::level() >= simd::SIMD_AVX2) done = B == 1 ? mirror_gray_avx2(s, d, w) : mirror_rgb_avx2(s, d, w);
    for (size_t x = done; 2 * x < w; ++x) {
        const size_t y = w - 1 - x;
        unsigned char l[B], r[B];
        std::memcpy(l, s + x * B, B);
        std::memcpy(r, s + y * B, B);
        std::memcpy(d + x * B, r, B);
        std::memcpy(d + y * B, l, B);
    }
}

}  // namespace

int negative(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    unsigned n = row_len(srcimg, w);
    if (img_bpp(srcimg) == 1) {
        map_rows(srcimg, desimg, w, h, [n](unsigned char* r) {
            for (unsigned i = 0; i < n; ++i) r[i] ^= 1;
        });
    } else if (needs_area_copy(srcimg, desimg)) {
        map_rows(srcimg, desimg, w, h, [n](unsigned char* r) {
            for (unsigned i = 0; i < n; ++i) r[i] = (unsigned char)(255 - r[i]);
        });
    } else {
        // Each byte depends on itself alone: straight from row to row. Where
        // both areas are whole rows lying back to back, a band is one run
        // of bytes (measured: a quarter faster than restarting every row).
        size_t off_s = (size_t)srcimg->stx * (img_bpp(srcimg) / 8), off_d = (size_t)desimg->stx * (img_bpp(desimg) / 8);
        const bool runs = srcimg->buffwidth == n && desimg->buffwidth == n;
        // Bands are numbered from the bottom row up, so that one thread goes
        // through the buffer in one forward sweep.
        const int grain = runs && par::threads() == 1 ? (int)h : imgops::band_rows(n);
        par::for_range(0, (int)h, grain, [&](int b0, int b1) {
            const int y0 = (int)h - b1, y1 = (int)h - b0;
            if (runs) {
                invert(img_row(srcimg, srcimg->sty + y1 - 1), img_row(desimg, desimg->sty + y1 - 1),
                       (size_t)n * (size_t)(y1 - y0));
                return;
            }
            for (int y = y1 - 1; y >= y0; --y)
                invert(img_row(srcimg, srcimg->sty + y) + off_s, img_row(desimg, desimg->sty + y) + off_d, n);
        });
    }
    return NO_ERROR_CODE;
}

int flipimage(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    unsigned n = row_len(srcimg, w);
    if (needs_area_copy(srcimg, desimg)) {
        std::vector<unsigned char> v = read_area(srcimg, w, h);
        for (unsigned y = 0; y < h; ++y) write_row(desimg, y, v.data() + (size_t)(h - 1 - y) * n, w);
        return NO_ERROR_CODE;
    }
    // Rows y and h-1-y are read together before either is written; each
    // band of pairs has its own two rows of memory, taken before the loop.
    const int slots = par::slots();
    std::vector<unsigned char> rows((size_t)n * 2 * (size_t)slots);
    par::for_range(0, (int)((h + 1) / 2), imgops::band_rows(n), [&](int y0, int y1) {
        unsigned char* a = rows.data() + (size_t)n * 2 * (size_t)par::slot();
        unsigned char* b = a + n;
        for (int y = y0; y < y1; ++y) {
            unsigned z = h - 1 - (unsigned)y;
            read_row(srcimg, (unsigned)y, w, a);
            read_row(srcimg, z, w, b);
            write_row(desimg, z, a, w);
            write_row(desimg, (unsigned)y, b, w);
        }
    });
    return NO_ERROR_CODE;
}

int mirrorimage(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    unsigned b = img_bpp(srcimg) == 24 ? 3 : 1;
    if (img_bpp(srcimg) != 1 && !needs_area_copy(srcimg, desimg)) {
        size_t off_s = (size_t)srcimg->stx * b, off_d = (size_t)desimg->stx * b;
        par::for_range(0, (int)h, imgops::band_rows((size_t)w * b), [&](int y0, int y1) {
            for (int y = y1 - 1; y >= y0; --y) {
                const unsigned char* r = img_row(srcimg, srcimg->sty + y) + off_s;
                unsigned char* o = img_row(desimg, desimg->sty + y) + off_d;
                b == 1 ? mirror_row<1>(r, o, w) : mirror_row<3>(r, o, w);
            }
        });
        return NO_ERROR_CODE;
    }
    std::vector<unsigned char> tmp((size_t)w * b);
    map_rows(srcimg, desimg, w, h, [&](unsigned char* r) {
        if (b == 1) {
            std::reverse(r, r + w);
            return;
        }
        for (unsigned x = 0; x < w; ++x) {
            const unsigned char* p = r + (size_t)(w - 1 - x) * 3;
            unsigned char* q = &tmp[(size_t)x * 3];
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
        std::memcpy(r, tmp.data(), tmp.size());
    });
    return NO_ERROR_CODE;
}
