// Two-image operations: each per-channel rule on gray and 24-bit images with
// areas at different places, 1-bit logic, cover, and the bad-input answers.
#include "tests/platform/imgops_fixtures.h"

using namespace kvtest;

namespace {

struct CombineCase {
    const char* name;
    std::function<int(imgdes*, imgdes*, imgdes*)> op;
    std::function<int(int, int)> f;  // source level, operand level -> result
};

std::vector<CombineCase> CombineCases() {
    return {
        {"add", addimage, [](int a, int b) { return a + b > 255 ? 255 : a + b; }},
        {"sub", subimage, [](int a, int b) { return a - b < 0 ? 0 : a - b; }},
        {"and", andimage, [](int a, int b) { return a & b; }},
        {"or", orimage, [](int a, int b) { return a | b; }},
        {"xor", xorimage, [](int a, int b) { return a ^ b; }},
        {"wtaverage30", [](imgdes* s, imgdes* o, imgdes* d) { return wtaverage(30, s, o, d); },
         [](int a, int b) { return (30 * a + 70 * b + 50) / 100; }},
    };
}

}  // namespace

TEST(ImgopsCombine, PerChannelRulesFromTheAreasTopLeftCorners) {
    for (const CombineCase& c : CombineCases()) {
        for (int bpp : {8, 24}) {
            SCOPED_TRACE(std::string(c.name) + (bpp == 8 ? " gray" : " rgb"));
            TestImage src(7, 6, bpp), opr(5, 5, bpp), des(9, 8, bpp);
            FillRandom(src.get(), 31);
            FillRandom(opr.get(), 32);
            FillRandom(des.get(), 33);
            setimagearea(src.get(), 3, 2, 6, 4);  // 4 x 3
            setimagearea(opr.get(), 0, 1, 4, 4);  // 5 x 4
            setimagearea(des.get(), 2, 3, 8, 7);  // 7 x 5: the common part is 4 x 3
            TestImage before;
            CopyInto(des.get(), &before);
            ASSERT_EQ(c.op(src.get(), opr.get(), des.get()), 0);
            int channels = bpp == 8 ? 1 : 3;
            for (int k = 0; k < channels; ++k)
                EXPECT_EQ(Plane(des.get(), k), Expect(before.get(), k, 2, 3, 5, 5, [&](int x, int y) {
                              return c.f(Px(src.get(), x + 1, y - 1, k), Px(opr.get(), x - 2, y - 2, k));
                          })) << k;
        }
    }
}

TEST(ImgopsCombine, OneBitLogicOnBits) {
    TestImage a(10, 1, 1), b(10, 1, 1), d(10, 1, 1);
    for (int x = 0; x < 10; ++x) {
        SetBit(a.get(), x, 0, x & 1);
        SetBit(b.get(), x, 0, (x >> 1) & 1);
    }
    ASSERT_EQ(xorimage(a.get(), b.get(), d.get()), 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Bit(d.get(), x, 0), (x & 1) ^ ((x >> 1) & 1)) << x;
    ASSERT_EQ(andimage(a.get(), b.get(), d.get()), 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Bit(d.get(), x, 0), (x & 1) & ((x >> 1) & 1)) << x;
}

TEST(ImgopsCombine, CoverTakesTheOperandWhereItsLevelIsAboveTheThreshold) {
    TestImage src(4, 1, 24), opr(4, 1, 24);
    Fill24(src.get(), [](int, int, int k) { return 10 + k; });
    // Operand levels (luminance) 0, 100, 101, 255.
    Fill24(opr.get(), [](int x, int, int) { return x == 0 ? 0 : x == 1 ? 100 : x == 2 ? 101 : 255; });
    ASSERT_EQ(cover(100, src.get(), opr.get(), src.get()), 0);
    for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 3; ++k) {
            int ov = Px(opr.get(), x, 0, k);
            bool take = Luma(Px(opr.get(), x, 0, 0), Px(opr.get(), x, 0, 1), Px(opr.get(), x, 0, 2)) > 100;
            EXPECT_EQ(Px(src.get(), x, 0, k), take ? ov : 10 + k) << x << "," << k;
        }
}

TEST(ImgopsCombine, ColourPaletteImagesCombineColoursIntoTheNearestEntries) {
    auto pal = [](int i) {  // 0 black, 1 dark red, 2 dark blue, 3 dark magenta, rest white
        return i == 1 ? RGBQUAD{0, 0, 100, 0} : i == 2 ? RGBQUAD{100, 0, 0, 0} : i == 3 ? RGBQUAD{100, 0, 100, 0}
             : i == 0 ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{255, 255, 255, 0};
    };
    TestImage a(1, 1, 8), b(1, 1, 8);
    MakeColourPalette(a.get(), pal);
    MakeColourPalette(b.get(), pal);
    SetPx(a.get(), 0, 0, 0, 1);
    SetPx(b.get(), 0, 0, 0, 2);
    ASSERT_EQ(addimage(a.get(), b.get(), a.get()), 0);  // red + blue = magenta
    EXPECT_EQ(Px(a.get(), 0, 0), 3);
}

TEST(ImgopsCombine, BadInputAndFailedMemoryChangeNothing) {
    // The refused call combines the checked image (source and destination)
    // with the other as operand.
    auto as_dest = [](int (*op)(imgdes*, imgdes*, imgdes*)) {
        return [op](imgdes* o, imgdes* d) { return op(d, o, d); };
    };
    std::vector<RefusedCase> cases = {
        {"add 1-bit", as_dest(addimage), 1, 1, BAD_BPP, -1},
        {"sub 4-bit", as_dest(subimage), 4, 4, BAD_BPP, -1},
        {"or depths differ", as_dest(orimage), 8, 24, BAD_BPP, -1},
        {"xor 4-bit", as_dest(xorimage), 4, 4, BAD_BPP, -1},
        {"wtaverage 101", [](imgdes* o, imgdes* d) { return wtaverage(101, d, o, d); }, 8, 8, BAD_RANGE, -1},
        {"wtaverage -1", [](imgdes* o, imgdes* d) { return wtaverage(-1, d, o, d); }, 24, 24, BAD_RANGE, -1},
        {"cover 1-bit", [](imgdes* o, imgdes* d) { return cover(5, d, o, d); }, 1, 1, BAD_BPP, -1},
        {"and no memory", as_dest(andimage), 24, 24, BAD_MEM, 1},
    };
    for (const RefusedCase& c : cases) ExpectRefused(c);
}
