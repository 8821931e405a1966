// Point operations: each against its definition, on gray, 24-bit and colour
// palette images, with the area contract and the bad-input answers.
#include <cmath>

#include "tests/platform/imgops_fixtures.h"

using namespace kvtest;

namespace {

int Clamp(long v) { return v < 0 ? 0 : v > 255 ? 255 : (int)v; }
int Round(double v) { return (int)std::floor(v + 0.5); }

struct LutCase {
    const char* name;
    std::function<int(imgdes*, imgdes*)> op;
    std::function<int(int)> f;  // the definition, level by level
};

std::vector<LutCase> LutCases() {
    return {
        {"changebright+40", [](imgdes* s, imgdes* d) { return changebright(40, s, d); },
         [](int v) { return Clamp(v + 40); }},
        {"changebright-300", [](imgdes* s, imgdes* d) { return changebright(-300, s, d); },
         [](int) { return 0; }},
        {"multiply3", [](imgdes* s, imgdes* d) { return multiply(3, s, d); }, [](int v) { return Clamp(3L * v); }},
        {"divide7", [](imgdes* s, imgdes* d) { return divide(7, s, d); }, [](int v) { return v / 7; }},
        {"exchange", [](imgdes* s, imgdes* d) { return exchangelevel(20, 50, 200, s, d); },
         [](int v) { return v >= 20 && v <= 50 ? 200 : v; }},
        {"kodalith", [](imgdes* s, imgdes* d) { return kodalith(128, s, d); },
         [](int v) { return v >= 128 ? 255 : 0; }},
        {"expand", [](imgdes* s, imgdes* d) { return expandcontrast(20, 240, s, d); },
         [](int v) { return v <= 20 ? 0 : v >= 240 ? 255 : Round((v - 20) * 255.0 / 220); }},
        {"expand-equal", [](imgdes* s, imgdes* d) { return expandcontrast(90, 90, s, d); },
         [](int v) { return v < 90 ? 0 : 255; }},
        {"gamma0.5", [](imgdes* s, imgdes* d) { return gammabrighten(0.5, s, d); },
         [](int v) { return Round(255 * std::pow(v / 255.0, 0.5)); }},
        {"gamma0", [](imgdes* s, imgdes* d) { return gammabrighten(0.0, s, d); }, [](int) { return 255; }},
        {"midrange", [](imgdes* s, imgdes* d) { return brightenmidrange(s, d); },
         [](int v) { return Round(v + v * (255.0 - v) / 510); }},
    };
}

// Levels spread over 0..255: the area (1, 1)-(14, 16) of a 16 x 18 image holds
// 224 different levels, the image every level (7 is prime to 256).
void GrayAllLevels(imgdes* img) { FillGray(img, [](int x, int y) { return (y * 16 + x) * 7 % 256; }); }

}  // namespace

TEST(ImgopsPoint, GrayLevelsFollowTheirDefinitionInsideTheAreaOnly) {
    for (const LutCase& c : LutCases()) {
        SCOPED_TRACE(c.name);
        TestImage img(16, 18, 8);
        GrayAllLevels(img.get());
        TestImage before;
        CopyInto(img.get(), &before);
        setimagearea(img.get(), 1, 1, 14, 16);
        ASSERT_EQ(c.op(img.get(), img.get()), 0);
        EXPECT_EQ(Plane(img.get()),
                  Expect(before.get(), 0, 1, 1, 14, 16, [&](int x, int y) { return c.f(Px(before.get(), x, y)); }));
    }
}

TEST(ImgopsPoint, TwentyFourBitChannelsAreMappedIndependently) {
    for (const LutCase& c : LutCases()) {
        SCOPED_TRACE(c.name);
        TestImage img(9, 7, 24);
        FillRandom(img.get(), 3);
        TestImage before;
        CopyInto(img.get(), &before);
        setimagearea(img.get(), 2, 1, 6, 5);
        ASSERT_EQ(c.op(img.get(), img.get()), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Plane(img.get(), k),
                      Expect(before.get(), k, 2, 1, 6, 5, [&](int x, int y) { return c.f(Px(before.get(), x, y, k)); }));
    }
}

TEST(ImgopsPoint, LargeAreasGiveTheSameLevels) {
    // Areas of 256 KB and more map two bytes per lookup: the same definition.
    for (const LutCase& c : LutCases()) {
        for (int bpp : {8, 24}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bpp));
            TestImage img(bpp == 8 ? 601 : 347, 503, bpp);
            FillRandom(img.get(), 8);
            TestImage before;
            CopyInto(img.get(), &before);
            setimagearea(img.get(), 1, 1, img_width(img.get()) - 2, 501);
            ASSERT_EQ(c.op(img.get(), img.get()), 0);
            for (int k = 0; k < bpp / 8; ++k)
                ASSERT_EQ(Plane(img.get(), k), Expect(before.get(), k, 1, 1, img_width(img.get()) - 2, 501,
                                                      [&](int x, int y) { return c.f(Px(before.get(), x, y, k)); }));
        }
    }
}

TEST(ImgopsPoint, ColourPaletteImageMapsItsPaletteAndKeepsIndices) {
    for (const LutCase& c : LutCases()) {
        SCOPED_TRACE(c.name);
        TestImage img(8, 8, 8);
        FillRandom(img.get(), 5);
        MakeColourPalette(img.get(), [](int i) {
            return RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 3), 0};
        });
        std::vector<uint8_t> indices = Plane(img.get());
        setimagearea(img.get(), 1, 1, 3, 3);
        ASSERT_EQ(c.op(img.get(), img.get()), 0);
        EXPECT_EQ(Plane(img.get()), indices);
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& q = img.d.palette[i];
            ASSERT_EQ(q.rgbBlue, c.f(i)) << i;
            ASSERT_EQ(q.rgbGreen, c.f(255 - i)) << i;
            ASSERT_EQ(q.rgbRed, c.f((i * 3) & 255)) << i;
        }
        EXPECT_EQ(img.d.imgtype, 0);
    }
}

TEST(ImgopsPoint, EqualizeSpreadsTheCumulativeHistogram) {
    // Levels 10, 10, 20, 30: N = 4, cdf_min = 2; 20 -> 255 * 1 / 2 rounded = 128.
    TestImage img(4, 1, 8);
    FillGray(img.get(), [](int x, int) { return x < 2 ? 10 : x == 2 ? 20 : 30; });
    ASSERT_EQ(histoequalize(img.get(), img.get()), 0);
    EXPECT_EQ(Plane(img.get()), (std::vector<uint8_t>{0, 0, 128, 255}));

    // Each 24-bit channel from its own histogram; a channel of one level stays.
    TestImage rgb(3, 1, 24);
    Fill24(rgb.get(), [](int x, int, int k) { return k == 0 ? 77 : k == 1 ? 10 * (x + 1) : 200 - 50 * x; });
    ASSERT_EQ(histoequalize(rgb.get(), rgb.get()), 0);
    EXPECT_EQ(Plane(rgb.get(), 0), (std::vector<uint8_t>{77, 77, 77}));
    EXPECT_EQ(Plane(rgb.get(), 1), (std::vector<uint8_t>{0, 128, 255}));
    EXPECT_EQ(Plane(rgb.get(), 2), (std::vector<uint8_t>{255, 128, 0}));
}

TEST(ImgopsPoint, EqualizeCountsOnlyTheArea) {
    TestImage img(4, 2, 8);
    FillGray(img.get(), [](int x, int y) { return y == 0 ? 100 + x : 0; });
    setimagearea(img.get(), 0, 0, 3, 0);
    ASSERT_EQ(histoequalize(img.get(), img.get()), 0);
    EXPECT_EQ(Plane(img.get()), (std::vector<uint8_t>{0, 85, 170, 255, 0, 0, 0, 0}));
}

TEST(ImgopsPoint, HistobrightenStretchesBetweenTheOnePercentTails) {
    // 100 pixels: one at 0, 98 at 51..148, one at 255: lo = 51, hi = 148.
    TestImage img(10, 10, 8);
    FillGray(img.get(), [](int x, int y) {
        int i = y * 10 + x;
        return i == 0 ? 0 : i == 99 ? 255 : 50 + i;
    });
    TestImage before;
    CopyInto(img.get(), &before);
    ASSERT_EQ(histobrighten(img.get(), img.get()), 0);
    EXPECT_EQ(Plane(img.get()), Expect(before.get(), 0, 0, 0, 9, 9, [&](int x, int y) {
                  int v = Px(before.get(), x, y);
                  return v <= 51 ? 0 : v >= 148 ? 255 : Round((v - 51) * 255.0 / 97);
              }));
}

TEST(ImgopsPoint, UsetableAndAverageLevel) {
    unsigned char r[256], g[256], b[256];
    for (int v = 0; v < 256; ++v) r[v] = (unsigned char)(255 - v), g[v] = (unsigned char)(v / 2), b[v] = 9;
    TestImage rgb(2, 2, 24);
    Fill24(rgb.get(), [](int x, int y, int k) { return 10 * (x + 2 * y) + k; });
    ASSERT_EQ(usetable(r, g, b, rgb.get(), rgb.get()), 0);
    EXPECT_EQ(Plane(rgb.get(), 0), (std::vector<uint8_t>{9, 9, 9, 9}));
    EXPECT_EQ(Plane(rgb.get(), 1), (std::vector<uint8_t>{0, 5, 10, 15}));
    EXPECT_EQ(Plane(rgb.get(), 2), (std::vector<uint8_t>{253, 243, 233, 223}));
    TestImage gray(2, 1, 8);
    FillGray(gray.get(), [](int x, int) { return x; });
    ASSERT_EQ(usetable(r, g, b, gray.get(), gray.get()), 0);
    EXPECT_EQ(Plane(gray.get()), (std::vector<uint8_t>{255, 254}));

    int rr = -1, gg = -1, bb = -1;
    TestImage g8(3, 1, 8);
    FillGray(g8.get(), [](int x, int) { return x == 0 ? 1 : 2; });  // mean 5 / 3 -> 2
    ASSERT_EQ(calcavglevel(g8.get(), &rr, &gg, &bb), 0);
    EXPECT_EQ(rr, 2);
    EXPECT_EQ(gg, 2);
    EXPECT_EQ(bb, 2);
    ASSERT_EQ(calcavglevel(rgb.get(), &rr, &gg, &bb), 0);
    EXPECT_EQ(bb, 9);
    EXPECT_EQ(gg, 8);   // (0 + 5 + 10 + 15) / 4 = 7.5 -> 8
    EXPECT_EQ(rr, 238);
}

TEST(ImgopsPoint, BadParametersAndDepthsChangeNothing) {
    unsigned char t[256] = {0};
    std::vector<RefusedCase> cases = {
        {"divide0", [](imgdes*, imgdes* d) { return divide(0, d, d); }, 8, 8, BAD_RANGE, -1},
        {"multiply-1", [](imgdes*, imgdes* d) { return multiply(-1, d, d); }, 8, 8, BAD_RANGE, -1},
        {"expand min>max", [](imgdes*, imgdes* d) { return expandcontrast(200, 100, d, d); }, 8, 8, BAD_RANGE, -1},
        {"exchange min>max", [](imgdes*, imgdes* d) { return exchangelevel(60, 50, 1, d, d); }, 24, 24, BAD_RANGE,
         -1},
        {"gamma<0", [](imgdes*, imgdes* d) { return gammabrighten(-1.0, d, d); }, 8, 8, BAD_RANGE, -1},
        {"gamma nan", [](imgdes*, imgdes* d) { return gammabrighten(std::nan(""), d, d); }, 8, 8, BAD_RANGE, -1},
        {"usetable null", [](imgdes*, imgdes* d) { return usetable(nullptr, nullptr, nullptr, d, d); }, 8, 8, BAD_DATA,
         -1},
        {"equalize 1-bit", [](imgdes*, imgdes* d) { return histoequalize(d, d); }, 1, 1, BAD_BPP, -1},
        {"histobrighten 4-bit", [](imgdes*, imgdes* d) { return histobrighten(d, d); }, 4, 4, BAD_BPP, -1},
        {"usetable 1-bit", [&t](imgdes*, imgdes* d) { return usetable(t, t, t, d, d); }, 1, 1, BAD_BPP, -1},
        {"avg 1-bit", [](imgdes*, imgdes* d) { int a, b, c; return calcavglevel(d, &a, &b, &c); }, 1, 1, BAD_BPP,
         -1},
        {"avg null", [](imgdes*, imgdes* d) { return calcavglevel(d, nullptr, nullptr, nullptr); }, 8, 8, BAD_DATA,
         -1},
    };
    for (const RefusedCase& c : cases) ExpectRefused(c);
    for (const LutCase& c : LutCases())
        for (int bpp : {1, 4}) ExpectRefused({c.name, [&c](imgdes*, imgdes* d) { return c.op(d, d); }, bpp, bpp, BAD_BPP, -1});
    TestImage a(4, 4, 8), b(4, 4, 24);
    EXPECT_EQ(changebright(1, a.get(), b.get()), BAD_BPP);  // depths differ
}
