// Bands of rows for the two-pass smoothing filters; see bands.h.
#include "algorithms/filters/bands.h"

#include <algorithm>
#include <cstdint>

namespace filters {

BandArea band_area(const imgdes* src, imgdes* des) {
    BandArea a;
    a.x = (int)img_area_w(src);
    a.y = (int)img_area_h(src);
    a.b = img_bpp(src) / 8;
    a.n = (size_t)a.x * (size_t)a.b;
    // Rows are stored bottom-up: the next area row lies one buffer row lower.
    a.src = img_row(src, src->sty) + (size_t)src->stx * a.b;
    a.src_step = -(ptrdiff_t)src->buffwidth;
    a.des = img_row(des, des->sty) + (size_t)des->stx * a.b;
    a.des_step = -(ptrdiff_t)des->buffwidth;
    return a;
}

BandArea band_plane(unsigned char* plane, int x, int y) {
    BandArea a;
    a.x = x;
    a.y = y;
    a.b = 1;
    a.n = (size_t)x;
    a.src = plane;
    a.des = plane;
    a.src_step = a.des_step = (ptrdiff_t)x;
    return a;
}

namespace {

// Areas from this many bytes on are written past the caches.
constexpr size_t STREAM_FROM = (size_t)8 << 20;

// First and one-past-last byte the rows of an area span.
void span(const unsigned char* first, ptrdiff_t step, int y, size_t n, uintptr_t& lo, uintptr_t& hi) {
    const uintptr_t a = (uintptr_t)first, z = (uintptr_t)(first + (ptrdiff_t)(y - 1) * step);
    lo = std::min(a, z);
    hi = std::max(a, z) + n;
}

}  // namespace

bool bands_open(Bands& B, const BandArea& a, int lo, int hi) {
    B.a = a;
    B.lo = lo;
    B.hi = hi;
    uintptr_t s0, s1, d0, d1;
    span(a.src, a.src_step, a.y, a.n, s0, s1);
    span(a.des, a.des_step, a.y, a.n, d0, d1);
    B.in_place = a.src == a.des && a.src_step == a.des_step;
    if (!B.in_place && s0 < d1 && d0 < s1) {
        // The rows of one area run across the other's: work from a copy.
        B.whole = kv_alloc<unsigned char>(a.n * (size_t)a.y);
        if (!B.whole) return false;
        for (int q = 0; q < a.y; ++q) std::memcpy(B.whole.get() + (size_t)q * a.n, a.src + (ptrdiff_t)q * a.src_step, a.n);
        B.a.src = B.whole.get();
        B.a.src_step = (ptrdiff_t)a.n;
    }
    // One band per thread or a few more, each at least twice the window so
    // that the rows a band reads twice stay a small share of its work.
    const int threads = par::threads(), window = lo + hi + 1;
    int count = threads == 1 ? 1 : std::min(2 * threads, a.y / std::max(2 * window, 16));
    count = std::max(1, count);
    B.height = (a.y + count - 1) / count;
    B.count = (a.y + B.height - 1) / B.height;
    B.stream = a.n * (size_t)a.y >= STREAM_FROM;
    if (B.in_place && B.count > 1 && lo + hi > 0) {
        B.saved = kv_alloc<unsigned char>((size_t)(B.count - 1) * (size_t)(lo + hi) * a.n);
        if (!B.saved) return false;
    }
    return true;
}

}  // namespace filters
