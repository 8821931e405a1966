// Channel copies of 24-bit rows (see channel_copy.h).
#include "algorithms/filters/channel_copy.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The 16-pixel kernels pick the channel's bytes out of three 16-byte
// vectors with byte shuffles and never touch bytes beyond the n pixels.
#if defined(__x86_64__)
struct ChannelMasks {
    unsigned char in[3][3][16];    // [k][vector][lane]: source byte, or 0x80
    unsigned char out[3][3][16];   // [k][vector][lane]: plane byte, or 0x80
    unsigned char keep[3][3][16];  // [k][vector][lane]: 0xff where another channel
    ChannelMasks() {
        // Lane q of the plane is byte 3q + k of the 48.
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 16; ++q) {
                const int b = 3 * q + k;
                for (int c = 0; c < 3; ++c) in[k][c][q] = (b / 16 == c) ? (unsigned char)(b % 16) : 0x80;
            }
        // Byte b of the 48 is lane b / 3 of the plane when b % 3 is k.
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                for (int q = 0; q < 16; ++q) {
                    const int b = 16 * c + q;
                    const bool mine = b % 3 == k;
                    out[k][c][q] = mine ? (unsigned char)(b / 3) : 0x80;
                    keep[k][c][q] = mine ? 0x00 : 0xff;
                }
    }
};
const ChannelMasks kMasks;
const bool kHaveSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

__attribute__((target("ssse3"))) size_t channel_in_ssse3(const unsigned char* row, int k, unsigned char* plane, size_t n) {
    size_t j = 0;
    const __m128i m0 = _mm_loadu_si128((const __m128i*)kMasks.in[k][0]);
    const __m128i m1 = _mm_loadu_si128((const __m128i*)kMasks.in[k][1]);
    const __m128i m2 = _mm_loadu_si128((const __m128i*)kMasks.in[k][2]);
    for (; j + 16 <= n; j += 16) {
        const unsigned char* p = row + 3 * j;
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)p), m0);
        v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 16)), m1));
        v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 32)), m2));
        _mm_storeu_si128((__m128i*)(plane + j), v);
    }
    return j;
}

__attribute__((target("ssse3"))) size_t channel_out_ssse3(const unsigned char* plane, int k, unsigned char* row, size_t n) {
    size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(plane + j));
        unsigned char* p = row + 3 * j;
        for (int c = 0; c < 3; ++c) {
            const __m128i keep = _mm_loadu_si128((const __m128i*)kMasks.keep[k][c]);
            const __m128i put = _mm_shuffle_epi8(v, _mm_loadu_si128((const __m128i*)kMasks.out[k][c]));
            const __m128i old = _mm_loadu_si128((const __m128i*)(p + 16 * c));
            _mm_storeu_si128((__m128i*)(p + 16 * c), _mm_or_si128(_mm_and_si128(old, keep), put));
        }
    }
    return j;
}
#endif

}  // namespace

void channel_in(const unsigned char* row, int k, unsigned char* plane, size_t n) {
    size_t j = 0;
#if defined(__x86_64__)
    if (kHaveSsse3) j = channel_in_ssse3(row, k, plane, n);
#endif
    for (; j < n; ++j) plane[j] = row[3 * j + k];
}

void channel_out(const unsigned char* plane, int k, unsigned char* row, size_t n) {
    size_t j = 0;
#if defined(__x86_64__)
    if (kHaveSsse3) j = channel_out_ssse3(plane, k, row, n);
#endif
    for (; j < n; ++j) row[3 * j + k] = plane[j];
}

