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
#include <cmath>
#include <cstring>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"
#include "platform/imglib/resample_rows.h"
#include "platform/par/par.h"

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
    if (!rows) return BAD_MEM;
    for (unsigned y = 0; y < h; ++y)
        rows[y] = src_rows ? img_row(srcimg, srcimg->sty + y) + (size_t)srcimg->stx * c : in.row(y);

    double sn, cs;
    turn_sincos(angle, &sn, &cs);
    const double hb = (double)bw / 2, vb = (double)bh / 2;
    const double hs = (double)w / 2 - 0.5, vs = (double)h / 2 - 0.5;
    const double lim = 1e-9;
    const long wm = (long)w - 1, hm = (long)h - 1;
    for (unsigned j = 0; j < oh; ++j) {
        uint8_t* o = direct ? img_row(desimg, desimg->sty + j) + (size_t)desimg->stx * c : out.row(j);
        const double v = j + 0.5 - vb, vsn = v * sn, vcs = v * cs;
        for (unsigned i = 0; i < ow; ++i) {
            double u = i + 0.5 - hb;
            // Inverse of the turn: screen y points down, so a counter-clockwise
            // turn maps (x, y) to (x cos + y sin, -x sin + y cos).
            double sx = u * cs - vsn + hs;
            double sy = u * sn + vcs + vs;
            if (sx < -0.5 - lim || sy < -0.5 - lim || sx > w - 0.5 + lim || sy > h - 0.5 + lim) continue;
            if (!direct) reached[(size_t)j * ow + i] = 1;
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
            const uint8_t* r0 = rows[y0];
            const uint8_t* r1 = rows[y1];
            for (int k = 0; k < c; ++k) {
                double top = r0[x0 * c + k] * (1 - fx) + r0[x1 * c + k] * fx;
                double bot = r1[x0 * c + k] * (1 - fx) + r1[x1 * c + k] * fx;
                double val = top * (1 - fy) + bot * fy + 0.5;
                o[i * c + k] = (uint8_t)(val < 0 ? 0 : val > 255 ? 255 : val);
            }
        }
    }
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
            for (int i = i0; i < i1; ++i) halve_row(src_row(2 * i), src_row(2 * i + 1), out_row(i), nw, c);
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
