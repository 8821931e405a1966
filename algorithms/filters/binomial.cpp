// Binomial filter: exact integer weighted means with clipped windows.
#include "algorithms/filters/binomial.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "algorithms/filters/bands.h"
#include "algorithms/filters/byte_lanes.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

namespace {

bool width_ok(int largeur) { return largeur >= 1 && largeur % 2 == 1 && largeur <= BINOMIAL_MAX_WIDTH; }

// Clipped windows at the ends of a line and in the first and last h rows of
// a column pass: the narrowest type that holds 255 * 2^(largeur - 1), the
// largest weighted sum of a window, exactly. A double holds every whole
// number below 2^53, so up to width 45 its products and sums are exact; a
// clipped window's quotient, below 256, is then within 2^-46 of the true
// mean while a mean that is not whole lies at least 1 / 2^44 from the next
// whole number, so its truncation is the integer part of the mean.
template <typename T>
struct Kernel {
    int largeur, h;
    T w[BINOMIAL_MAX_WIDTH];

    Kernel(int l, const pascal_t* cpascal) : largeur(l), h(l / 2) {
        for (int t = 0; t < l; ++t) w[t] = (T)cpascal[t];
    }

    // The window k0 .. k1 of `at`, centred on j, renormalised by the partial
    // sum of its weights.
    template <typename At>
    unsigned char clipped(int j, int k0, int k1, At at) const {
        T a = 0, s = 0;
        for (int k = k0; k <= k1; ++k) {
            const T wt = w[h + k - j];
            a += wt * (T)at(k);
            s += wt;
        }
        return (unsigned char)(a / s);
    }

    // The clipped positions of one area row of x pixels of b bytes.
    void row_ends(const unsigned char* in, unsigned char* out, int x, int b) const {
        for (int k = 0; k < b; ++k) {
            auto at = [in, b, k](int q) { return in[(size_t)q * b + k]; };
            for (int j = 0; j < h && j < x; ++j) out[(size_t)j * b + k] = clipped(j, 0, std::min(x - 1, j + h), at);
            for (int j = std::max(h, x - h); j < x; ++j) out[(size_t)j * b + k] = clipped(j, std::max(0, j - h), x - 1, at);
        }
    }

    // Output row r of a column pass whose window is clipped; rows[t] is input
    // row r - h + t (only those inside 0 .. y - 1 are looked at).
    void column_row(const unsigned char* const* rows, int r, int y, unsigned char* out, size_t n, T* acc) const {
        const int t0 = std::max(0, h - r), t1 = std::min(largeur - 1, h + (y - 1 - r));
        T s = 0;
        for (size_t c = 0; c < n; ++c) acc[c] = 0;
        for (int t = t0; t <= t1; ++t) {
            const T wt = w[t];
            const unsigned char* src = rows[t];
            for (size_t c = 0; c < n; ++c) acc[c] += wt * (T)src[c];
            s += wt;
        }
        for (size_t c = 0; c < n; ++c) out[c] = (unsigned char)(acc[c] / s);
    }
};

// Whole windows, exactly, in 32-bit lanes. The weights are split into limbs
// of 15 bits, C = sum of c_l 2^(15 l), l < m, with m = ceil((largeur - 1) / 15)
// (at least 1); the window is folded on its centre, p_t = in[t] +
// in[largeur - 1 - t] (t < h) and p_h = in[h], so that every limb's sum
// A_l = sum of c_l[t] p_t is below 2^15 * 510 * 61 < 2^31. The truncated mean
// is floor(sum of A_l 2^(15 l) / 2^(largeur - 1)): carried up the limbs,
// T_0 = A_0, T_l = A_l + floor(T_(l-1) / 2^15), it is
// floor(T_(m-1) / 2^(largeur - 1 - 15 (m - 1))), every step exact.
constexpr int MAX_LIMBS = (BINOMIAL_MAX_WIDTH - 1 + 14) / 15;
constexpr int MAX_FOLDED = BINOMIAL_MAX_WIDTH / 2 + 1;

struct Limbs {
    int largeur, h, m, pairs, shift;
    int32_t c[MAX_LIMBS][MAX_FOLDED];            // limb l of the weight of p_t
    int32_t pair[MAX_LIMBS][(MAX_FOLDED + 1) / 2];  // limbs of p_2k and p_2k+1 in the low and high 16 bits

    Limbs(int l, const pascal_t* cpascal) : largeur(l), h(l / 2) {
        m = std::max(1, (l - 1 + 14) / 15);
        shift = l - 1 - 15 * (m - 1);
        pairs = (h + 2) / 2;
        for (int q = 0; q < m; ++q) {
            for (int t = 0; t <= h; ++t) c[q][t] = (int32_t)((cpascal[t] >> (15 * q)) & 0x7fff);
            for (int k = 0; k < pairs; ++k) {
                const int32_t hi = 2 * k + 1 <= h ? c[q][2 * k + 1] : 0;
                pair[q][k] = (int32_t)((uint32_t)c[q][2 * k] | ((uint32_t)hi << 16));
            }
        }
    }

    // out[i] from taps[t][i], t < largeur, for i0 <= i < n.
    void whole_1(const unsigned char* const* taps, unsigned char* out, size_t i0, size_t n) const {
        for (size_t i = i0; i < n; ++i) {
            int32_t T = 0;
            for (int q = 0; q < m; ++q) {
                int32_t a = 0;
                for (int t = 0; t <= h; ++t)
                    a += c[q][t] * (t < h ? taps[t][i] + taps[largeur - 1 - t][i] : taps[h][i]);
                T = a + (q ? T >> 15 : 0);
            }
            out[i] = (unsigned char)(T >> shift);
        }
    }
};

// The pairs of folded taps are (p_2k, p_2k+1): floor(h / 2) pairs of two
// symmetric taps, then the centre with the last symmetric tap (h odd) or
// alone (h even).
template <int M>
void whole_sse2(const Limbs& W, const unsigned char* const* taps, unsigned char* out, size_t n) {
    const int L = W.largeur, h = W.h, pairs = h / 2;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i lo[M], hi[M];
        for (int q = 0; q < M; ++q) lo[q] = hi[q] = _mm_setzero_si128();
        auto madd = [&](__m128i a, __m128i b, int k) {
            const __m128i ul = _mm_unpacklo_epi16(a, b), uh = _mm_unpackhi_epi16(a, b);
            for (int q = 0; q < M; ++q) {
                const __m128i wv = _mm_set1_epi32(W.pair[q][k]);
                lo[q] = _mm_add_epi32(lo[q], _mm_madd_epi16(ul, wv));
                hi[q] = _mm_add_epi32(hi[q], _mm_madd_epi16(uh, wv));
            }
        };
        auto fold = [&](int t) {
            return _mm_add_epi16(filters::load8_sse2(taps[t] + i), filters::load8_sse2(taps[L - 1 - t] + i));
        };
        for (int k = 0; k < pairs; ++k) madd(fold(2 * k), fold(2 * k + 1), k);
        const __m128i centre = filters::load8_sse2(taps[h] + i);
        if (h & 1) {
            madd(fold(h - 1), centre, pairs);
        } else {
            madd(centre, _mm_setzero_si128(), pairs);
        }
        for (int q = 1; q < M; ++q) {
            lo[q] = _mm_add_epi32(lo[q], _mm_srli_epi32(lo[q - 1], 15));
            hi[q] = _mm_add_epi32(hi[q], _mm_srli_epi32(hi[q - 1], 15));
        }
        const __m128i sh = _mm_cvtsi32_si128(W.shift);
        filters::store8_sse2(out + i, _mm_packs_epi32(_mm_srl_epi32(lo[M - 1], sh), _mm_srl_epi32(hi[M - 1], sh)));
    }
    W.whole_1(taps, out, i, n);
}

// As whole_sse2 on 16 lanes; unpacking and packing work within each half of
// the register, so the lanes come back in their order.
template <int M>
__attribute__((target("avx2"))) void whole_avx2(const Limbs& W, const unsigned char* const* taps, unsigned char* out,
                                                size_t i, size_t n) {
    const int L = W.largeur, h = W.h, pairs = h / 2;
    for (; i + 16 <= n; i += 16) {
        __m256i lo[M], hi[M];
        for (int q = 0; q < M; ++q) lo[q] = hi[q] = _mm256_setzero_si256();
        auto madd = [&](__m256i a, __m256i b, int k) __attribute__((target("avx2"))) {
            const __m256i ul = _mm256_unpacklo_epi16(a, b), uh = _mm256_unpackhi_epi16(a, b);
            for (int q = 0; q < M; ++q) {
                const __m256i wv = _mm256_set1_epi32(W.pair[q][k]);
                lo[q] = _mm256_add_epi32(lo[q], _mm256_madd_epi16(ul, wv));
                hi[q] = _mm256_add_epi32(hi[q], _mm256_madd_epi16(uh, wv));
            }
        };
        auto fold = [&](int t) __attribute__((target("avx2"))) {
            return _mm256_add_epi16(filters::load16_avx2(taps[t] + i), filters::load16_avx2(taps[L - 1 - t] + i));
        };
        for (int k = 0; k < pairs; ++k) madd(fold(2 * k), fold(2 * k + 1), k);
        const __m256i centre = filters::load16_avx2(taps[h] + i);
        if (h & 1) {
            madd(fold(h - 1), centre, pairs);
        } else {
            madd(centre, _mm256_setzero_si256(), pairs);
        }
        for (int q = 1; q < M; ++q) {
            lo[q] = _mm256_add_epi32(lo[q], _mm256_srli_epi32(lo[q - 1], 15));
            hi[q] = _mm256_add_epi32(hi[q], _mm256_srli_epi32(hi[q - 1], 15));
        }
        const __m128i sh = _mm_cvtsi32_si128(W.shift);
        filters::store16_avx2(out + i,
                              _mm256_packs_epi32(_mm256_srl_epi32(lo[M - 1], sh), _mm256_srl_epi32(hi[M - 1], sh)));
    }
    W.whole_1(taps, out, i, n);
}

// As whole_avx2 on 32 lanes; the last 16 .. 31 go through whole_avx2. The
// shifts are in their zero-masked form for the reason given in byte_lanes.h.
template <int M>
__attribute__((target("avx512f,avx512bw"))) void whole_avx512(const Limbs& W, const unsigned char* const* taps,
                                                              unsigned char* out, size_t n) {
    const int L = W.largeur, h = W.h, pairs = h / 2;
    const __m128i sh = _mm_cvtsi32_si128(W.shift);
    const __mmask16 all = (__mmask16)-1;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m512i lo[M], hi[M];
        for (int q = 0; q < M; ++q) lo[q] = hi[q] = _mm512_setzero_si512();
        auto madd = [&](__m512i a, __m512i b, int k) __attribute__((target("avx512f,avx512bw"))) {
            const __m512i ul = _mm512_unpacklo_epi16(a, b), uh = _mm512_unpackhi_epi16(a, b);
            for (int q = 0; q < M; ++q) {
                const __m512i wv = _mm512_set1_epi32(W.pair[q][k]);
                lo[q] = _mm512_add_epi32(lo[q], _mm512_madd_epi16(ul, wv));
                hi[q] = _mm512_add_epi32(hi[q], _mm512_madd_epi16(uh, wv));
            }
        };
        auto fold = [&](int t) __attribute__((target("avx512f,avx512bw"))) {
            return _mm512_add_epi16(filters::load32_avx512(taps[t] + i), filters::load32_avx512(taps[L - 1 - t] + i));
        };
        for (int k = 0; k < pairs; ++k) madd(fold(2 * k), fold(2 * k + 1), k);
        const __m512i centre = filters::load32_avx512(taps[h] + i);
        if (h & 1) {
            madd(fold(h - 1), centre, pairs);
        } else {
            madd(centre, _mm512_setzero_si512(), pairs);
        }
        for (int q = 1; q < M; ++q) {
            lo[q] = _mm512_add_epi32(lo[q], _mm512_maskz_srli_epi32(all, lo[q - 1], 15));
            hi[q] = _mm512_add_epi32(hi[q], _mm512_maskz_srli_epi32(all, hi[q - 1], 15));
        }
        filters::store32_avx512(out + i, _mm512_packs_epi32(_mm512_maskz_srl_epi32(all, lo[M - 1], sh),
                                                            _mm512_maskz_srl_epi32(all, hi[M - 1], sh)));
    }
    whole_avx2<M>(W, taps, out, i, n);
}

// Up to width 9 a window's sum, below 255 * 2^8, fits 16 bits: one 16-bit
// multiply per folded tap, no limbs; the taps are known when compiled.
constexpr int NARROW = 9;

template <int H>
void whole16_sse2(const Limbs& W, const unsigned char* const* taps, unsigned char* out, size_t n) {
    const __m128i sh = _mm_cvtsi32_si128(W.shift);
    const unsigned char* tp[2 * H + 1];
    __m128i c[H + 1];
    for (int t = 0; t <= 2 * H; ++t) tp[t] = taps[t];
    for (int t = 0; t <= H; ++t) c[t] = _mm_set1_epi16((short)W.c[0][t]);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i acc = _mm_mullo_epi16(filters::load8_sse2(tp[H] + i), c[H]);
        for (int t = 0; t < H; ++t) {
            const __m128i p = _mm_add_epi16(filters::load8_sse2(tp[t] + i), filters::load8_sse2(tp[2 * H - t] + i));
            acc = _mm_add_epi16(acc, _mm_mullo_epi16(p, c[t]));
        }
        filters::store8_sse2(out + i, _mm_srl_epi16(acc, sh));
    }
    W.whole_1(taps, out, i, n);
}

template <int H>
__attribute__((target("avx2"))) void whole16_avx2(const Limbs& W, const unsigned char* const* taps, unsigned char* out,
                                                  size_t i, size_t n) {
    const __m128i sh = _mm_cvtsi32_si128(W.shift);
    const unsigned char* tp[2 * H + 1];
    __m256i c[H + 1];
    for (int t = 0; t <= 2 * H; ++t) tp[t] = taps[t];
    for (int t = 0; t <= H; ++t) c[t] = _mm256_set1_epi16((short)W.c[0][t]);
    for (; i + 16 <= n; i += 16) {
        __m256i acc = _mm256_mullo_epi16(filters::load16_avx2(tp[H] + i), c[H]);
        for (int t = 0; t < H; ++t) {
            const __m256i p = _mm256_add_epi16(filters::load16_avx2(tp[t] + i), filters::load16_avx2(tp[2 * H - t] + i));
            acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(p, c[t]));
        }
        filters::store16_avx2(out + i, _mm256_srl_epi16(acc, sh));
    }
    W.whole_1(taps, out, i, n);
}

template <int H>
__attribute__((target("avx512f,avx512bw"))) void whole16_avx512(const Limbs& W, const unsigned char* const* taps,
                                                                unsigned char* out, size_t n) {
    const __m128i sh = _mm_cvtsi32_si128(W.shift);
    const unsigned char* tp[2 * H + 1];
    __m512i c[H + 1];
    for (int t = 0; t <= 2 * H; ++t) tp[t] = taps[t];
    for (int t = 0; t <= H; ++t) c[t] = _mm512_set1_epi16((short)W.c[0][t]);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m512i acc = _mm512_mullo_epi16(filters::load32_avx512(tp[H] + i), c[H]);
        for (int t = 0; t < H; ++t) {
            const __m512i p =
                _mm512_add_epi16(filters::load32_avx512(tp[t] + i), filters::load32_avx512(tp[2 * H - t] + i));
            acc = _mm512_add_epi16(acc, _mm512_mullo_epi16(p, c[t]));
        }
        filters::store32_avx512(out + i, _mm512_srl_epi16(acc, sh));
    }
    whole16_avx2<H>(W, taps, out, i, n);
}

// The AVX2 kernels from the first lane.
template <int H>
void whole16_avx2_all(const Limbs& W, const unsigned char* const* taps, unsigned char* out, size_t n) {
    whole16_avx2<H>(W, taps, out, 0, n);
}
template <int M>
void whole_avx2_all(const Limbs& W, const unsigned char* const* taps, unsigned char* out, size_t n) {
    whole_avx2<M>(W, taps, out, 0, n);
}

using WholeFn = void (*)(const Limbs&, const unsigned char* const*, unsigned char*, size_t);

void whole_scalar(const Limbs& W, const unsigned char* const* taps, unsigned char* out, size_t n) {
    W.whole_1(taps, out, 0, n);
}

// The widest of the three kernels that `level` allows.
WholeFn widest(int level, WholeFn sse2, WholeFn avx2, WholeFn avx512) {
    return level >= simd::SIMD_AVX512 ? avx512 : level >= simd::SIMD_AVX2 ? avx2 : sse2;
}

template <int... M>
WholeFn pick(int level, const Limbs& W, std::integer_sequence<int, M...>) {
    if (level < simd::SIMD_SSE2) return whole_scalar;
    switch (W.largeur <= NARROW ? W.h : 0) {
        case 1: return widest(level, whole16_sse2<1>, whole16_avx2_all<1>, whole16_avx512<1>);
        case 2: return widest(level, whole16_sse2<2>, whole16_avx2_all<2>, whole16_avx512<2>);
        case 3: return widest(level, whole16_sse2<3>, whole16_avx2_all<3>, whole16_avx512<3>);
        case 4: return widest(level, whole16_sse2<4>, whole16_avx2_all<4>, whole16_avx512<4>);
        default: break;
    }
    WholeFn f = whole_scalar;
    ((W.m == M + 1 ? (void)(f = widest(level, whole_sse2<M + 1>, whole_avx2_all<M + 1>, whole_avx512<M + 1>)) : (void)0),
     ...);
    return f;
}

// Rows, then columns, in bands of rows on the cores. A band keeps the row
// results of the last largeur rows in a ring: output row r is written once
// rows r - h .. r + h have entered, and the ring slot of row r - h is then
// free for row r + h + 1.
template <typename T>
int smooth(const Kernel<T>& K, const Limbs& W, const filters::BandArea& area) {
    const int L = K.largeur, h = K.h, y = area.y, b = area.b;
    filters::Bands B;
    if (!filters::bands_open(B, area, h, h)) return BAD_MEM;
    const size_t n = area.n, step = filters::ring_step(n);
    const int slots = par::slots();
    kv_ptr<unsigned char> rings = kv_alloc<unsigned char>((size_t)slots * (size_t)(L + 1) * step);
    if (!rings) return BAD_MEM;
    kv_ptr<T> accs = kv_alloc<T>((size_t)slots * n);
    if (!accs) return BAD_MEM;
    const WholeFn whole = pick(simd::level(), W, std::make_integer_sequence<int, MAX_LIMBS>());
    filters::bands_run(B, [&](int band, int r0, int r1) {
        unsigned char* ring = rings.get() + (size_t)par::slot() * (L + 1) * step;
        unsigned char* line = ring + (size_t)L * step;  // an output row
        T* acc = accs.get() + (size_t)par::slot() * n;
        const unsigned char* taps[BINOMIAL_MAX_WIDTH];
        auto slot_of = [&](int q) { return ring + (size_t)(q % L) * step; };
        int entered = std::max(0, r0 - h);  // rows before it are in the ring
        for (int r = r0; r < r1; ++r) {
            for (; entered <= std::min(y - 1, r + h); ++entered) {
                B.prefetch(band, entered + 2, r + 1);
                const unsigned char* in = B.input(band, entered);
                unsigned char* to = slot_of(entered);
                for (int t = 0; t < L; ++t) taps[t] = in + (size_t)t * b;
                whole(W, taps, to + (size_t)h * b, n - (size_t)(L - 1) * b);
                K.row_ends(in, to, area.x, b);
            }
            for (int t = 0; t < L; ++t) {
                const int q = r - h + t;
                taps[t] = q >= 0 && q < y ? slot_of(q) : nullptr;
            }
            if (r >= h && r + h < y) {
                whole(W, taps, line, n);
            } else {
                K.column_row(taps, r, y, line, n, acc);
            }
            B.put(r, line);
        }
        B.finish();
    });
    return NO_ERROR_CODE;
}

// The weights, the kernel of the clipped windows in its narrowest type, and
// the bands.
int binomial_area(int largeur, const filters::BandArea& area) {
    // Pascal's triangle row by row; only its last row is kept.
    kv_ptr<pascal_t> tpascal = kv_alloc<pascal_t>((size_t)largeur * largeur);
    if (!tpascal) return BAD_MEM;
    for (int i = 0; i < largeur; ++i) {
        pascal_t* row = tpascal.get() + (size_t)i * largeur;
        row[0] = row[i] = 1;
        for (int k = 1; k < i; ++k) row[k] = row[k - largeur - 1] + row[k - largeur];
    }
    kv_ptr<pascal_t> cpascal = kv_alloc<pascal_t>((size_t)largeur);
    if (!cpascal) return BAD_MEM;
    std::memcpy(cpascal.get(), tpascal.get() + (size_t)(largeur - 1) * largeur, sizeof(pascal_t) * largeur);
    tpascal.reset();
    const pascal_t* cp = cpascal.get();
    const Limbs W(largeur, cp);
    if (largeur <= 9) return smooth(Kernel<uint16_t>(largeur, cp), W, area);
    if (largeur <= 25) return smooth(Kernel<uint32_t>(largeur, cp), W, area);
    if (largeur <= 45) return smooth(Kernel<double>(largeur, cp), W, area);
    if (largeur <= 56) return smooth(Kernel<uint64_t>(largeur, cp), W, area);
    return smooth(Kernel<pascal_t>(largeur, cp), W, area);
}

}  // namespace

void flou_ligne_binomial(int flou_largeur, const unsigned char* bufin, unsigned char* bufout, int nb_pt,
                         const pascal_t* cpascal) {
    const int h = flou_largeur / 2;
    for (int j = 0; j < nb_pt; ++j) {
        pascal_t accu = 0, somme_pascal = 0;
        for (int k = std::max(0, j - h); k <= std::min(nb_pt - 1, j + h); ++k) {
            accu += (pascal_t)bufin[k] * cpascal[h + k - j];
            somme_pascal += cpascal[h + k - j];
        }
        bufout[j] = (unsigned char)(accu / somme_pascal);
    }
}

unsigned char* flou_binomial(int largeur, unsigned char* image, int x, int y) {
    if (!image || x <= 0 || y <= 0 || !width_ok(largeur) || largeur > x || largeur > y) return nullptr;
    return binomial_area(largeur, filters::band_plane(image, x, y)) == NO_ERROR_CODE ? image : nullptr;
}

// The binomial filter works on the area itself: each byte of a 24-bit row
// sees only its own channel, so the channels stay apart without planes.
// The area is walked from its bottom row up: the rows of a bottom-up image
// then lie at ascending addresses, which the processor's look-ahead follows
// better, and the column windows, symmetric in their weights and clipped
// alike at both ends, are the same windows read the other way (exact sums,
// so the same results).
int binomial(int width, imgdes* srcimg, imgdes* desimg) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    if (largeur > BINOMIAL_MAX_WIDTH) return BAD_DATA;
    filters::BandArea a = filters::band_area(srcimg, desimg);
    a.src += (ptrdiff_t)(a.y - 1) * a.src_step;
    a.des += (ptrdiff_t)(a.y - 1) * a.des_step;
    a.src_step = -a.src_step;
    a.des_step = -a.des_step;
    return binomial_area(largeur, a);
}
