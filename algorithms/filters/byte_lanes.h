// Bytes to 16-bit lanes and back for the vector paths of the smoothing
// filters: SSE2 moves 8 bytes at a time, AVX2 16, AVX-512 32. The stores
// take lanes that already hold 0 .. 255.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace filters {

inline __m128i load8_sse2(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}
inline void store8_sse2(uint8_t* p, __m128i v) { _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(v, v)); }

__attribute__((target("avx2"))) inline __m256i load16_avx2(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
}
__attribute__((target("avx2"))) inline void store16_avx2(uint8_t* p, __m256i v) {
    _mm_storeu_si128((__m128i*)p, _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08)));
}

// AVX-512 (BW) moves 32 bytes; the narrowing store truncates each lane to
// its low byte, exact for lanes of 0 .. 255. Its zero-masked form is the
// same instruction: g++ 12 takes the unmasked form's undefined pass-through
// for a read of an uninitialised value and warns.
__attribute__((target("avx512f,avx512bw"))) inline __m512i load32_avx512(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)p));
}
__attribute__((target("avx512f,avx512bw"))) inline void store32_avx512(uint8_t* p, __m512i v) {
    _mm256_storeu_si256((__m256i*)p, _mm512_maskz_cvtepi16_epi8((__mmask32)-1, v));
}

}  // namespace filters
