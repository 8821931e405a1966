// Negative, flip and mirror against a per-pixel oracle, for one image, two
// images, and two different areas of one buffer that overlap.
#include <gtest/gtest.h>

#include "platform/imglib/imgops.h"
#include "tests/platform/imgops_fixtures.h"
#include "tests/support/test_images.h"

namespace {

using kvtest::TestImage;

// Pixel value: the bit of a 1-bit image, else the byte of channel k.
int Px(const imgdes* img, int x, int y, int k) {
    if (img_bpp(img) == 1) return (img_row(img, (unsigned)y)[x >> 3] >> (7 - (x & 7))) & 1;
    return kvtest::Px(img, x, y, k);
}

void Fill(imgdes* img, uint32_t seed) {
    if (img_bpp(img) != 1) return kvtest::FillPhotoLike(img, seed);
    for (int y = 0; y < img_height(img); ++y)
        for (unsigned i = 0; i < img->buffwidth; ++i) {
            seed = seed * 1103515245u + 12345u;
            img_row(img, (unsigned)y)[i] = (unsigned char)(seed >> 16);
        }
}

enum Op { NEG, FLIP, MIRROR };

int RunOp(Op op, imgdes* s, imgdes* d) {
    return op == NEG ? negative(s, d) : op == FLIP ? flipimage(s, d) : mirrorimage(s, d);
}

struct Rect {
    unsigned l, t, r, b;
};

// Expected destination: area pixels taken from a snapshot of the source.
void Expect(Op op, const imgdes* before, Rect sa, const imgdes* after, Rect da, const imgdes* untouched) {
    int ch = img_bpp(after) == 24 ? 3 : 1;
    unsigned w = sa.r - sa.l + 1, h = sa.b - sa.t + 1;
    for (int y = 0; y < img_height(after); ++y)
        for (int x = 0; x < img_width(after); ++x)
            for (int k = 0; k < ch; ++k) {
                int got = Px(after, x, y, k);
                bool inside = (unsigned)x >= da.l && (unsigned)x <= da.r && (unsigned)y >= da.t && (unsigned)y <= da.b;
                if (!inside) {
                    ASSERT_EQ(got, Px(untouched, x, y, k)) << x << "," << y;
                    continue;
                }
                unsigned ox = x - da.l, oy = y - da.t;
                unsigned sx = op == MIRROR ? w - 1 - ox : ox, sy = op == FLIP ? h - 1 - oy : oy;
                int v = Px(before, (int)(sa.l + sx), (int)(sa.t + sy), k);
                if (op == NEG) v = img_bpp(after) == 1 ? v ^ 1 : 255 - v;
                ASSERT_EQ(got, v) << op << " at " << x << "," << y;
            }
}

void Snapshot(const imgdes* from, TestImage& to) {
    copyimage(const_cast<imgdes*>(from), to.get());
}

TEST(OpsBasic, MatchTheOracleForSharedAndSeparateBuffers) {
    // A small image, and one wide enough for the vector steps and tall enough
    // for several bands of rows; every vector width, one thread and all cores.
    struct Size {
        unsigned w, h;
    } sizes[] = {{13, 9}, {100, 600}};
    kvtest::EveryWidthAndThreadCount([&] {
        for (const Size& z : sizes)
            for (int bpp : {1, 8, 24})
                for (Op op : {NEG, FLIP, MIRROR}) {
                    SCOPED_TRACE(testing::Message() << "bpp " << bpp << " op " << op << " width " << z.w);
                    const unsigned W = z.w, H = z.h;
                    // Same image, same area.
                    TestImage a(W, H, bpp), before(W, H, bpp);
                    Fill(a.get(), 3);
                    Snapshot(a.get(), before);
                    setimagearea(a.get(), 2, 1, W - 3, H - 2);
                    ASSERT_EQ(RunOp(op, a.get(), a.get()), 0);
                    Expect(op, before.get(), {2, 1, W - 3, H - 2}, a.get(), {2, 1, W - 3, H - 2}, before.get());

                    // Two images.
                    TestImage s(W, H, bpp), d(W, H, bpp), dBefore(W, H, bpp);
                    Fill(s.get(), 4);
                    Fill(d.get(), 5);
                    Snapshot(d.get(), dBefore);
                    setimagearea(s.get(), 0, 0, W / 2, H / 2);
                    setimagearea(d.get(), W - 2 - W / 2, H - 2 - H / 2, W - 2, H - 2);
                    ASSERT_EQ(RunOp(op, s.get(), d.get()), 0);
                    Expect(op, s.get(), {0, 0, W / 2, H / 2}, d.get(), {W - 2 - W / 2, H - 2 - H / 2, W - 2, H - 2},
                           dBefore.get());

                    // One buffer, two overlapping areas shifted by one pixel and row.
                    TestImage o(W, H, bpp), oBefore(W, H, bpp);
                    Fill(o.get(), 6);
                    Snapshot(o.get(), oBefore);
                    imgdes src = o.d, des = o.d;
                    setimagearea(&src, 1, 1, W - 4, H - 3);
                    setimagearea(&des, 2, 2, W - 3, H - 2);
                    ASSERT_EQ(RunOp(op, &src, &des), 0);
                    Expect(op, oBefore.get(), {1, 1, W - 4, H - 3}, &des, {2, 2, W - 3, H - 2}, oBefore.get());
                }
    });
}

TEST(OpsBasic, NegativeOfWholeImagesRunsOverTheirRowsAsOneBlock) {
    // Rows without padding lie back to back and are inverted as one run of
    // bytes per band: in place and into a second whole image, gray and
    // 24-bit, several bands, every vector width, one thread and all cores.
    kvtest::EveryWidthAndThreadCount([&] {
        for (int bpp : {8, 24}) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp);
            const unsigned W = 100, H = 600;
            TestImage a(W, H, bpp), before(W, H, bpp), other(W, H, bpp);
            Fill(a.get(), 7);
            Snapshot(a.get(), before);
            ASSERT_EQ(negative(a.get(), a.get()), 0);
            Expect(NEG, before.get(), {0, 0, W - 1, H - 1}, a.get(), {0, 0, W - 1, H - 1}, before.get());
            Fill(other.get(), 8);
            ASSERT_EQ(negative(before.get(), other.get()), 0);
            Expect(NEG, before.get(), {0, 0, W - 1, H - 1}, other.get(), {0, 0, W - 1, H - 1}, before.get());
        }
    });
}

TEST(OpsBasic, RefuseMixedDepthsAndBadAreas) {
    TestImage g(8, 8, 8), c(8, 8, 24), four(8, 8, 4);
    EXPECT_EQ(negative(g.get(), c.get()), BAD_BPP);
    EXPECT_EQ(mirrorimage(four.get(), four.get()), BAD_BPP);
    imgdes bad = g.d;
    bad.endx = 8;  // one past the last column
    EXPECT_EQ(flipimage(&bad, g.get()), BAD_RANGE);
}

}  // namespace
