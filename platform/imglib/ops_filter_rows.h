// Row kernels of the 3 x 3 filters at one vector width, for ops_filter.cpp.
//
// ops_filter.cpp includes this file once per width, inside a namespace of
// its own that first defines V, the vector operations of that width (W bytes
// a vector; widen_lo / widen_hi give the low and high W / 2 bytes as 16-bit
// lanes in order, pack is their unsigned saturating inverse). The kernels
// are those of the scalar row functions of ops_filter.cpp, W bytes at a time,
// and leave the bytes past the last whole vector to those same functions, so
// every width gives the scalar bytes. No include guard, on purpose.

// Erosion and dilatation: the extreme of each window column, then of the
// three columns, and the move of the centre towards it.
void morph_row(const Job& j, Rows r, uint8_t* col) {
    const size_t n = j.n, c = j.c;
    const bool mx = j.use_max, up = j.up;
    size_t i = 0;
    for (; i + V::W <= n; i += V::W) {
        V::prefetch(r.ahead + i);
        const V::T a = V::load(r.t + i), mid = V::load(r.m + i), b = V::load(r.b + i);
        if (r.keep) V::store(r.keep + i, mid);
        V::store(col + c + i, mx ? V::max8(V::max8(a, mid), b) : V::min8(V::min8(a, mid), b));
    }
    morph_cols(j, r, col, i);
    pad_edges(col, n, c);
    // floor(d * amount / 255) in 16-bit lanes: d * amount <= 65025, and
    // (x * 0x8081) >> 23 is x / 255 for every x below 65536.
    const V::T amount = V::set16(j.amount), by255 = V::set16(0x8081);
    for (i = 0; i + V::W <= n; i += V::W) {
        const V::T p = V::load(col + i), q = V::load(col + i + c), s = V::load(col + i + 2 * c);
        const V::T v = V::load(r.m + i);
        const V::T d = mx ? V::subs8(V::max8(V::max8(p, q), s), v) : V::subs8(v, V::min8(V::min8(p, q), s));
        const V::T lo = V::srl16(V::mulhi_u16(V::mullo16(V::widen_lo(d), amount), by255), 7);
        const V::T hi = V::srl16(V::mulhi_u16(V::mullo16(V::widen_hi(d), amount), by255), 7);
        const V::T step = V::pack(lo, hi);
        V::store(r.o + i, up ? V::adds8(v, step) : V::subs8(v, step));
    }
    morph_out(j, r, col, i);
}

// Median of nine: each window column sorted, then the largest low, the
// median of the middles and the smallest high of the three columns.
void median_row(const Job& j, Rows r, uint8_t* s) {
    const size_t n = j.n, c = j.c, len = n + 2 * c;
    uint8_t *lo = s, *mi = s + len, *hi = s + 2 * len;
    size_t i = 0;
    for (; i + V::W <= n; i += V::W) {
        V::prefetch(r.ahead + i);
        const V::T a = V::load(r.t + i), d = V::load(r.m + i), e = V::load(r.b + i);
        if (r.keep) V::store(r.keep + i, d);
        const V::T x = V::min8(a, d), z = V::max8(a, d), top = V::max8(x, e);
        V::store(lo + c + i, V::min8(x, e));
        V::store(mi + c + i, V::min8(z, top));
        V::store(hi + c + i, V::max8(z, top));
    }
    median_cols(j, r, s, i);
    pad_edges(lo, n, c);
    pad_edges(mi, n, c);
    pad_edges(hi, n, c);
    for (i = 0; i + V::W <= n; i += V::W) {
        const V::T l = V::max8(V::max8(V::load(lo + i), V::load(lo + i + c)), V::load(lo + i + 2 * c));
        const V::T h = V::min8(V::min8(V::load(hi + i), V::load(hi + i + c)), V::load(hi + i + 2 * c));
        const V::T m0 = V::load(mi + i), m1 = V::load(mi + i + c), m2 = V::load(mi + i + 2 * c);
        const V::T md = V::max8(V::min8(m0, m1), V::min8(V::max8(m0, m1), m2));
        V::store(r.o + i, V::max8(V::min8(l, md), V::min8(V::max8(l, md), h)));
    }
    median_out(j, r, s, i);
}

// Convolution in 16-bit lanes (used only when every sum the kernel can give
// fits in them: lanes wrap, so partial sums may overflow on the way): the
// weighted sums of each distinct kernel column, then the three columns'
// sums added and brought to a level.
void conv_row(const Job& j, Rows r, uint8_t* s) {
    const size_t n = j.n, c = j.c, half_w = V::W / 2;
    int16_t* col[3];
    for (int q = 0; q < 3; ++q) col[q] = reinterpret_cast<int16_t*>(s) + (size_t)q * (n + 2 * c);
    V::T w[3][3];
    for (int q = 0; q < j.ncols; ++q)
        for (int k = 0; k < 3; ++k) w[q][k] = V::set16(j.col[q][k]);
    const int ncols = j.ncols;
    size_t i = 0;
    for (; i + V::W <= n; i += V::W) {
        V::prefetch(r.ahead + i);
        const V::T tv = V::load(r.t + i), mv = V::load(r.m + i), bv = V::load(r.b + i);
        if (r.keep) V::store(r.keep + i, mv);
        const V::T t0 = V::widen_lo(tv), t1 = V::widen_hi(tv), m0 = V::widen_lo(mv), m1 = V::widen_hi(mv);
        const V::T b0 = V::widen_lo(bv), b1 = V::widen_hi(bv);
        for (int q = 0; q < ncols; ++q) {
            int16_t* o = col[q] + c + i;
            V::store(o, V::add16(V::add16(V::mullo16(t0, w[q][0]), V::mullo16(m0, w[q][1])), V::mullo16(b0, w[q][2])));
            V::store(o + half_w,
                     V::add16(V::add16(V::mullo16(t1, w[q][0]), V::mullo16(m1, w[q][1])), V::mullo16(b1, w[q][2])));
        }
    }
    conv_cols(j, r, col, i);
    for (int q = 0; q < j.ncols; ++q) pad_edges(col[q], n, c);
    const int16_t *a = col[j.pick[0]], *b = col[j.pick[1]] + c, *e = col[j.pick[2]] + 2 * c;
    const V::T zero = V::set16(0), cap = V::set16(256 * j.div), half = V::set16(j.div / 2), magic = V::set16(j.magic);
    const bool one = j.div == 1;
    const int shift = j.shift;
    // The level: the sum limited to 0..256 * div (below 2^15), plus div / 2,
    // divided by the exact multiply-high of conv_magic; pack limits 256 to
    // 255. With div 1 pack alone limits the sum.
    auto level = [&](V::T sum) {
        return one ? sum
                   : V::srl16(V::mulhi_u16(V::add16(V::min16(V::max16(sum, zero), cap), half), magic), shift);
    };
    for (i = 0; i + V::W <= n; i += V::W) {
        const V::T s0 = V::add16(V::add16(V::load(a + i), V::load(b + i)), V::load(e + i));
        const V::T s1 = V::add16(V::add16(V::load(a + i + half_w), V::load(b + i + half_w)), V::load(e + i + half_w));
        V::store(r.o + i, V::pack(level(s0), level(s1)));
    }
    conv_out(j, r, col, i);
}
