// Neighbourhood operations against a straightforward window oracle (at every
// vector width, on one thread and on all cores, in place, into another image
// and onto an overlapping area), the area contract (nothing outside the area
// is read or written), colour palette images, and the bad-input answers.
#include <algorithm>

#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/platform/imgops_fixtures.h"

using namespace kvtest;

namespace {

// Sample (x, y) of one channel with the area's border repeated outside it.
int At(const imgdes* img, int k, int x, int y) {
    x = std::clamp(x, (int)img->stx, (int)img->endx);
    y = std::clamp(y, (int)img->sty, (int)img->endy);
    return Px(img, x, y, k);
}

int DivRound(long n, long d) {
    if (d < 0) n = -n, d = -d;
    return (int)(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}

int Clamp(long v) { return v < 0 ? 0 : v > 255 ? 255 : (int)v; }

// The nine samples of the window at (x, y), top row first.
std::vector<int> Window(const imgdes* img, int k, int x, int y) {
    std::vector<int> v;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) v.push_back(At(img, k, x + dx, y + dy));
    return v;
}

struct FilterCase {
    const char* name;
    std::function<int(imgdes*, imgdes*)> op;
    std::function<int(const std::vector<int>&)> f;  // new level from the window
};

std::function<int(const std::vector<int>&)> Kernel(std::vector<int> k, int div) {
    return [k, div](const std::vector<int>& v) {
        long s = 0;
        for (int i = 0; i < 9; ++i) s += (long)k[i] * v[i];
        return Clamp(DivRound(s, div));
    };
}

std::function<int(const std::vector<int>&)> Morph(int amount, bool up) {
    return [amount, up](const std::vector<int>& v) {
        int e = up ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end());
        return Clamp(v[4] + (long)(e - v[4]) * amount / 255);
    };
}

const signed char kCustom[10] = {1, 2, 1, 0, 0, 0, -1, -2, -1, -3};
// Every half rounded (sums 8 mod 16); sums beyond 16 bits; divisor -128.
const signed char kBinomial[10] = {1, 2, 1, 2, 4, 2, 1, 2, 1, 16};
const signed char kWide[10] = {127, 127, 127, 127, 127, 127, 127, 127, -128, 100};
const signed char kDiv128[10] = {-1, 0, -1, 0, 127, 0, -1, 0, -1, -128};

std::vector<FilterCase> FilterCases() {
    return {
        {"sharpengentle", sharpengentle, Kernel({-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8)},
        {"sharpen", sharpen, Kernel({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1)},
        {"outline", outline, Kernel({-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1)},
        {"blur", blur, Kernel({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9)},
        {"matrixconv", [](imgdes* s, imgdes* d) { return matrixconv(kCustom, s, d); },
         Kernel({1, 2, 1, 0, 0, 0, -1, -2, -1}, -3)},
        {"matrixconv binomial", [](imgdes* s, imgdes* d) { return matrixconv(kBinomial, s, d); },
         Kernel({1, 2, 1, 2, 4, 2, 1, 2, 1}, 16)},
        {"matrixconv wide", [](imgdes* s, imgdes* d) { return matrixconv(kWide, s, d); },
         Kernel({127, 127, 127, 127, 127, 127, 127, 127, -128}, 100)},
        {"matrixconv div -128", [](imgdes* s, imgdes* d) { return matrixconv(kDiv128, s, d); },
         Kernel({-1, 0, -1, 0, 127, 0, -1, 0, -1}, -128)},
        {"removenoise", removenoise,
         [](std::vector<int> v) {
             std::sort(v.begin(), v.end());
             return v[4];
         }},
        {"erode165", [](imgdes* s, imgdes* d) { return erode(165, s, d); }, Morph(165, true)},
        {"erode-100", [](imgdes* s, imgdes* d) { return erode(-100, s, d); }, Morph(-100, true)},
        {"dilate165", [](imgdes* s, imgdes* d) { return dilate(165, s, d); }, Morph(165, false)},
        {"dilate-255", [](imgdes* s, imgdes* d) { return dilate(-255, s, d); }, Morph(-255, false)},
        {"erode255", [](imgdes* s, imgdes* d) { return erode(255, s, d); }, Morph(255, true)},
        {"erode400", [](imgdes* s, imgdes* d) { return erode(400, s, d); }, Morph(400, true)},
    };
}

// Every channel of `img` after the filter, given its state `before` (whose
// area is the filtered one), against the oracle.
void ExpectFiltered(const imgdes* before, const imgdes* img, const FilterCase& c, int channels) {
    for (int k = 0; k < channels; ++k)
        EXPECT_EQ(Plane(img, k), Expect(before, k, before->stx, before->sty, before->endx, before->endy,
                                        [&](int x, int y) { return c.f(Window(before, k, x, y)); }))
            << "channel " << k;
}

}  // namespace

TEST(ImgopsFilter, GrayAndRgbFollowTheWindowDefinitionInsideTheArea) {
    for (const FilterCase& c : FilterCases()) {
        for (int bpp : {8, 24}) {
            SCOPED_TRACE(std::string(c.name) + (bpp == 8 ? " gray" : " rgb"));
            TestImage img(11, 9, bpp);
            FillRandom(img.get(), 21);
            setimagearea(img.get(), 2, 1, 8, 6);
            TestImage before;
            CopyInto(img.get(), &before);
            ASSERT_EQ(c.op(img.get(), img.get()), 0);
            ExpectFiltered(before.get(), img.get(), c, bpp == 8 ? 1 : 3);
        }
    }
}

// Areas of many bands of rows, with one thread and with all cores.
TEST(ImgopsFilter, BandsAndThreadsFollowTheWindowDefinition) {
    for (const FilterCase& c : FilterCases()) {
        for (int threads : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            par::set_threads(threads);
            TestImage img(40, 90, 24);
            FillRandom(img.get(), 5);
            setimagearea(img.get(), 3, 2, 36, 85);
            TestImage before;
            CopyInto(img.get(), &before);
            ASSERT_EQ(c.op(img.get(), img.get()), 0);
            ExpectFiltered(before.get(), img.get(), c, 3);
        }
    }
    par::set_threads(0);
}

// Every vector width, one thread, three threads (bands even on a small
// machine) and all cores, on random and photo-like images whose area rows
// hold whole vectors and a remainder: the same bytes as the oracle.
TEST(ImgopsFilter, EveryVectorLevelAndThreadCountGivesTheWindowDefinition) {
    for (const FilterCase& c : FilterCases())
        for (int bpp : {8, 24})
            for (int photo : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + (bpp == 8 ? " gray" : " rgb") + (photo ? " photo" : " random"));
                TestImage before(83, 37, bpp);
                if (photo)
                    FillPhotoLike(before.get(), 3);
                else
                    FillRandom(before.get(), 9);
                setimagearea(before.get(), 5, 3, 77, 33);
                std::vector<std::vector<uint8_t>> want;
                for (int k = 0; k < bpp / 8; ++k)
                    want.push_back(Expect(before.get(), k, 5, 3, 77, 33,
                                          [&](int x, int y) { return c.f(Window(before.get(), k, x, y)); }));
                for (int level = 0; level <= simd::max_level(); ++level)
                    for (int threads : {1, 3, 0}) {
                        SCOPED_TRACE("level " + std::to_string(level) + " threads " + std::to_string(threads));
                        simd::set_level(level);
                        par::set_threads(threads);
                        TestImage img;
                        CopyInto(before.get(), &img);
                        ASSERT_EQ(c.op(img.get(), img.get()), 0);
                        for (int k = 0; k < bpp / 8; ++k) ASSERT_EQ(Plane(img.get(), k), want[(size_t)k]) << "channel " << k;
                    }
            }
    simd::set_level(simd::max_level());
    par::set_threads(0);
}

// Rows of thousands of bytes, worked in pieces: a last piece of one pixel
// (24-bit, 3075 bytes) and of a few bytes (gray, 3100), at every width.
TEST(ImgopsFilter, LongRowsGiveTheWindowDefinition) {
    const struct {
        int bpp, width;
    } rows[] = {{24, 1025}, {8, 3100}};
    for (const FilterCase& c : FilterCases())
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(c.name) + " bpp " + std::to_string(row.bpp));
            TestImage before(row.width + 2, 6, row.bpp);
            FillPhotoLike(before.get(), 8);
            setimagearea(before.get(), 1, 1, row.width, 4);
            std::vector<std::vector<uint8_t>> want;
            for (int k = 0; k < row.bpp / 8; ++k)
                want.push_back(Expect(before.get(), k, 1, 1, row.width, 4,
                                      [&](int x, int y) { return c.f(Window(before.get(), k, x, y)); }));
            for (int level = 0; level <= simd::max_level(); ++level) {
                simd::set_level(level);
                TestImage img;
                CopyInto(before.get(), &img);
                ASSERT_EQ(c.op(img.get(), img.get()), 0);
                for (int k = 0; k < row.bpp / 8; ++k) ASSERT_EQ(Plane(img.get(), k), want[(size_t)k]) << level << " " << k;
            }
        }
    simd::set_level(simd::max_level());
}

// The source read whole before the destination changes: into another image,
// and onto an area of the same image that overlaps the source's.
TEST(ImgopsFilter, IntoAnotherImageAndOntoAnOverlappingAreaReadTheSourceAsItWas) {
    for (const FilterCase& c : FilterCases()) {
        SCOPED_TRACE(c.name);
        TestImage src(70, 30, 24);
        FillPhotoLike(src.get(), 5);
        setimagearea(src.get(), 4, 2, 60, 25);
        TestImage before;
        CopyInto(src.get(), &before);
        auto oracle = [&](int k, int dx, int dy) {
            return [&, k, dx, dy](int x, int y) { return c.f(Window(before.get(), k, x - dx, y - dy)); };
        };
        // Another image, its area 3 right and 2 down.
        TestImage des(70, 30, 24);
        FillRandom(des.get(), 6);
        setimagearea(des.get(), 7, 4, 63, 27);
        TestImage des_before;
        CopyInto(des.get(), &des_before);
        ASSERT_EQ(c.op(src.get(), des.get()), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Plane(des.get(), k), Expect(des_before.get(), k, 7, 4, 63, 27, oracle(k, 3, 2))) << k;
            EXPECT_EQ(Plane(src.get(), k), Plane(before.get(), k)) << k;
        }
        // The same image, the destination area 2 left and 1 up.
        imgdes shifted = *src.get();
        setimagearea(&shifted, 2, 1, 58, 24);
        ASSERT_EQ(c.op(src.get(), &shifted), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Plane(src.get(), k), Expect(before.get(), k, 2, 1, 58, 24, oracle(k, -2, -1))) << k;
    }
}

TEST(ImgopsFilter, PixelsJustOutsideTheAreaAreNeverRead) {
    // Same area contents, different surroundings: the same result inside.
    for (const FilterCase& c : FilterCases()) {
        SCOPED_TRACE(c.name);
        TestImage a(8, 8, 8), b(8, 8, 8);
        FillGray(a.get(), [](int x, int y) { return (x * 37 + y * 11) & 255; });
        FillGray(b.get(), [](int x, int y) {
            bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            return inside ? (x * 37 + y * 11) & 255 : 255;
        });
        setimagearea(a.get(), 2, 2, 5, 5);
        setimagearea(b.get(), 2, 2, 5, 5);
        ASSERT_EQ(c.op(a.get(), a.get()), 0);
        ASSERT_EQ(c.op(b.get(), b.get()), 0);
        EXPECT_EQ(PlaneRect(a.get(), 0, 2, 2, 5, 5), PlaneRect(b.get(), 0, 2, 2, 5, 5));
    }
}

TEST(ImgopsFilter, OneLineAndOnePixelAreas) {
    TestImage img(5, 5, 8);
    FillRandom(img.get(), 4);
    Snapshot before(img.get());
    setimagearea(img.get(), 2, 2, 2, 2);
    // A one-pixel window is that pixel nine times: blur keeps it.
    ASSERT_EQ(blur(img.get(), img.get()), 0);
    EXPECT_TRUE(Snapshot(img.get()) == before);
    // One row: the rows above and below are the row itself.
    TestImage row(6, 1, 8);
    FillGray(row.get(), [](int x, int) { return x * 40; });
    ASSERT_EQ(blur(row.get(), row.get()), 0);
    EXPECT_EQ(Plane(row.get()), (std::vector<uint8_t>{13, 40, 80, 120, 160, 187}));
}

TEST(ImgopsFilter, ColourPaletteImageIsFilteredOnColoursAndStoredAsNearestEntries) {
    // Palette: 0 black, 1 white, 2 mid gray, the rest far-away pure red.
    TestImage img(3, 3, 8);
    MakeColourPalette(img.get(), [](int i) {
        return i == 0 ? RGBQUAD{0, 0, 0, 0} : i == 1 ? RGBQUAD{255, 255, 255, 0}
                                           : i == 2 ? RGBQUAD{128, 128, 128, 0}
                                                    : RGBQUAD{0, 0, 255, 0};
    });
    FillGray(img.get(), [](int x, int y) { return (x + y) % 2; });  // checkerboard black / white
    ASSERT_EQ(blur(img.get(), img.get()), 0);
    // Every window mean lies between 85 and 170: nearest entry mid gray.
    EXPECT_EQ(Plane(img.get()), std::vector<uint8_t>(9, 2));
    EXPECT_EQ(img.d.imgtype, 0);
}

TEST(ImgopsFilter, OneBitErosionAndDilatationWorkOnLevels0And255) {
    TestImage img(8, 3, 1);
    setimagearea(img.get(), 0, 0, 7, 2);
    SetBit(img.get(), 4, 1, 1);
    ASSERT_EQ(erode(255, img.get(), img.get()), 0);  // white grows to the 3 x 3 block
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Bit(img.get(), x, y), x >= 3 && x <= 5) << x << "," << y;
    // The block shrinks to its middle column (the area's rows repeat above
    // and below it, so no row loses its white).
    ASSERT_EQ(dilate(255, img.get(), img.get()), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Bit(img.get(), x, y), x == 4) << x << "," << y;
}

// Levels converted from bits and from palette colours go through the same
// row kernels: every vector width gives the bytes of the scalar one.
TEST(ImgopsFilter, OneBitAndPaletteImagesGiveTheScalarResultAtEveryWidth) {
    const std::vector<std::pair<int, FilterCase>> cases = {
        {1, {"erode 1-bit", [](imgdes* s, imgdes* d) { return erode(200, s, d); }, nullptr}},
        {1, {"dilate 1-bit", [](imgdes* s, imgdes* d) { return dilate(255, s, d); }, nullptr}},
        {8, {"sharpen palette", sharpen, nullptr}},
        {8, {"removenoise palette", removenoise, nullptr}},
        {8, {"dilate palette", [](imgdes* s, imgdes* d) { return dilate(90, s, d); }, nullptr}},
    };
    for (const auto& [bpp, c] : cases) {
        SCOPED_TRACE(c.name);
        TestImage before(75, 9, bpp);
        FillRandom(before.get(), 12);
        if (bpp == 8) MakeColourPalette(before.get(), [](int i) { return RGBQUAD{(BYTE)(i * 7), (BYTE)(255 - i), (BYTE)(i * i), 0}; });
        setimagearea(before.get(), 1, 1, 73, 7);
        std::vector<uint8_t> scalar;
        for (int level = 0; level <= simd::max_level(); ++level) {
            simd::set_level(level);
            TestImage img;
            CopyInto(before.get(), &img);
            if (bpp == 8) MakeColourPalette(img.get(), [&](int i) { return before.d.palette[i]; });
            ASSERT_EQ(c.op(img.get(), img.get()), 0);
            if (level == 0)
                scalar = AllPixels(img.get());
            else
                EXPECT_EQ(AllPixels(img.get()), scalar) << "level " << level;
        }
        EXPECT_NE(scalar, AllPixels(before.get()));
    }
    simd::set_level(simd::max_level());
}

TEST(ImgopsFilter, PixellizeSetsEachBlockToItsMean) {
    auto fill = [](imgdes* d) { FillGray(d, [](int x, int y) { return 10 * x + y; }); };
    TestImage img(5, 3, 8);
    fill(img.get());
    ASSERT_EQ(pixellize(2, img.get(), img.get()), 0);
    // Blocks 2 x 2 from the top-left, then 1-wide and 1-high remainders;
    // means rounded (5.5 -> 6, 40.5 -> 41).
    EXPECT_EQ(Plane(img.get()), (std::vector<uint8_t>{6, 6, 26, 26, 41,  //
                                                      6, 6, 26, 26, 41,  //
                                                      7, 7, 27, 27, 42}));
    for (int f : {0, 1}) {
        fill(img.get());
        Snapshot before(img.get());
        ASSERT_EQ(pixellize(f, img.get(), img.get()), 0);
        EXPECT_TRUE(Snapshot(img.get()) == before) << f;
    }
}

TEST(ImgopsFilter, BadInputAndFailedMemoryChangeNothing) {
    const signed char zero_div[10] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    std::vector<RefusedCase> cases = {
        {"divisor 0", [&](imgdes*, imgdes* d) { return matrixconv(zero_div, d, d); }, 8, 8, BAD_DATA, -1},
        {"null kernel", [](imgdes*, imgdes* d) { return matrixconv(nullptr, d, d); }, 24, 24, BAD_DATA, -1},
        {"pixellize -1", [](imgdes*, imgdes* d) { return pixellize(-1, d, d); }, 8, 8, BAD_RANGE, -1},
        {"pixellize 1-bit", [](imgdes*, imgdes* d) { return pixellize(4, d, d); }, 1, 1, BAD_BPP, -1},
        {"pixellize 4-bit", [](imgdes*, imgdes* d) { return pixellize(4, d, d); }, 4, 4, BAD_BPP, -1},
        {"outline no memory", [](imgdes*, imgdes* d) { return outline(d, d); }, 24, 24, BAD_MEM, 0},
        {"dilate window memory fails", [](imgdes*, imgdes* d) { return dilate(50, d, d); }, 8, 8, BAD_MEM, 1},
    };
    for (const RefusedCase& c : cases) ExpectRefused(c);
    // 4-bit for all, 1-bit for all but erosion and dilatation.
    for (const FilterCase& c : FilterCases())
        for (int bpp : {1, 4}) {
            if (bpp == 1 && (std::string(c.name).rfind("erode", 0) == 0 || std::string(c.name).rfind("dilate", 0) == 0))
                continue;
            ExpectRefused({c.name, [&c](imgdes*, imgdes* d) { return c.op(d, d); }, bpp, bpp, BAD_BPP, -1});
        }
}
