// Local mean (box mean with clipped windows) and the averaging filter.
#include "algorithms/filters/flou.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "algorithms/filters/bands.h"
#include "algorithms/filters/byte_lanes.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

void flou_ligne(int flou_largeur, const unsigned char* bufin, unsigned char* bufout, int nb_pt) {
    const int demi_larg = flou_largeur / 2;
    const int limite_1 = demi_larg + 1;
    float accu = 0.0f, diviseur = 0.0f;
    int i = 0;
    for (; i < limite_1; ++i) {
        accu = (float)((double)accu + (double)bufin[i]);
        diviseur = (float)((double)diviseur + 1.0);
    }
    bufout[0] = (unsigned char)(int)((double)accu / (double)diviseur);
    for (i = limite_1; i < flou_largeur; ++i) {
        accu = (float)((double)accu + (double)bufin[i]);
        diviseur = (float)((double)diviseur + 1.0);
        bufout[i - demi_larg] = (unsigned char)(int)((double)accu / (double)diviseur);
    }
    for (i = flou_largeur; i < nb_pt; ++i) {
        accu = (float)((double)accu + (double)((int)bufin[i] - (int)bufin[i - flou_largeur]));
        bufout[i - demi_larg] = (unsigned char)(int)((double)accu / (double)diviseur);
    }
    for (i = nb_pt; i < nb_pt + demi_larg; ++i) {
        accu = (float)((double)accu - (double)bufin[i - flou_largeur]);
        diviseur = (float)((double)diviseur - 1.0);
        bufout[i - demi_larg] = (unsigned char)(int)((double)accu / (double)diviseur);
    }
}

using filters::load16_avx2;
using filters::load8_sse2;
using filters::store16_avx2;
using filters::store8_sse2;

namespace {

// The sums of a window are whole numbers below 255 * count. While count is
// below 65536 such a sum is exact in a float and the correctly rounded float
// quotient cannot cross an integer (a non-integer mean lies at least 1/count
// from the next integer, the rounding error is at most 2^-16), so truncating
// it gives the integer part of the mean, as the float running sum of
// flou_ligne does. Beyond that the integer quotient is taken.
inline unsigned char mean_of(uint32_t sum, uint32_t count) {
    if (count < 65536u) return (unsigned char)(int)((float)sum / (float)count);
    return (unsigned char)(sum / count);
}

// Windows wider than WIDE_FROM: one line with prefix sums (S[i] = sum of the
// first i inputs, in `prefix`, n + 1 entries), window p - lo .. p + hi
// clipped to 0 .. n - 1.
void box_line(const unsigned char* in, unsigned char* out, int n, int lo, int hi, uint32_t* prefix) {
    prefix[0] = 0;
    for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + in[i];
    for (int p = 0; p < n; ++p) {
        const int a = std::max(0, p - lo), b = std::min(n - 1, p + hi);
        out[p] = mean_of(prefix[b + 1] - prefix[a], (uint32_t)(b - a + 1));
    }
}

// Windows wider than WIDE_FROM, columns c0 .. c0 + w - 1: one running sum
// per column, moved down a row at a time. A row's input is needed until the
// window has passed it, after its output has been written, so the last
// lo + 1 input rows of the strip are kept in a ring.
void column_strip(unsigned char* image, int x, int y, int lo, int hi, int c0, int w, unsigned char* ring,
                  uint32_t* cs) {
    const size_t ring_rows = (size_t)lo + 1;
    std::memset(cs, 0, sizeof(uint32_t) * (size_t)w);
    for (int r = 0; r <= hi; ++r) {
        const unsigned char* row = image + (size_t)r * x + c0;
        for (int c = 0; c < w; ++c) cs[c] += row[c];
    }
    uint32_t count = (uint32_t)hi + 1;
    for (int r = 0; r < y; ++r) {
        unsigned char* row = image + (size_t)r * x + c0;
        std::memcpy(ring + (size_t)(r % ring_rows) * w, row, (size_t)w);
        for (int c = 0; c < w; ++c) row[c] = mean_of(cs[c], count);
        const int add = r + 1 + hi, sub = r - lo;
        if (add < y) {
            const unsigned char* in = image + (size_t)add * x + c0;
            for (int c = 0; c < w; ++c) cs[c] += in[c];
            ++count;
        }
        if (sub >= 0) {
            const unsigned char* old = ring + (size_t)(sub % ring_rows) * w;
            for (int c = 0; c < w; ++c) cs[c] -= old[c];
            --count;
        }
    }
}

constexpr int STRIP = 128;

unsigned char* flou_wide(int lo, int hi, unsigned char* image, int x, int y) {
    kv_ptr<unsigned char> lines = kv_alloc<unsigned char>((size_t)x + ((size_t)lo + 1) * STRIP);
    if (!lines) return nullptr;
    kv_ptr<uint32_t> sums = kv_alloc<uint32_t>((size_t)x + 1 + STRIP);
    if (!sums) return nullptr;
    for (int r = 0; r < y; ++r) {
        unsigned char* row = image + (size_t)r * x;
        std::memcpy(lines.get(), row, (size_t)x);
        box_line(lines.get(), row, x, lo, hi, sums.get());
    }
    for (int c0 = 0; c0 < x; c0 += STRIP)
        column_strip(image, x, y, lo, hi, c0, std::min(STRIP, x - c0), lines.get() + x, sums.get() + x + 1);
    return image;
}

// Up to this width the sums of a window (at most 255 * width) fit 16 bits,
// and the vector paths hold them so; wider windows take flou_wide.
constexpr int WIDE_FROM = 257;
// Doubled levels P1 .. P256 of a row, and the most pieces a window is cut in.
constexpr int LEVELS = 9;
constexpr int MAX_PARTS = 64;

// floor(s / c) for s <= 255 c, 1 <= c <= WIDE_FROM, in 16-bit steps: with
// sh = floor(log2 c) and m = min(65535, floor(2^(16 + sh) / c)), the estimate
// q' = (s * m) >> (16 + sh) falls short of s / c by less than
// s / 2^(16 + sh) <= 510 / 65536, so q' is the quotient or one less, and the
// remainder s - q' c tells which.
struct Div {
    uint16_t m, c;
    int sh;
};

Div div_of(int c) {
    const int sh = 31 - __builtin_clz((unsigned)c);
    const uint32_t m = (1u << (16 + sh)) / (uint32_t)c;
    return {(uint16_t)std::min<uint32_t>(m, 65535u), (uint16_t)c, sh};
}

inline unsigned quot(unsigned s, const Div& d) {
    unsigned q = ((s * d.m) >> 16) >> d.sh;
    return q + (s - q * d.c >= d.c ? 1u : 0u);
}

// The loops of the two passes, at one vector width.
struct BoxOps {
    // out[i] = in[i]
    void (*widen)(const uint8_t* in, uint16_t* out, size_t n);
    // dst[i] = a[i] + b[i]; dst may be a, and b may lie ahead of dst.
    void (*add)(uint16_t* dst, const uint16_t* a, const uint16_t* b, size_t n);
    // out[i] = in[i] + in[i + off]
    void (*pair)(const uint8_t* in, size_t off, uint16_t* out, size_t n);
    // out[i] = floor((one[i] + parts[0][i] + .. + parts[np - 1][i]) / d.c),
    // one[i] taken as 0 when one is null
    void (*mean)(const uint8_t* one, const uint16_t* const* parts, int np, uint8_t* out, size_t n, const Div& d);
    // s[i] += row[i]
    void (*accum)(uint16_t* s, const uint8_t* row, size_t n);
    // out[i] = floor(s[i] / d.c), then s[i] += add[i] - sub[i]
    void (*step)(uint16_t* s, const uint8_t* add, const uint8_t* sub, uint8_t* out, size_t n, const Div& d);
};

void widen_1(const uint8_t* in, uint16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
}
void add_1(uint16_t* dst, const uint16_t* a, const uint16_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = (uint16_t)(a[i] + b[i]);
}
void pair_1(const uint8_t* in, size_t off, uint16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (uint16_t)(in[i] + in[i + off]);
}
void mean_1(const uint8_t* one, const uint16_t* const* parts, int np, uint8_t* out, size_t n, const Div& d) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t s = one ? one[i] : 0;
        for (int j = 0; j < np; ++j) s = (uint16_t)(s + parts[j][i]);
        out[i] = (uint8_t)quot(s, d);
    }
}
// mean_1 from position i on.
void mean_tail(const uint8_t* one, const uint16_t* const* parts, int np, uint8_t* out, size_t i, size_t n,
               const Div& d) {
    const uint16_t* rest[MAX_PARTS];
    for (int j = 0; j < np; ++j) rest[j] = parts[j] + i;
    mean_1(one ? one + i : nullptr, rest, np, out + i, n - i, d);
}
void accum_1(uint16_t* s, const uint8_t* row, size_t n) {
    for (size_t i = 0; i < n; ++i) s[i] = (uint16_t)(s[i] + row[i]);
}
void step_1(uint16_t* s, const uint8_t* add, const uint8_t* sub, uint8_t* out, size_t n, const Div& d) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = (uint8_t)quot(s[i], d);
        s[i] = (uint16_t)(s[i] + add[i] - sub[i]);
    }
}

inline __m128i quot_sse2(__m128i s, const Div& d) {
    __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(s, _mm_set1_epi16((short)d.m)), _mm_cvtsi32_si128(d.sh));
    const __m128i r = _mm_sub_epi16(s, _mm_mullo_epi16(q, _mm_set1_epi16((short)d.c)));
    return _mm_sub_epi16(q, _mm_cmpgt_epi16(r, _mm_set1_epi16((short)(d.c - 1))));
}
void widen_sse2(const uint8_t* in, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm_storeu_si128((__m128i*)(out + i), load8_sse2(in + i));
    widen_1(in + i, out + i, n - i);
}
void add_sse2(uint16_t* dst, const uint16_t* a, const uint16_t* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128((__m128i*)(dst + i), _mm_add_epi16(_mm_loadu_si128((const __m128i*)(a + i)),
                                                            _mm_loadu_si128((const __m128i*)(b + i))));
    add_1(dst + i, a + i, b + i, n - i);
}
void pair_sse2(const uint8_t* in, size_t off, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128((__m128i*)(out + i), _mm_add_epi16(load8_sse2(in + i), load8_sse2(in + i + off)));
    pair_1(in + i, off, out + i, n - i);
}
void mean_sse2(const uint8_t* one, const uint16_t* const* parts, int np, uint8_t* out, size_t n, const Div& d) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = one ? load8_sse2(one + i) : _mm_setzero_si128();
        for (int j = 0; j < np; ++j) v = _mm_add_epi16(v, _mm_loadu_si128((const __m128i*)(parts[j] + i)));
        store8_sse2(out + i, quot_sse2(v, d));
    }
    mean_tail(one, parts, np, out, i, n, d);
}
void accum_sse2(uint16_t* s, const uint8_t* row, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128((__m128i*)(s + i), _mm_add_epi16(_mm_loadu_si128((const __m128i*)(s + i)), load8_sse2(row + i)));
    accum_1(s + i, row + i, n - i);
}
void step_sse2(uint16_t* s, const uint8_t* add, const uint8_t* sub, uint8_t* out, size_t n, const Div& d) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(s + i));
        store8_sse2(out + i, quot_sse2(v, d));
        _mm_storeu_si128((__m128i*)(s + i), _mm_sub_epi16(_mm_add_epi16(v, load8_sse2(add + i)), load8_sse2(sub + i)));
    }
    step_1(s + i, add + i, sub + i, out + i, n - i, d);
}

__attribute__((target("avx2"))) inline __m256i quot_avx2(__m256i s, const Div& d) {
    __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(s, _mm256_set1_epi16((short)d.m)), _mm_cvtsi32_si128(d.sh));
    const __m256i r = _mm256_sub_epi16(s, _mm256_mullo_epi16(q, _mm256_set1_epi16((short)d.c)));
    return _mm256_sub_epi16(q, _mm256_cmpgt_epi16(r, _mm256_set1_epi16((short)(d.c - 1))));
}
__attribute__((target("avx2"))) void widen_avx2(const uint8_t* in, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) _mm256_storeu_si256((__m256i*)(out + i), load16_avx2(in + i));
    widen_1(in + i, out + i, n - i);
}
__attribute__((target("avx2"))) void add_avx2(uint16_t* dst, const uint16_t* a, const uint16_t* b, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256((__m256i*)(dst + i), _mm256_add_epi16(_mm256_loadu_si256((const __m256i*)(a + i)),
                                                                  _mm256_loadu_si256((const __m256i*)(b + i))));
    add_1(dst + i, a + i, b + i, n - i);
}
__attribute__((target("avx2"))) void pair_avx2(const uint8_t* in, size_t off, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256((__m256i*)(out + i), _mm256_add_epi16(load16_avx2(in + i), load16_avx2(in + i + off)));
    pair_1(in + i, off, out + i, n - i);
}
__attribute__((target("avx2"))) void mean_avx2(const uint8_t* one, const uint16_t* const* parts, int np, uint8_t* out,
                                               size_t n, const Div& d) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i v = one ? load16_avx2(one + i) : _mm256_setzero_si256();
        for (int j = 0; j < np; ++j) v = _mm256_add_epi16(v, _mm256_loadu_si256((const __m256i*)(parts[j] + i)));
        store16_avx2(out + i, quot_avx2(v, d));
    }
    mean_tail(one, parts, np, out, i, n, d);
}
__attribute__((target("avx2"))) void accum_avx2(uint16_t* s, const uint8_t* row, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256((__m256i*)(s + i),
                            _mm256_add_epi16(_mm256_loadu_si256((const __m256i*)(s + i)), load16_avx2(row + i)));
    accum_1(s + i, row + i, n - i);
}
__attribute__((target("avx2"))) void step_avx2(uint16_t* s, const uint8_t* add, const uint8_t* sub, uint8_t* out,
                                               size_t n, const Div& d) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(s + i));
        store16_avx2(out + i, quot_avx2(v, d));
        _mm256_storeu_si256((__m256i*)(s + i),
                            _mm256_sub_epi16(_mm256_add_epi16(v, load16_avx2(add + i)), load16_avx2(sub + i)));
    }
    step_1(s + i, add + i, sub + i, out + i, n - i, d);
}

// The AVX-512 loops, 32 lanes a step; the quotient's correction by one is
// a masked add, since AVX-512 comparisons give masks.
#define KV_AVX512 __attribute__((target("avx512f,avx512bw")))
KV_AVX512 inline __m512i quot_avx512(__m512i s, const Div& d) {
    __m512i q = _mm512_srl_epi16(_mm512_mulhi_epu16(s, _mm512_set1_epi16((short)d.m)), _mm_cvtsi32_si128(d.sh));
    const __m512i r = _mm512_sub_epi16(s, _mm512_mullo_epi16(q, _mm512_set1_epi16((short)d.c)));
    const __mmask32 over = _mm512_cmpgt_epi16_mask(r, _mm512_set1_epi16((short)(d.c - 1)));
    return _mm512_mask_add_epi16(q, over, q, _mm512_set1_epi16(1));
}
KV_AVX512 void widen_avx512(const uint8_t* in, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) _mm512_storeu_si512(out + i, filters::load32_avx512(in + i));
    widen_avx2(in + i, out + i, n - i);
}
KV_AVX512 void add_avx512(uint16_t* dst, const uint16_t* a, const uint16_t* b, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        _mm512_storeu_si512(dst + i, _mm512_add_epi16(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)));
    add_avx2(dst + i, a + i, b + i, n - i);
}
KV_AVX512 void pair_avx512(const uint8_t* in, size_t off, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        _mm512_storeu_si512(out + i,
                            _mm512_add_epi16(filters::load32_avx512(in + i), filters::load32_avx512(in + i + off)));
    pair_avx2(in + i, off, out + i, n - i);
}
KV_AVX512 void mean_avx512(const uint8_t* one, const uint16_t* const* parts, int np, uint8_t* out, size_t n,
                           const Div& d) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m512i v = one ? filters::load32_avx512(one + i) : _mm512_setzero_si512();
        for (int j = 0; j < np; ++j) v = _mm512_add_epi16(v, _mm512_loadu_si512(parts[j] + i));
        filters::store32_avx512(out + i, quot_avx512(v, d));
    }
    mean_tail(one, parts, np, out, i, n, d);
}
KV_AVX512 void accum_avx512(uint16_t* s, const uint8_t* row, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        _mm512_storeu_si512(s + i, _mm512_add_epi16(_mm512_loadu_si512(s + i), filters::load32_avx512(row + i)));
    accum_avx2(s + i, row + i, n - i);
}
KV_AVX512 void step_avx512(uint16_t* s, const uint8_t* add, const uint8_t* sub, uint8_t* out, size_t n, const Div& d) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i v = _mm512_loadu_si512(s + i);
        filters::store32_avx512(out + i, quot_avx512(v, d));
        _mm512_storeu_si512(s + i, _mm512_sub_epi16(_mm512_add_epi16(v, filters::load32_avx512(add + i)),
                                                    filters::load32_avx512(sub + i)));
    }
    step_avx2(s + i, add + i, sub + i, out + i, n - i, d);
}
#undef KV_AVX512

const BoxOps& box_ops() {
    static const BoxOps ops[] = {{widen_1, add_1, pair_1, mean_1, accum_1, step_1},
                                 {widen_sse2, add_sse2, pair_sse2, mean_sse2, accum_sse2, step_sse2},
                                 {widen_avx2, add_avx2, pair_avx2, mean_avx2, accum_avx2, step_avx2},
                                 {widen_avx512, add_avx512, pair_avx512, mean_avx512, accum_avx512, step_avx512}};
    return ops[std::min(std::max(simd::level(), 0), (int)simd::SIMD_AVX512)];
}

// One area row of x pixels of b bytes into `out`, each channel on its own
// (the window of a byte steps b bytes). The whole windows are sums of
// doubled levels: P1 is the input, P(2s)[i] = Ps[i] + Ps[i + s b], up to a
// level K, and a window of w pixels is q pieces of P(2^K) and the P of the
// binary digits of the remainder, laid end to end; in 16 bits every such sum
// is exact. K is chosen for the fewest passes and loads: a level costs a
// pass over the row, a piece one load in the last pass. The clipped windows
// at both ends are running sums.
struct BoxRow {
    const BoxOps* op;
    const Div* divs;  // divs[c]: division by c, 1 <= c <= lo + hi + 1
    int x, b, lo, hi;
    int K = 0;

    void choose() {
        const int w = lo + hi + 1;
        int best = 1 << 30;
        for (int k = 0; k < LEVELS && (1 << k) <= w; ++k) {
            const int pieces = (w >> k) + __builtin_popcount((unsigned)(w & ((1 << k) - 1)));
            const int cost = 2 * k + pieces;
            if (pieces <= MAX_PARTS && cost < best) {
                best = cost;
                K = k;
            }
        }
    }

    // levels: K + 1 lines of x * b 16-bit sums.
    void run(const uint8_t* in, uint8_t* out, uint16_t* const* levels) const {
        const size_t n = (size_t)x * b, sb = (size_t)b;
        const int w = lo + hi + 1;
        // Above level 0 the input itself serves as P1 and P2 is summed from
        // it, so level 0 is only widened when it is the only level.
        if (K == 0) {
            op->widen(in, levels[0], n);
        } else {
            op->pair(in, sb, levels[1], n - sb);
        }
        for (int k = 2; k <= K; ++k) {
            const size_t s = (size_t)1 << (k - 1);
            op->add(levels[k], levels[k - 1], levels[k - 1] + s * sb, n - (2 * s - 1) * sb);
        }
        const uint16_t* parts[MAX_PARTS];
        const uint8_t* one = nullptr;
        int np = 0;
        size_t at = 0;  // pixels of the window already covered
        for (int j = 0; j < (w >> K); ++j, at += (size_t)1 << K) parts[np++] = levels[K] + at * sb;
        for (int k = K - 1; k >= 1; --k)
            if (w & (1 << k)) {
                parts[np++] = levels[k] + at * sb;
                at += (size_t)1 << k;
            }
        if (K > 0 && (w & 1)) one = in + at * sb;
        op->mean(one, parts, np, out + (size_t)lo * sb, (size_t)(x - w + 1) * sb, divs[w]);
        for (int k = 0; k < b; ++k) {
            unsigned s = 0;
            int c = 0;
            for (int q = 0; q < hi; ++q, ++c) s += in[(size_t)q * sb + k];
            for (int p = 0; p < lo; ++p) {
                s += in[(size_t)(p + hi) * sb + k];
                out[(size_t)p * sb + k] = (uint8_t)quot(s, divs[++c]);
            }
            s = 0;
            c = 0;
            for (int q = x - lo; q < x; ++q, ++c) s += in[(size_t)q * sb + k];
            for (int p = x - 1; p >= x - hi; --p) {
                s += in[(size_t)(p - lo) * sb + k];
                out[(size_t)p * sb + k] = (uint8_t)quot(s, divs[++c]);
            }
        }
    }
};

// Both passes over an area, bands of rows on the cores. A band keeps the row
// results of its last lo + hi + 2 rows in a ring and one running sum per
// byte of a row, moved down a row at a time: the output row r is written
// when rows r - lo .. r + hi have entered, and row r + hi + 1 is added and
// row r - lo taken out after it.
int box_area(const filters::BandArea& area, int lo, int hi) {
    const int w = lo + hi + 1, R = w + 1;
    filters::Bands B;
    if (!filters::bands_open(B, area, lo, hi)) return BAD_MEM;
    kv_ptr<Div> divs = kv_alloc<Div>((size_t)w + 1);
    if (!divs) return BAD_MEM;
    for (int c = 1; c <= w; ++c) divs[c] = div_of(c);
    const size_t n = area.n;
    BoxRow row{&box_ops(), divs.get(), area.x, area.b, lo, hi};
    row.choose();
    // Per thread: the ring, a zero row, an output row, the running sums and the doubled
    // levels of the row pass.
    const size_t step = filters::ring_step(n), bytes = (size_t)(R + 2) * step, words = (size_t)(row.K + 2) * n;
    const int slots = par::slots();
    kv_ptr<uint8_t> rings = kv_alloc<uint8_t>((size_t)slots * bytes);
    if (!rings) return BAD_MEM;
    kv_ptr<uint16_t> sums = kv_alloc<uint16_t>((size_t)slots * words);
    if (!sums) return BAD_MEM;
    const int y = area.y;
    filters::bands_run(B, [&](int band, int r0, int r1) {
        uint8_t* ring = rings.get() + (size_t)par::slot() * bytes;
        const uint8_t* zero = ring + (size_t)R * step;
        uint8_t* line = ring + (size_t)(R + 1) * step;
        uint16_t* s = sums.get() + (size_t)par::slot() * words;
        uint16_t* levels[LEVELS];
        for (int k = 0; k <= row.K; ++k) levels[k] = s + (size_t)(k + 1) * n;
        auto slot_of = [&](int q) { return ring + (size_t)(q % R) * step; };
        auto enter = [&](int q) {
            B.prefetch(band, q + 1, q - hi);
            uint8_t* to = slot_of(q);
            row.run(B.input(band, q), to, levels);
            return to;
        };
        std::memset(s, 0, n * sizeof(uint16_t));
        for (int q = std::max(0, r0 - lo); q <= std::min(y - 1, r0 + hi); ++q) row.op->accum(s, enter(q), n);
        for (int r = r0; r < r1; ++r) {
            const int c = std::min(y - 1, r + hi) - std::max(0, r - lo) + 1;
            // The last row of the band needs no update after it.
            const uint8_t* add = r + hi + 1 < y && r + 1 < r1 ? enter(r + hi + 1) : zero;
            const uint8_t* sub = r - lo >= 0 ? slot_of(r - lo) : zero;
            row.op->step(s, add, sub, line, n, divs[c]);
            B.put(r, line);
        }
        B.finish();
    });
    return NO_ERROR_CODE;
}

}  // namespace

// Rows, then columns, straight between the areas; windows wider than
// WIDE_FROM, whose sums need more than 16 bits, take the line-and-strip
// routine. Every sum is a whole number, so the split changes nothing.
unsigned char* flou(int largeur, unsigned char* image, int x, int y) {
    if (!image || x <= 0 || y <= 0 || largeur < 1 || largeur > x || largeur > y) return nullptr;
    const int hi = largeur / 2, lo = largeur - 1 - hi;
    if (largeur > WIDE_FROM) return flou_wide(lo, hi, image, x, y);
    return box_area(filters::band_plane(image, x, y), lo, hi) == NO_ERROR_CODE ? image : nullptr;
}

// The averaging filter works on the area itself: each byte of a 24-bit row
// sees only its own channel, so the channels stay apart without planes.
// The area is walked from its bottom row up: the rows of a bottom-up image
// then lie at ascending addresses, which the processor's look-ahead follows
// better, and the column windows, as high above a row as below it, are the
// same windows read the other way (whole-number sums, so the same results).
int averaging(int width, imgdes* srcimg, imgdes* desimg) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    const int hi = largeur / 2;
    if (largeur > WIDE_FROM) return filters::smooth_channels(largeur, srcimg, desimg, flou);
    filters::BandArea a = filters::band_area(srcimg, desimg);
    a.src += (ptrdiff_t)(a.y - 1) * a.src_step;
    a.des += (ptrdiff_t)(a.y - 1) * a.des_step;
    a.src_step = -a.src_step;
    a.des_step = -a.des_step;
    return box_area(a, hi, hi);
}
