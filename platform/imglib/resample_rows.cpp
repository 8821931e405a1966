// Row kernels of resizeex; see resample_rows.h. The vector loops stop where
// their next load or store would leave the row; the scalar loops finish it.
#include "platform/imglib/resample_rows.h"

#include <immintrin.h>

#include "platform/par/simd.h"

namespace imgops {
namespace {

#define KV_AVX2 __attribute__((target("avx2,fma")))

inline unsigned halve4(unsigned a, unsigned b, unsigned c, unsigned d) { return (a + b + c + d + 2) >> 2; }

// Scalar tails from pixel i on.
void halve_tail(const uint8_t* r0, const uint8_t* r1, uint8_t* out, unsigned i, unsigned n, int c) {
    for (; i < n; ++i)
        for (int k = 0; k < c; ++k) {
            size_t a = (size_t)2 * i * c + k, b = a + c;
            out[(size_t)i * c + k] = (uint8_t)halve4(r0[a], r0[b], r1[a], r1[b]);
        }
}

void double_tail(const uint8_t* s, uint16_t* out, unsigned m, unsigned end, unsigned n, int c) {
    for (; m < end; ++m)
        for (int k = 0; k < c; ++k) {
            unsigned q = s[(size_t)m * c + k];
            unsigned l = m > 0 ? s[(size_t)(m - 1) * c + k] : q;
            unsigned r = m + 1 < n ? s[(size_t)(m + 1) * c + k] : q;
            out[(size_t)2 * m * c + k] = (uint16_t)(64 * (l + 3 * q));
            out[(size_t)(2 * m + 1) * c + k] = (uint16_t)(64 * (3 * q + r));
        }
}

inline uint8_t blend256(unsigned a, unsigned b, unsigned w0, unsigned w1) {
    unsigned v = (((w0 * a + w1 * b + 128) >> 8) + 128) >> 8;
    return (uint8_t)(v > 255 ? 255 : v);
}

// --- SSE2 (gray only where the channels would need byte shuffles) ---

unsigned halve_gray_sse2(const uint8_t* r0, const uint8_t* r1, uint8_t* out, unsigned n) {
    const __m128i lo = _mm_set1_epi16(0x00ff), two = _mm_set1_epi16(2);
    unsigned i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i s[2];
        for (int h = 0; h < 2; ++h) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * i + 16 * h));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * i + 16 * h));
            __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, lo), _mm_srli_epi16(a, 8)),
                                      _mm_add_epi16(_mm_and_si128(b, lo), _mm_srli_epi16(b, 8)));
            s[h] = _mm_srli_epi16(_mm_add_epi16(t, two), 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(s[0], s[1]));
    }
    return i;
}

unsigned double_gray_sse2(const uint8_t* s, uint16_t* out, unsigned n) {
    const __m128i z = _mm_setzero_si128();
    unsigned m = 1;
    for (; m + 9 <= n; m += 8) {
        __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + m - 1)), z);
        __m128i q = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + m)), z);
        __m128i r = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + m + 1)), z);
        __m128i q3 = _mm_add_epi16(q, _mm_slli_epi16(q, 1));
        __m128i e = _mm_slli_epi16(_mm_add_epi16(l, q3), 6), o = _mm_slli_epi16(_mm_add_epi16(q3, r), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * m), _mm_unpacklo_epi16(e, o));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * m + 8), _mm_unpackhi_epi16(e, o));
    }
    return m;
}

// 32-bit products of 16-bit samples and a weight, from the low and high
// halves of their 16-bit product.
size_t blend_sse2(const uint16_t* a, const uint16_t* b, unsigned w0, unsigned w1, uint8_t* out, size_t n) {
    const __m128i x0 = _mm_set1_epi16((short)w0), x1 = _mm_set1_epi16((short)w1), r = _mm_set1_epi32(128);
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
        __m128i al = _mm_mullo_epi16(va, x0), ah = _mm_mulhi_epu16(va, x0);
        __m128i bl = _mm_mullo_epi16(vb, x1), bh = _mm_mulhi_epu16(vb, x1);
        __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(al, ah), _mm_unpacklo_epi16(bl, bh));
        __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(al, ah), _mm_unpackhi_epi16(bl, bh));
        lo = _mm_srli_epi32(_mm_add_epi32(_mm_srli_epi32(_mm_add_epi32(lo, r), 8), r), 8);
        hi = _mm_srli_epi32(_mm_add_epi32(_mm_srli_epi32(_mm_add_epi32(hi, r), 8), r), 8);
        __m128i w = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(w, w));
    }
    return j;
}

// --- AVX2 ---
// The halving loops prefetch their two source rows ahead: measured, the
// processor's own prefetch leaves them waiting on memory.

KV_AVX2 inline __m256i load2x128(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}


KV_AVX2 unsigned halve_gray_avx2(const uint8_t* r0, const uint8_t* r1, uint8_t* out, unsigned n) {
    const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
    unsigned i = 0;
    for (; i + 32 <= n; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(r0 + 2 * i + 1024), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(r1 + 2 * i + 1024), _MM_HINT_T0);
        __m256i s[2];
        for (int h = 0; h < 2; ++h) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 2 * i + 32 * h));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 2 * i + 32 * h));
            __m256i t = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
            s[h] = _mm256_srli_epi16(_mm256_add_epi16(t, two), 2);
        }
        __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(s[0], s[1]), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
    }
    return i;
}

// Eight output pixels from sixteen: each 128-bit lane takes four input
// pixels, sorted so that the two pixels of a pair sit side by side for one
// multiply-add by ones. A holds input pixels 0-3 and 8-11, B 4-7 and 12-15,
// so that packing A with B gives outputs 0-3 in the low lane, 4-7 high.
KV_AVX2 inline __m256i halve_rgb_sums(const uint8_t* p0, const uint8_t* p1, int lo, int hi) {
    const __m256i pair = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1,  //
                                          0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
    const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
    __m256i a = _mm256_shuffle_epi8(load2x128(p0 + lo, p0 + hi), pair);
    __m256i b = _mm256_shuffle_epi8(load2x128(p1 + lo, p1 + hi), pair);
    __m256i t = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
    return _mm256_srli_epi16(_mm256_add_epi16(t, two), 2);
}

KV_AVX2 unsigned halve_rgb_avx2(const uint8_t* r0, const uint8_t* r1, uint8_t* out, unsigned n) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,  //
                                          0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    unsigned i = 0;
    // The last load of a step reads 52 bytes from the step's first pixel.
    for (; (size_t)6 * i + 52 <= (size_t)6 * n; i += 8) {
        const uint8_t *p0 = r0 + 6 * (size_t)i, *p1 = r1 + 6 * (size_t)i;
        _mm_prefetch(reinterpret_cast<const char*>(p0 + 1024), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p1 + 1024), _MM_HINT_T0);
        __m256i v = _mm256_packus_epi16(halve_rgb_sums(p0, p1, 0, 24), halve_rgb_sums(p0, p1, 12, 36));
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), join);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * (size_t)i), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * (size_t)i + 16), _mm256_extracti128_si256(v, 1));
    }
    return i;
}

KV_AVX2 unsigned double_gray_avx2(const uint8_t* s, uint16_t* out, unsigned n) {
    unsigned m = 1;
    for (; m + 17 <= n; m += 16) {
        __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + m - 1)));
        __m256i q = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + m)));
        __m256i r = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + m + 1)));
        __m256i q3 = _mm256_add_epi16(q, _mm256_slli_epi16(q, 1));
        __m256i e = _mm256_slli_epi16(_mm256_add_epi16(l, q3), 6), o = _mm256_slli_epi16(_mm256_add_epi16(q3, r), 6);
        __m256i a = _mm256_unpacklo_epi16(e, o), b = _mm256_unpackhi_epi16(e, o);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * m), _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * m + 16), _mm256_permute2x128_si256(a, b, 0x31));
    }
    return m;
}

// Doubling 24-bit columns: four input pixels give 24 output samples, three
// vectors of eight. Sample w is pixel j = w / 3, channel k = w % 3, from
// input pixel j / 2: its own level Q (weight 3) and the level P of the input
// pixel before it (even j) or after it (odd j). Each vector gathers its P
// and Q, zero-extended, from one 16-byte window starting kBase[t] bytes from
// the block's first input byte.
const int kBase[3] = {-3, -3, -1};
struct DoubleMasks {
    alignas(32) int8_t p[3][32], q[3][32];
    DoubleMasks() {
        for (int t = 0; t < 3; ++t)
            for (int u = 0; u < 8; ++u) {
                int w = 8 * t + u, j = w / 3, k = w % 3, qo = 3 * (j / 2) + k, po = (j & 1) ? qo + 3 : qo - 3;
                for (int lane = 0; lane < 2; ++lane) {
                    q[t][16 * lane + 2 * u] = (int8_t)(qo - kBase[t]);
                    p[t][16 * lane + 2 * u] = (int8_t)(po - kBase[t]);
                    q[t][16 * lane + 2 * u + 1] = p[t][16 * lane + 2 * u + 1] = -1;
                }
            }
    }
};

KV_AVX2 unsigned double_rgb_avx2(const uint8_t* s, uint16_t* out, unsigned n) {
    static const DoubleMasks mk;
    __m256i pm[3], qm[3];
    for (int t = 0; t < 3; ++t) {
        pm[t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(mk.p[t]));
        qm[t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(mk.q[t]));
    }
    unsigned m = 1;
    // Eight input pixels a step (four per lane); the last window ends 27
    // bytes after the step's first byte.
    for (; 3 * (size_t)m + 27 <= 3 * (size_t)n; m += 8) {
        const uint8_t* b = s + 3 * (size_t)m;
        uint16_t* o = out + 6 * (size_t)m;
        for (int t = 0; t < 3; ++t) {
            __m256i win = load2x128(b + kBase[t], b + 12 + kBase[t]);
            __m256i p = _mm256_shuffle_epi8(win, pm[t]), q = _mm256_shuffle_epi8(win, qm[t]);
            __m256i v = _mm256_slli_epi16(_mm256_add_epi16(_mm256_add_epi16(p, q), _mm256_slli_epi16(q, 1)), 6);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * t), _mm256_castsi256_si128(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24 + 8 * t), _mm256_extracti128_si256(v, 1));
        }
    }
    return m;
}

KV_AVX2 size_t blend_avx2(const uint16_t* a, const uint16_t* b, unsigned w0, unsigned w1, uint8_t* out, size_t n) {
    const __m256i x0 = _mm256_set1_epi16((short)w0), x1 = _mm256_set1_epi16((short)w1), r = _mm256_set1_epi32(128);
    size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
        __m256i al = _mm256_mullo_epi16(va, x0), ah = _mm256_mulhi_epu16(va, x0);
        __m256i bl = _mm256_mullo_epi16(vb, x1), bh = _mm256_mulhi_epu16(vb, x1);
        __m256i lo = _mm256_add_epi32(_mm256_unpacklo_epi16(al, ah), _mm256_unpacklo_epi16(bl, bh));
        __m256i hi = _mm256_add_epi32(_mm256_unpackhi_epi16(al, ah), _mm256_unpackhi_epi16(bl, bh));
        lo = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(_mm256_add_epi32(lo, r), 8), r), 8);
        hi = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(_mm256_add_epi32(hi, r), 8), r), 8);
        __m256i w = _mm256_packs_epi32(lo, hi);
        w = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm256_castsi256_si128(w));
    }
    return j;
}

}  // namespace

void halve_row(const uint8_t* r0, const uint8_t* r1, uint8_t* out, unsigned n, int c) {
    const int lv = simd::level();
    unsigned i = 0;
    if (lv >= simd::SIMD_AVX2)
        i = c == 1 ? halve_gray_avx2(r0, r1, out, n) : halve_rgb_avx2(r0, r1, out, n);
    else if (lv >= simd::SIMD_SSE2 && c == 1)
        i = halve_gray_sse2(r0, r1, out, n);
    halve_tail(r0, r1, out, i, n, c);
}

void double_columns(const uint8_t* s, uint16_t* out, unsigned n, int c) {
    const int lv = simd::level();
    unsigned m = 1;
    if (lv >= simd::SIMD_AVX2)
        m = c == 1 ? double_gray_avx2(s, out, n) : double_rgb_avx2(s, out, n);
    else if (lv >= simd::SIMD_SSE2 && c == 1)
        m = double_gray_sse2(s, out, n);
    // The first pixel, whose left neighbour is itself, then the rest.
    double_tail(s, out, 0, n < 1 ? 0 : 1, n, c);
    double_tail(s, out, m, n, n, c);
}

void blend_rows256(const uint16_t* a, const uint16_t* b, unsigned w0, unsigned w1, uint8_t* out, size_t n) {
    const int lv = simd::level();
    size_t j = 0;
    if (lv >= simd::SIMD_AVX2)
        j = blend_avx2(a, b, w0, w1, out, n);
    else if (lv >= simd::SIMD_SSE2)
        j = blend_sse2(a, b, w0, w1, out, n);
    for (; j < n; ++j) out[j] = blend256(a[j], b[j], w0, w1);
}

}  // namespace imgops
