// Row kernels of the 3 x 3 filters at one vector width, for ops_filter.cpp.
//
// ops_filter.cpp includes this file once per width, inside a namespace of
// its own that first defines V, the vector operations of that width (W bytes
// a vector; widen_lo / widen_hi give the low and high W / 2 bytes as 16-bit
// lanes in order, pack is their unsigned saturating inverse). The kernels
// are the scalar strip kernels of ops_filter.cpp, W bytes at a time, and
// leave a range shorter than a vector to those same functions, so every
// width gives the scalar bytes. No include guard, on purpose. With
// KV_FILTER_MEDIAN_ONLY defined only the median is built (a width that has
// no other kernel).

// Runs body(x) on vectors from..to - 1, the last one moved back to end at
// `to` (kernels give each byte from its position alone, so a byte done
// twice comes out the same); returns the first byte left for the scalar
// kernel: `to`, or `from` when the range is shorter than a vector.
template <typename Body>
inline size_t vectors(size_t from, size_t to, Body body) {
    if (to < from + V::W) return from;
    for (size_t x = from;; x += V::W) {
        if (x > to - V::W) x = to - V::W;
        body(x);
        if (x + V::W == to) return to;
    }
}

// A row in strips (see kStrip): cols(x0, x, t, m, b) reduces the window
// columns at bytes x.. of strip x0 from the three rows' vectors there into
// the buffers, out(x0, x) combines them into the output at bytes x..; the
// scalar strip kernels Cols and Out take what is left. Here the row below
// the next one is fetched ahead and the middle row kept.
template <StripFn Cols, StripFn Out, typename ColsV, typename OutV>
void in_strips(const Job& j, const Rows& r, uint8_t* s, ColsV cols, OutV out) {
    const size_t n = j.n, c = j.c;
    for (size_t x0 = 0; x0 < n; x0 += kStrip) {
        const size_t x1 = std::min(n, x0 + kStrip), to = std::min(n, x1 + c);
        Cols(j, r, s, x0, vectors(strip_begin(j, s, x0), to, [&](size_t x) {
                 V::prefetch(r.ahead + x);
                 const V::T m = V::load(r.m + x);
                 if (r.keep) V::store(r.keep + x, m);
                 cols(x0, x, V::load(r.t + x), m, V::load(r.b + x));
             }), to);
        strip_edges(j, s, x0, x1);
        Out(j, r, s, x0, vectors(x0, x1, [&](size_t x) { out(x0, x); }), x1);
    }
}

#ifndef KV_FILTER_MEDIAN_ONLY
// Erosion and dilatation: the extreme of each window column, then of the
// three columns, and the move of the centre towards it.
void morph_row(const Job& j, Rows r, uint8_t* s) {
    const size_t c = j.c;
    const bool mx = j.use_max, up = j.up;
    // floor(d * amount / 255) in 16-bit lanes: d * amount <= 65025, and
    // (x * 0x8081) >> 23 is x / 255 for every x below 65536.
    const V::T amount = V::set16((int)j.amount), by255 = V::set16(0x8081);
    // The centre from the kept original when the output overwrites it: the
    // last vector of a strip reads bytes the one before it wrote.
    const uint8_t* centre = r.keep ? r.keep : r.m;
    in_strips<morph_cols, morph_out>(
        j, r, s,
        [&](size_t x0, size_t x, V::T t, V::T m, V::T b) {
            V::store(s + (x - x0 + c), mx ? V::max8(V::max8(t, m), b) : V::min8(V::min8(t, m), b));
        },
        [&](size_t x0, size_t x) {
            const uint8_t* col = s + (x - x0);
            const V::T p = V::load(col), q = V::load(col + c), e = V::load(col + 2 * c), v = V::load(centre + x);
            const V::T d = mx ? V::subs8(V::max8(V::max8(p, q), e), v) : V::subs8(v, V::min8(V::min8(p, q), e));
            const V::T lo = V::srl16(V::mulhi_u16(V::mullo16(V::widen_lo(d), amount), by255), 7);
            const V::T hi = V::srl16(V::mulhi_u16(V::mullo16(V::widen_hi(d), amount), by255), 7);
            const V::T step = V::pack(lo, hi);
            V::store(r.o + x, up ? V::adds8(v, step) : V::subs8(v, step));
        });
}

#endif

// Median of nine: each window column sorted, then the largest low, the
// median of the middles and the smallest high of the three columns.
void median_row(const Job& j, Rows r, uint8_t* s) {
    const size_t c = j.c;
    uint8_t *lo = buffer(j, s, 0), *mi = buffer(j, s, 1), *hi = buffer(j, s, 2);
    in_strips<median_cols, median_out>(
        j, r, s,
        [&](size_t x0, size_t x, V::T t, V::T m, V::T b) {
            const V::T lw = V::min8(t, m), z = V::max8(t, m), top = V::max8(lw, b);
            const size_t i = x - x0 + c;
            V::store(lo + i, V::min8(lw, b));
            V::store(mi + i, V::min8(z, top));
            V::store(hi + i, V::max8(z, top));
        },
        [&](size_t x0, size_t x) {
            const size_t i = x - x0;
            const V::T l = V::max8(V::max8(V::load(lo + i), V::load(lo + i + c)), V::load(lo + i + 2 * c));
            const V::T h = V::min8(V::min8(V::load(hi + i), V::load(hi + i + c)), V::load(hi + i + 2 * c));
            const V::T m0 = V::load(mi + i), m1 = V::load(mi + i + c), m2 = V::load(mi + i + 2 * c);
            const V::T md = V::max8(V::min8(m0, m1), V::min8(V::max8(m0, m1), m2));
            V::store(r.o + x, V::max8(V::min8(l, md), V::min8(V::max8(l, md), h)));
        });
}

#ifndef KV_FILTER_MEDIAN_ONLY
// Convolution in 16-bit lanes (used only when every sum the kernel can give
// fits in them: lanes wrap, so partial sums may overflow on the way): the
// weighted sums of each distinct kernel column, then the three columns'
// sums added and brought to a level.
void conv_row(const Job& j, Rows r, uint8_t* s) {
    const size_t c = j.c, half_w = V::W / 2;
    const int ncols = j.ncols;
    int16_t* col[3];
    V::T w[3][3];
    for (int q = 0; q < ncols; ++q) {
        col[q] = reinterpret_cast<int16_t*>(buffer(j, s, q));
        for (int k = 0; k < 3; ++k) w[q][k] = V::set16(j.col[q][k]);
    }
    const int16_t *a = col[j.pick[0]], *b = col[j.pick[1]] + c, *e = col[j.pick[2]] + 2 * c;
    const V::T zero = V::set16(0), cap = V::set16(256 * j.div), half = V::set16(j.div / 2), magic = V::set16(j.magic);
    const bool one = j.div == 1;
    const int shift = j.shift;
    // The level: the sum limited to 0..256 * div (below 2^15), plus div / 2,
    // divided by the exact multiply-high of conv_setup; pack limits 256 to
    // 255. With div 1 pack alone limits the sum.
    auto level = [&](V::T sum) {
        return one ? sum : V::srl16(V::mulhi_u16(V::add16(V::min16(V::max16(sum, zero), cap), half), magic), shift);
    };
    in_strips<conv_cols<int16_t>, conv_out<int16_t>>(
        j, r, s,
        [&](size_t x0, size_t x, V::T tv, V::T mv, V::T bv) {
            const V::T t0 = V::widen_lo(tv), t1 = V::widen_hi(tv), m0 = V::widen_lo(mv), m1 = V::widen_hi(mv);
            const V::T b0 = V::widen_lo(bv), b1 = V::widen_hi(bv);
            for (int q = 0; q < ncols; ++q) {
                int16_t* o = col[q] + (x - x0 + c);
                V::store(o, V::add16(V::add16(V::mullo16(t0, w[q][0]), V::mullo16(m0, w[q][1])), V::mullo16(b0, w[q][2])));
                V::store(o + half_w,
                         V::add16(V::add16(V::mullo16(t1, w[q][0]), V::mullo16(m1, w[q][1])), V::mullo16(b1, w[q][2])));
            }
        },
        [&](size_t x0, size_t x) {
            const size_t i = x - x0;
            const V::T s0 = V::add16(V::add16(V::load(a + i), V::load(b + i)), V::load(e + i));
            const V::T s1 = V::add16(V::add16(V::load(a + i + half_w), V::load(b + i + half_w)), V::load(e + i + half_w));
            V::store(r.o + x, V::pack(level(s0), level(s1)));
        });
}
#endif
