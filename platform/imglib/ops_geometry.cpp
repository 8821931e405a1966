// Rotation and resizing of the area.
//
// rotate: the source area turned about its centre by the angle in degrees,
// counter-clockwise as seen on screen for a positive angle, sampled
// bilinearly. The turned area fills a box whose size is rotatebox(); the
// box's top-left corner sits on the destination area's top-left corner. A
// destination pixel inside the box and inside the turned source gets the
// interpolated level (rounded); every other destination pixel is left as it
// was, so the caller chooses the background (the Rotate command zero-fills a
// new image). A source in the destination's buffer is copied before anything
// is written, so an overlapping area rotates as it was before the call.
// Multiples of 90 degrees use exact sines, so they move pixels unchanged.
//
// resizeex: the source area scaled into the whole destination area, one axis
// after the other (columns first). Mode 1 averages the covered source pixels
// by their exact overlap along an axis that shrinks and interpolates linearly
// between pixel centres along one that grows or keeps its size; mode 0 takes
// the nearest pixel. The pass between the axes keeps 8 fraction bits.
//
// Levels: see ops_util.h (1-bit images are sampled as levels 0 and 255 and
// stored back at 128; colour palette images as their colours). An 8-bit
// destination takes the source's palette and gray flag, so the turned or
// scaled area shows the source's colours whatever palette the destination
// was made with.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"
#include "platform/imglib/resample_rows.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

using namespace imgops;

namespace {

// The angle brought into (0, 360] when above 360 and into [-360, 0) when
// below -360, in one exact step (fmod), so that huge angles stay exact.
double reduce_angle(double a) {
    if (a > 360.0) {
        double r = std::fmod(a, 360.0);
        return r <= 0.0 ? r + 360.0 : r;
    }
    if (a < -360.0) {
        double r = std::fmod(a, 360.0);
        return r >= 0.0 ? r - 360.0 : r;
    }
    return a;
}

}  // namespace

int rotatebox(double angle, unsigned w, unsigned h, unsigned long long* dw, unsigned long long* dh) {
    if (!std::isfinite(angle)) return BAD_RANGE;
    double r = reduce_angle(angle) * 3.141592654 * 0.005555555555555556;
    long long s = (long long)(std::sin(r) * 32768.0);
    long long c = (long long)(std::cos(r) * 32768.0);
    unsigned long long as = (unsigned long long)(s < 0 ? -s : s);
    unsigned long long ac = (unsigned long long)(c < 0 ? -c : c);
    *dw = (ac * w + as * h + 32767) >> 15;
    *dh = (as * w + ac * h + 32767) >> 15;
    return 0;
}

namespace imgops {

void turn_sincos(double angle, double* sn, double* cs) {
    double a = std::fmod(angle, 360.0);
    if (a == 0.0) {
        *sn = 0, *cs = 1;
    } else if (a == 90.0 || a == -270.0) {
        *sn = 1, *cs = 0;
    } else if (a == 180.0 || a == -180.0) {
        *sn = 0, *cs = -1;
    } else if (a == 270.0 || a == -90.0) {
        *sn = -1, *cs = 0;
    } else {
        double r = a * 3.14159265358979323846 / 180.0;
        *sn = std::sin(r);
        *cs = std::cos(r);
    }
}

}  // namespace imgops

namespace {

// What a row of the turn needs: the source rows (c bytes per pixel, w x h),
// the turn's sine and cosine and the centres of box and source.
struct Turn {
    const uint8_t* const* rows;
    const int64_t* stride;  // rows[y + 1] - rows[y]
    unsigned w, h;
    int c;
    double sn, cs, hb, vb, hs, vs;
    double lo, hix, hiy;  // bounds of a reached position
    // A quarter turn whose positions fall on whole pixels: the source
    // position of box pixel (0, 0) and the sine and cosine as integers.
    bool whole;
    long x00, y00, isn, ics;
};

// A quarter turn that lands on whole pixels: the bilinear weights are 1 and
// 0, so each reached pixel is its source pixel's levels as they are; only the
// copy is left, with the positions stepped in integers.
template <int C>
void turn_whole_row(const Turn& t, unsigned j, unsigned i0, unsigned i1, uint8_t* o, uint8_t* reached) {
    long sx = t.x00 + (long)i0 * t.ics - (long)j * t.isn;
    long sy = t.y00 + (long)i0 * t.isn + (long)j * t.ics;
    const uint8_t* const* rows = t.rows;
    for (unsigned i = i0; i < i1; ++i, sx += t.ics, sy += t.isn) {
        if ((unsigned long)sx >= t.w || (unsigned long)sy >= t.h) continue;
        std::memcpy(o + (size_t)i * C, rows[sy] + sx * C, C);
        if (reached) reached[i] = 1;
    }
}

// Output pixels [i0, i1) of box row j, each on its own: its source position
// (inverse of the turn: screen y points down, so a counter-clockwise turn
// maps (x, y) to (x cos + y sin, -x sin + y cos)), and where that lies inside
// the source, the bilinear level of the four pixels around it (edges
// clamped), rounded. reached[i] is set for each pixel written (when given).
void turn_pixels(const Turn& t, unsigned j, unsigned i0, unsigned i1, uint8_t* o, uint8_t* reached) {
    const double v = j + 0.5 - t.vb, vsn = v * t.sn, vcs = v * t.cs;
    const long wm = (long)t.w - 1, hm = (long)t.h - 1;
    const int c = t.c;
    for (unsigned i = i0; i < i1; ++i) {
        double u = i + 0.5 - t.hb;
        double sx = u * t.cs - vsn + t.hs;
        double sy = u * t.sn + vcs + t.vs;
        if (sx < t.lo || sy < t.lo || sx > t.hix || sy > t.hiy) continue;
        if (reached) reached[i] = 1;
        // floor() of values far inside the long range, without a call.
        double fx0 = (double)(long)sx, fy0 = (double)(long)sy;
        if (fx0 > sx) fx0 -= 1;
        if (fy0 > sy) fy0 -= 1;
        double fx = sx - fx0, fy = sy - fy0;
        long x0 = (long)fx0, y0 = (long)fy0, x1 = x0 + 1, y1 = y0 + 1;
        x0 = x0 < 0 ? 0 : x0 > wm ? wm : x0;
        y0 = y0 < 0 ? 0 : y0 > hm ? hm : y0;
        if (x1 > wm) x1 = wm;
        if (y1 > hm) y1 = hm;
        const uint8_t* r0 = t.rows[y0];
        const uint8_t* r1 = t.rows[y1];
        for (int k = 0; k < c; ++k) {
            double top = r0[x0 * c + k] * (1 - fx) + r0[x1 * c + k] * fx;
            double bot = r1[x0 * c + k] * (1 - fx) + r1[x1 * c + k] * fx;
            double val = top * (1 - fy) + bot * fy + 0.5;
            o[i * c + k] = (uint8_t)(val < 0 ? 0 : val > 255 ? 255 : val);
        }
    }
}

// Box rows j down to j - kQuarterRows + 1 of a quarter turn by 90 or 270
// degrees at once: a box column is one source row, and the pixels of these
// rows lie side by side in it, so each source row is fetched once for all
// of them (measured: twice as fast at 4096 x 4096 as row by row).
const int kQuarterRows = 8;

template <int C>
void turn_whole_rows(const Turn& t, unsigned j, unsigned i0, unsigned i1, uint8_t* const* o, uint8_t* const* reached) {
    long sx[kQuarterRows];
    bool in[kQuarterRows];
    for (int k = 0; k < kQuarterRows; ++k) {
        sx[k] = t.x00 - (long)(j - k) * t.isn;
        in[k] = (unsigned long)sx[k] < t.w;
    }
    long sy = t.y00 + (long)i0 * t.isn;
    for (unsigned i = i0; i < i1; ++i, sy += t.isn) {
        if ((unsigned long)sy >= t.h) continue;
        const uint8_t* r = t.rows[sy];
        for (int k = 0; k < kQuarterRows; ++k)
            if (in[k]) {
                std::memcpy(o[k] + (size_t)i * C, r + sx[k] * C, C);
                if (reached[k]) reached[k][i] = 1;
            }
    }
}

#define KV_AVX2 __attribute__((target("avx2,fma")))

// Level k of four pixels from 32-bit words holding their bytes from `at`.
KV_AVX2 inline __m256d byte_pd(__m128i words, int k) {
    return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(words, 8 * k), _mm_set1_epi32(255)));
}

// The 32-bit words at p[0..3] + off.
KV_AVX2 inline __m128i words4(const uint8_t* const* p, int off) {
    uint32_t v[4];
    for (int l = 0; l < 4; ++l) std::memcpy(&v[l], p[l] + off, 4);
    __m128i r = _mm_cvtsi32_si128((int)v[0]);
    r = _mm_insert_epi32(r, (int)v[1], 1);
    r = _mm_insert_epi32(r, (int)v[2], 2);
    return _mm_insert_epi32(r, (int)v[3], 3);
}

KV_AVX2 inline __m256d lerp_pd(__m256d a, __m256d b, __m256d f, __m256d one) {
    return _mm256_add_pd(_mm256_mul_pd(a, _mm256_sub_pd(one, f)), _mm256_mul_pd(b, f));
}

// The same row four pixels at a time in double vectors, with the scalar's
// operations in its order, so every bit agrees. A group goes to the vector
// steps when all four pixels are reached and their four source pixels lie
// inside the source without clamping, far enough from its right edge that
// the 4-byte reads (one word per row for gray, two for 24-bit) stay inside
// the source rows; any other group goes to turn_pixels.
KV_AVX2 void turn_row_avx2(const Turn& t, unsigned j, unsigned i0, unsigned i1, uint8_t* o, uint8_t* reached) {
    const double v = j + 0.5 - t.vb, vsn = v * t.sn, vcs = v * t.cs;
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5), top255 = _mm256_set1_pd(255.0);
    const __m256d cs = _mm256_set1_pd(t.cs), sn = _mm256_set1_pd(t.sn), hb = _mm256_set1_pd(t.hb);
    const __m256d vsnv = _mm256_set1_pd(vsn), vcsv = _mm256_set1_pd(vcs);
    const __m256d hs = _mm256_set1_pd(t.hs), vs = _mm256_set1_pd(t.vs);
    const __m256d lo = _mm256_set1_pd(t.lo), hix = _mm256_set1_pd(t.hix), hiy = _mm256_set1_pd(t.hiy);
    const int c = t.c;
    // Largest x0 whose reads stay inside the row, largest y0 with a row below.
    const __m128i xmax = _mm_set1_epi32(c == 1 ? (int)t.w - 4 : (int)t.w - 3), ymax = _mm_set1_epi32((int)t.h - 2);
    const __m128i zero = _mm_setzero_si128(), lanes = _mm_setr_epi32(0, 1, 2, 3);
    unsigned i = i0;
    for (; i + 4 <= i1; i += 4) {
        __m256d iv = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32((int)i), lanes));
        __m256d u = _mm256_sub_pd(_mm256_add_pd(iv, half), hb);
        __m256d sx = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(u, cs), vsnv), hs);
        __m256d sy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(u, sn), vcsv), vs);
        __m256d in = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(sx, lo, _CMP_GE_OQ), _mm256_cmp_pd(sy, lo, _CMP_GE_OQ)),
                                   _mm256_and_pd(_mm256_cmp_pd(sx, hix, _CMP_LE_OQ), _mm256_cmp_pd(sy, hiy, _CMP_LE_OQ)));
        __m256d fx0 = _mm256_floor_pd(sx), fy0 = _mm256_floor_pd(sy);
        __m128i x0 = _mm256_cvttpd_epi32(fx0), y0 = _mm256_cvttpd_epi32(fy0);
        __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(x0, zero), _mm_cmpgt_epi32(x0, xmax)),
                                   _mm_or_si128(_mm_cmplt_epi32(y0, zero), _mm_cmpgt_epi32(y0, ymax)));
        const int reach = _mm256_movemask_pd(in);
        if (reach == 0) continue;  // none reached: nothing to write
        if (reach != 15 || _mm_movemask_epi8(bad)) {
            turn_pixels(t, j, i, i + 4, o, reached);
            continue;
        }
        if (reached) std::memset(reached + i, 1, 4);
        __m256d fx = _mm256_sub_pd(sx, fx0), fy = _mm256_sub_pd(sy, fy0);
        // The four pixels' words by plain loads (gathers cost more here),
        // put into vectors lane by lane.
        const int l0x = _mm_cvtsi128_si32(x0) * c, l1x = _mm_extract_epi32(x0, 1) * c;
        const int l2x = _mm_extract_epi32(x0, 2) * c, l3x = _mm_extract_epi32(x0, 3) * c;
        const uint8_t* p[4] = {t.rows[_mm_cvtsi128_si32(y0)] + l0x, t.rows[_mm_extract_epi32(y0, 1)] + l1x,
                               t.rows[_mm_extract_epi32(y0, 2)] + l2x, t.rows[_mm_extract_epi32(y0, 3)] + l3x};
        const uint8_t* q[4] = {p[0] + t.stride[_mm_cvtsi128_si32(y0)], p[1] + t.stride[_mm_extract_epi32(y0, 1)],
                               p[2] + t.stride[_mm_extract_epi32(y0, 2)], p[3] + t.stride[_mm_extract_epi32(y0, 3)]};
        __m128i a0 = words4(p, 0), b0 = words4(q, 0);
        __m128i res[3];
        if (c == 1) {
            __m256d top = lerp_pd(byte_pd(a0, 0), byte_pd(a0, 1), fx, one);
            __m256d bot = lerp_pd(byte_pd(b0, 0), byte_pd(b0, 1), fx, one);
            __m256d val = _mm256_add_pd(lerp_pd(top, bot, fy, one), half);
            res[0] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(val, _mm256_setzero_pd()), top255));
            __m128i p = _mm_packus_epi16(_mm_packs_epi32(res[0], res[0]), zero);
            int four = _mm_cvtsi128_si32(p);
            std::memcpy(o + i, &four, 4);
            continue;
        }
        __m128i a1 = words4(p, 3), b1 = words4(q, 3);
        for (int k = 0; k < 3; ++k) {
            __m256d top = lerp_pd(byte_pd(a0, k), byte_pd(a1, k), fx, one);
            __m256d bot = lerp_pd(byte_pd(b0, k), byte_pd(b1, k), fx, one);
            __m256d val = _mm256_add_pd(lerp_pd(top, bot, fy, one), half);
            res[k] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(val, _mm256_setzero_pd()), top255));
        }
        __m128i px = _mm_or_si128(res[0], _mm_or_si128(_mm_slli_epi32(res[1], 8), _mm_slli_epi32(res[2], 16)));
        px = _mm_shuffle_epi8(px, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3 * (size_t)i), px);
        int last = _mm_cvtsi128_si32(_mm_srli_si128(px, 8));
        std::memcpy(o + 3 * (size_t)i + 8, &last, 4);
    }
    turn_pixels(t, j, i, i1, o, reached);
}

}  // namespace

int rotate(double angle, imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D1 | D8 | D24);
    if (rc) return rc;
    if (!std::isfinite(angle)) return BAD_RANGE;
    unsigned w = img_area_w(srcimg), h = img_area_h(srcimg);
    unsigned long long bw, bh;
    rotatebox(angle, w, h, &bw, &bh);
    unsigned dw = img_area_w(desimg), dh = img_area_h(desimg);
    unsigned ow = bw < dw ? (unsigned)bw : dw, oh = bh < dh ? (unsigned)bh : dh;

    const int c = work_channels(srcimg);
    // A gray or 24-bit destination holds the work layout: the turned pixels
    // go straight into it; other destinations get a work buffer and a mask of
    // the pixels reached, stored at the end. A gray or 24-bit source in
    // another buffer is read in place; any other source is copied before
    // anything is written. Nothing is allocated once writing begins.
    const bool direct = (img_bpp(desimg) == 24 && c == 3) || (img_bpp(desimg) == 8 && !is_colour8(desimg) && c == 1);
    const bool src_rows = srcimg->ibuff != desimg->ibuff &&
                          ((img_bpp(srcimg) == 24 && c == 3) || (img_bpp(srcimg) == 8 && c == 1));
    Work in, out;
    if (!src_rows && (rc = load_work(srcimg, w, h, c, &in))) return rc;
    kv_ptr<uint8_t> reached;
    if (!direct) {
        size_t nmask;
        if ((rc = alloc_work(&out, ow, oh, c))) return rc;
        if (!kv_mul_ok(ow, oh, &nmask)) return BAD_MEM;
        reached = kv_alloc<uint8_t>(nmask ? nmask : 1);
        if (!reached) return BAD_MEM;
    }
    kv_ptr<const uint8_t*> rows = kv_alloc<const uint8_t*>(h);
    kv_ptr<int64_t> stride = kv_alloc<int64_t>(h);
    if (!rows || !stride) return BAD_MEM;
    for (unsigned y = 0; y < h; ++y)
        rows[y] = src_rows ? img_row(srcimg, srcimg->sty + y) + (size_t)srcimg->stx * c : in.row(y);
    for (unsigned y = 0; y + 1 < h; ++y) stride[y] = rows[y + 1] - rows[y];

    Turn t;
    t.rows = rows.get();
    t.stride = stride.get();
    t.w = w, t.h = h, t.c = c;
    turn_sincos(angle, &t.sn, &t.cs);
    t.hb = (double)bw / 2, t.vb = (double)bh / 2;
    t.hs = (double)w / 2 - 0.5, t.vs = (double)h / 2 - 0.5;
    const double lim = 1e-9;
    t.lo = -0.5 - lim, t.hix = w - 0.5 + lim, t.hiy = h - 0.5 + lim;
    {
        // Every position is exact in doubles here (halves of values far
        // below 2^52), so the first one being whole makes all of them whole.
        const double u = 0.5 - t.hb, v = 0.5 - t.vb;
        const double x00 = u * t.cs - v * t.sn + t.hs, y00 = u * t.sn + v * t.cs + t.vs;
        auto unit = [](double a) { return a == 0 || a == 1 || a == -1; };
        t.whole = unit(t.sn) && unit(t.cs) && x00 == std::floor(x00) && y00 == std::floor(y00) &&
                  std::fabs(x00) < 4e9 && std::fabs(y00) < 4e9;
        t.x00 = t.whole ? (long)x00 : 0, t.y00 = t.whole ? (long)y00 : 0;
        t.isn = (long)t.sn, t.ics = (long)t.cs;
    }
    // Pixels of the box are independent: bands of rows on all cores. A band
    // goes through the box in tiles of kTile columns, so that the source
    // rows one tile reads, crossed on a slant, are still cached for the
    // tile's next row (measured: a few per cent at 4096 x 4096). A quarter
    // turn reads a source column per box row, so its tiles are narrower.
    const bool wide = simd::level() >= simd::SIMD_AVX2 && h >= 2 && w >= 4;
    const unsigned kTile = t.whole ? 64 : 256;
    par::for_range(0, (int)oh, 32, [&](int j0, int j1) {
        for (unsigned i0 = 0; i0 < ow; i0 += kTile) {
            const unsigned i1 = ow - i0 > kTile ? i0 + kTile : ow;
            int j = j1 - 1;
            if (t.whole && t.ics == 0)
                for (; j - (kQuarterRows - 1) >= j0; j -= kQuarterRows) {
                    uint8_t *o[kQuarterRows], *mask[kQuarterRows];
                    for (int k = 0; k < kQuarterRows; ++k) {
                        o[k] = direct ? img_row(desimg, desimg->sty + j - k) + (size_t)desimg->stx * c : out.row(j - k);
                        mask[k] = direct ? nullptr : reached.get() + (size_t)(j - k) * ow;
                    }
                    (c == 1 ? turn_whole_rows<1> : turn_whole_rows<3>)(t, j, i0, i1, o, mask);
                }
            for (; j >= j0; --j) {  // in memory order (rows lie bottom-up)
                uint8_t* o = direct ? img_row(desimg, desimg->sty + j) + (size_t)desimg->stx * c : out.row(j);
                uint8_t* mask = direct ? nullptr : reached.get() + (size_t)j * ow;
                if (t.whole)
                    (c == 1 ? turn_whole_row<1> : turn_whole_row<3>)(t, j, i0, i1, o, mask);
                else if (wide)
                    turn_row_avx2(t, j, i0, i1, o, mask);
                else
                    turn_pixels(t, j, i0, i1, o, mask);
            }
        }
    });
    if (!direct) return store_work_src_palette(out, srcimg, desimg, reached.get());
    take_palette(srcimg, desimg);
    return 0;
}

namespace {

// One axis of a resampling in 8.8 fixed point, as taps: output i is
// (sum of weight * input over its taps + half) / den, with
//   mode 0            one tap, the input whose centre is nearest, den 1;
//   shrinking         the inputs it overlaps, weighted by the overlap in units
//                     of 1 / (n_in n_out) of an input, den n_in: output i covers
//                     [i n_in, (i + 1) n_in), input k [k n_out, (k + 1) n_out);
//   growing or equal  the two inputs around its centre
//                     ((2i + 1) n_in - n_out) / (2 n_out), weights 256 - f and f
//                     with f the fraction in 1/256 (rounded), den 256.
// The division is a multiplication by a 64-bit reciprocal where every
// numerator is below 2^32 (exact there), else a division.
struct Axis {
    kv_ptr<uint32_t> block;  // off[n_out + 1], then idx[taps], then wts[taps]
    uint32_t *off = nullptr, *idx = nullptr, *wts = nullptr;
    uint32_t den = 1, half = 0;
    uint64_t recip = 0;  // 0: divide
    unsigned n_out = 0;

    int build(unsigned n_in, unsigned n_out_, int mode) {
        n_out = n_out_;
        size_t taps = (size_t)n_in + 2 * (size_t)n_out + 1, total;
        if (!kv_mul_ok(taps, 2, &total) || !kv_mul_ok(total + n_out + 1, 1, &total)) return BAD_MEM;
        block = kv_alloc<uint32_t>(total);
        if (!block) return BAD_MEM;
        off = block.get();
        idx = off + n_out + 1;
        wts = idx + taps;
        size_t t = 0;
        auto tap = [&](uint32_t k, uint32_t w) { idx[t] = k, wts[t] = w, ++t; };
        for (unsigned i = 0; i < n_out; ++i) {
            off[i] = (uint32_t)t;
            if (mode == 0) {
                tap((uint32_t)(((unsigned long long)(2 * i + 1) * n_in) / (2ull * n_out)), 1);
            } else if (n_out < n_in) {
                unsigned long long a = (unsigned long long)i * n_in, b = a + n_in;
                for (unsigned long long k = a / n_out; k * n_out < b; ++k) {
                    unsigned long long lo = k * n_out > a ? k * n_out : a;
                    unsigned long long hi = (k + 1) * n_out < b ? (k + 1) * n_out : b;
                    tap((uint32_t)k, (uint32_t)(hi - lo));
                }
            } else {
                unsigned long long den2 = 2ull * n_out;
                long long num = (long long)(2 * i + 1) * n_in - n_out;
                unsigned x0 = 0, f = 0;
                if (num > 0) {
                    x0 = (unsigned)(num / (long long)den2);
                    unsigned long long fr = (unsigned long long)num % den2;
                    f = (unsigned)((fr * 256 + den2 / 2) / den2);
                    if (f == 256) {
                        ++x0;
                        f = 0;
                    }
                }
                if (x0 >= n_in - 1) {
                    x0 = n_in - 1;
                    f = 0;
                }
                tap(x0, 256 - f);
                if (f) tap(x0 + 1, f);
            }
        }
        off[n_out] = (uint32_t)t;
        den = mode == 0 ? 1 : n_out < n_in ? n_in : 256;
        half = den / 2;
        // Numerators are at most den * 65280 + half.
        narrow = (unsigned long long)den * 65281 < (1ull << 32);
        if (den > 1 && narrow) recip = (uint64_t)(((unsigned __int128)1 << 64) / den) + 1;
        shift = -1;
        for (int k = 0; k < 32; ++k)
            if (den == 1u << k) shift = k;
        return 0;
    }
    // Every sum fits 32 bits (weights add up to den, samples are at most
    // 65280).
    bool narrow = false;
    // log2(den) when den is a power of two (the division is then a shift), else -1.
    int shift = -1;
    uint32_t divide(uint64_t x) const {
        if (shift >= 0) return (uint32_t)(x >> shift);
        return recip ? (uint32_t)(((unsigned __int128)x * recip) >> 64) : (uint32_t)(x / den);
    }
};

// Columns: row y of w samples (8-bit levels, c channels) becomes nw samples
// of 8.8 fixed point. A sample's sum of weight * (level << 8) is computed as
// (sum of weight * level) << 8, the same number.
template <typename Acc>
void column_pass(const Axis& ax, const uint8_t* src, uint16_t* dst, unsigned nw, int c) {
    for (unsigned i = 0; i < nw; ++i) {
        const uint32_t t0 = ax.off[i], t1 = ax.off[i + 1];
        for (int k = 0; k < c; ++k) {
            Acc sum = 0;
            for (uint32_t t = t0; t < t1; ++t) sum += (Acc)ax.wts[t] * src[ax.idx[t] * c + k];
            dst[(size_t)i * c + k] = (uint16_t)ax.divide(((uint64_t)sum << 8) + ax.half);
        }
    }
}

// The columns when every output sample has at most two taps (growing,
// nearest, shrinking to no less than half): a missing second tap is the
// first one with weight 0, which adds nothing to the sum.
struct TwoTaps {
    kv_ptr<uint32_t> block;  // idx0, wt0, idx1, wt1 per output sample
    bool build(const Axis& ax, unsigned nw) {
        for (unsigned i = 0; i < nw; ++i)
            if (ax.off[i + 1] - ax.off[i] > 2) return false;
        block = kv_alloc<uint32_t>((size_t)nw * 4 + 1);
        if (!block) return false;
        for (unsigned i = 0; i < nw; ++i) {
            uint32_t t = ax.off[i], two = ax.off[i + 1] - t == 2;
            uint32_t* b = block.get() + (size_t)i * 4;
            b[0] = ax.idx[t];
            b[1] = ax.wts[t];
            b[2] = ax.idx[t + two];
            b[3] = two ? ax.wts[t + 1] : 0;
        }
        return true;
    }
    template <int C, bool Shift>
    void pass(const Axis& ax, const uint8_t* src, uint16_t* dst, unsigned nw) const {
        const uint32_t* b = block.get();
        const int sh = ax.shift;
        const uint32_t half = ax.half;
        for (unsigned i = 0; i < nw; ++i, b += 4) {
            const uint8_t *p0 = src + (size_t)b[0] * C, *p1 = src + (size_t)b[2] * C;
            for (int k = 0; k < C; ++k) {
                uint32_t sum = b[1] * p0[k] + b[3] * p1[k];
                uint64_t x = ((uint64_t)sum << 8) + half;
                dst[(size_t)i * C + k] = (uint16_t)(Shift ? (uint32_t)(x >> sh) : ax.divide(x));
            }
        }
    }
    void run(const Axis& ax, const uint8_t* src, uint16_t* dst, unsigned nw, int c) const {
        if (c == 1)
            ax.shift >= 0 ? pass<1, true>(ax, src, dst, nw) : pass<1, false>(ax, src, dst, nw);
        else
            ax.shift >= 0 ? pass<3, true>(ax, src, dst, nw) : pass<3, false>(ax, src, dst, nw);
    }
};

// Rows: output row i from whole rows of the column pass (rw samples each,
// row_of(k) gives row k).
template <typename Acc, typename RowOf>
void row_pass(const Axis& ay, unsigned i, RowOf row_of, size_t rw, Acc* acc, uint8_t* o) {
    std::memset(acc, 0, rw * sizeof(Acc));
    for (uint32_t t = ay.off[i]; t < ay.off[i + 1]; ++t) {
        const uint16_t* row = row_of(ay.idx[t]);
        const Acc wt = ay.wts[t];
        for (size_t j = 0; j < rw; ++j) acc[j] += wt * row[j];
    }
    if (ay.shift >= 0) {
        const int sh = ay.shift;
        const Acc half = ay.half;
        for (size_t j = 0; j < rw; ++j) {
            Acc v = (((acc[j] + half) >> sh) + 128u) >> 8;
            o[j] = (uint8_t)(v > 255 ? 255 : v);
        }
        return;
    }
    for (size_t j = 0; j < rw; ++j) {
        unsigned v = (ay.divide(acc[j] + ay.half) + 128u) >> 8;
        o[j] = (uint8_t)(v > 255 ? 255 : v);
    }
}

}  // namespace

int resizeex(imgdes* srcimg, imgdes* desimg, int mode) {
    int rc = check_pair(srcimg, desimg, D1 | D8 | D24);
    if (rc) return rc;
    if (mode != 0 && mode != 1) return BAD_RANGE;
    unsigned w = img_area_w(srcimg), h = img_area_h(srcimg);
    unsigned nw = img_area_w(desimg), nh = img_area_h(desimg);
    const int c = work_channels(srcimg);
    // A gray or 24-bit destination takes the output rows straight, and a gray
    // or 24-bit source in another buffer gives its rows straight; any other
    // source is copied first. Nothing is allocated once writing begins.
    const bool direct = (img_bpp(desimg) == 24 && c == 3) || (img_bpp(desimg) == 8 && !is_colour8(desimg) && c == 1);
    const bool src_rows = srcimg->ibuff != desimg->ibuff &&
                          ((img_bpp(srcimg) == 24 && c == 3) || (img_bpp(srcimg) == 8 && c == 1));
    Work in, out;
    if (!src_rows && (rc = load_work(srcimg, w, h, c, &in))) return rc;
    if (!direct && (rc = alloc_work(&out, nw, nh, c))) return rc;
    Axis ax, ay;
    if ((rc = ax.build(w, nw, mode)) || (rc = ay.build(h, nh, mode))) return rc;
    // Every output row is computed on its own from source rows that nothing
    // writes, so bands of rows run on all cores and give the same bytes.
    auto src_row = [&](unsigned y) -> const uint8_t* {
        return src_rows ? img_row(srcimg, srcimg->sty + y) + (size_t)srcimg->stx * c : in.row(y);
    };
    auto out_row = [&](unsigned i) -> uint8_t* {
        return direct ? img_row(desimg, desimg->sty + i) + (size_t)desimg->stx * c : out.row(i);
    };
    const size_t rw = (size_t)nw * c;
    const int grain = band_rows(rw);
    if (mode == 1 && nw && w == 2 * nw && h == 2 * nh) {
        // Both axes halved: the taps are the 2 x 2 blocks with equal weights.
        par::for_range(0, (int)nh, grain, [&](int i0, int i1) {
            // In memory order: rows lie bottom-up.
            for (int i = i1 - 1; i >= i0; --i) halve_row(src_row(2 * i), src_row(2 * i + 1), out_row(i), nw, c);
        });
    } else {
        // The column pass keeps only the rows still to be read: an output
        // row's taps are consecutive input rows, and later outputs start no
        // higher, so a ring of as many rows as the longest run of taps holds
        // them all. Each slot of the loop has its own ring.
        unsigned ring = 1;
        for (unsigned i = 0; i < nh; ++i)
            if (ay.off[i + 1] > ay.off[i]) {
                unsigned run = ay.idx[ay.off[i + 1] - 1] - ay.idx[ay.off[i]] + 1;
                if (run > ring) ring = run;
            }
        const size_t slots = (size_t)par::slots();
        size_t n2, nheld, nacc;
        if (!kv_mul_ok(rw ? rw : 1, ring, &n2) || !kv_mul_ok(n2, slots, &n2) || !kv_mul_ok(ring, slots, &nheld) ||
            !kv_mul_ok(rw ? rw : 1, slots, &nacc))
            return BAD_MEM;
        kv_ptr<uint16_t> b = kv_alloc<uint16_t>(n2);
        kv_ptr<unsigned> held = kv_alloc<unsigned>(nheld);  // input row + 1 in each slot, 0 none
        kv_ptr<uint64_t> acc = kv_alloc<uint64_t>(nacc);
        if (!b || !held || !acc) return BAD_MEM;
        TwoTaps two;
        const bool doubling = mode == 1 && nw == 2 * w;
        const bool use_two = !doubling && ax.narrow && two.build(ax, nw);
        const bool blend = mode == 1 && nh >= h;  // growing rows: at most two taps, den 256
        par::for_range(0, (int)nh, grain, [&](int i0, int i1) {
            const size_t sl = (size_t)par::slot();
            uint16_t* rb = b.get() + sl * ring * rw;
            unsigned* hd = held.get() + sl * ring;
            auto row_of = [&](unsigned y) -> const uint16_t* {
                uint16_t* dst = rb + (size_t)(y % ring) * rw;
                if (hd[y % ring] == y + 1) return dst;
                hd[y % ring] = y + 1;
                const uint8_t* src = src_row(y);
                if (doubling)
                    double_columns(src, dst, w, c);
                else if (use_two)
                    two.run(ax, src, dst, nw, c);
                else if (ax.narrow)
                    column_pass<uint32_t>(ax, src, dst, nw, c);
                else
                    column_pass<uint64_t>(ax, src, dst, nw, c);
                return dst;
            };
            uint64_t* ac = acc.get() + sl * (rw ? rw : 1);
            for (int i = i0; i < i1; ++i) {
                uint8_t* o = out_row(i);
                const uint32_t t0 = ay.off[i], t1 = ay.off[i + 1];
                if (blend) {
                    const uint16_t* r0 = row_of(ay.idx[t0]);
                    const bool pair = t1 - t0 == 2;
                    const uint16_t* r1 = pair ? row_of(ay.idx[t0 + 1]) : r0;
                    blend_rows256(r0, r1, ay.wts[t0], pair ? ay.wts[t0 + 1] : 0, o, rw);
                } else if (ay.narrow) {
                    row_pass<uint32_t>(ay, i, row_of, rw, reinterpret_cast<uint32_t*>(ac), o);
                } else {
                    row_pass<uint64_t>(ay, i, row_of, rw, ac, o);
                }
            }
        });
    }
    if (!direct) return store_work_src_palette(out, srcimg, desimg);
    take_palette(srcimg, desimg);
    return 0;
}
