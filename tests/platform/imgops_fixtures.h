// Shared pieces of the imaging-operation tests: seeded fixtures, a copy of an
// image, and the byte-level snapshot used to prove "nothing changed".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/imglib/imgops.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/support/test_images.h"

namespace kvtest {

inline uint32_t Rnd(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Every pixel byte random.
inline void FillRandom(imgdes* img, uint32_t seed) {
    uint32_t s = seed * 2654435761u + 7u;
    int b = img_bpp(img);
    size_t rowbytes = ((size_t)img_width(img) * b + 7) / 8;
    for (int y = 0; y < img_height(img); ++y)
        for (size_t i = 0; i < rowbytes; ++i) img_row(img, y)[i] = (uint8_t)(Rnd(s) >> 7);
}

// The whole image: pixels, palette and type.
struct Snapshot {
    std::vector<uint8_t> px;
    std::vector<RGBQUAD> pal;
    int imgtype;
    explicit Snapshot(const imgdes* d) : px(AllPixels(d)), pal(d->palette, d->palette + d->colors), imgtype(d->imgtype) {}
    bool operator==(const Snapshot& o) const {
        return px == o.px && imgtype == o.imgtype && pal.size() == o.pal.size() &&
               (pal.empty() || std::memcmp(pal.data(), o.pal.data(), pal.size() * sizeof(RGBQUAD)) == 0);
    }
};

// A copy of an image (same size, depth, pixels, palette, type, area); what
// `dst` held before is freed.
inline void CopyInto(const imgdes* src, TestImage* dst) {
    if (dst->d.hBitmap) freeimage(&dst->d);
    ASSERT_EQ(allocimage(&dst->d, img_width(src), img_height(src), img_bpp(src)), 0);
    setimagearea(&dst->d, 0, 0, img_width(src) - 1, img_height(src) - 1);
    imgdes s = *src;
    setimagearea(&s, 0, 0, img_width(src) - 1, img_height(src) - 1);
    ASSERT_EQ(copyimage(&s, &dst->d), 0);
    setimagearea(&dst->d, src->stx, src->sty, src->endx, src->endy);
}

// An 8-bit colour palette image: palette entry i has the colours pal(i).
inline void MakeColourPalette(imgdes* img, const std::function<RGBQUAD(int)>& pal) {
    for (int i = 0; i < img->colors; ++i) img->palette[i] = pal(i);
    img->imgtype = 0;
}

// Expected planes: inside the area `f(x, y)`, outside the original.
inline std::vector<uint8_t> Expect(const imgdes* before, int k, int x0, int y0, int x1, int y1,
                                   const std::function<int(int, int)>& f) {
    std::vector<uint8_t> out;
    for (int y = 0; y < img_height(before); ++y)
        for (int x = 0; x < img_width(before); ++x)
            out.push_back((uint8_t)((x >= x0 && x <= x1 && y >= y0 && y <= y1) ? f(x, y) : Px(before, x, y, k)));
    return out;
}

// Runs `run` at every vector width (and, for the second, each with one
// thread and with all cores), then puts back the width in force and all
// cores.
inline void EveryWidth(const std::function<void()>& run) {
    struct Guard {
        int level = simd::level();
        ~Guard() { simd::set_level(level); }
    } guard;
    for (int level = simd::SIMD_SCALAR; level <= simd::max_level(); ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        simd::set_level(level);
        run();
    }
}
inline void EveryWidthAndThreadCount(const std::function<void()>& run) {
    struct Guard {
        ~Guard() { par::set_threads(0); }
    } guard;
    EveryWidth([&] {
        for (int threads : {1, 0}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            par::set_threads(threads);
            run();
        }
    });
}

// 1-bit pixel access.
inline int Bit(const imgdes* img, int x, int y) { return (img_row(img, y)[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(imgdes* img, int x, int y, int v) {
    uint8_t m = (uint8_t)(0x80 >> (x & 7));
    uint8_t* p = &img_row(img, y)[x >> 3];
    *p = v ? (uint8_t)(*p | m) : (uint8_t)(*p & ~m);
}

// Luminance of a colour as the library defines it.
inline int Luma(int b, int g, int r) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

// A refused call: `op(src, des)` on fresh random images of depths sbpp and
// dbpp (an 8-bit source with a colour palette) gives `code` and leaves `des`
// as it was; fail_after >= 0 makes that allocation fail (memory.h).
struct RefusedCase {
    const char* name;
    std::function<int(imgdes* src, imgdes* des)> op;
    int sbpp, dbpp, code;
    long fail_after;
};
inline void ExpectRefused(const RefusedCase& c) {
    SCOPED_TRACE(c.name);
    TestImage src(6, 5, c.sbpp), des(7, 5, c.dbpp);
    FillRandom(src.get(), 1);
    FillRandom(des.get(), 2);
    if (c.sbpp == 8) MakeColourPalette(src.get(), [](int i) { return RGBQUAD{(BYTE)i, 0, (BYTE)(255 - i), 0}; });
    Snapshot before(des.get());
    kv_fail_allocations_after(c.fail_after);
    EXPECT_EQ(c.op(src.get(), des.get()), c.code);
    kv_fail_allocations_after(-1);
    EXPECT_TRUE(Snapshot(des.get()) == before);
}

}  // namespace kvtest
