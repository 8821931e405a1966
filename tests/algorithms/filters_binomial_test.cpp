// The binomial filter.
#include <gtest/gtest.h>

#include <string>

#include "algorithms/filters/binomial.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/filters_oracles.h"
#include "tests/support/test_images.h"

using kvtest::Plane;
using kvtest::TestImage;

TEST(Binomial, ExactSumsMatchSinglePrecisionWhereItsSumsAreExact) {
    for (int w = 3; w <= 17; w += 2) {
        for (int bpp : {8, 24}) {
            TestImage img(41, 37, bpp);
            kvtest::FillPhotoLike(img.get(), (uint32_t)w);
            std::vector<std::vector<uint8_t>> want;
            for (int k = 0; k < bpp / 8; ++k) {
                want.push_back(Plane(img.get(), k));
                oracle::flou_binomial(w, want.back(), 41, 37);
            }
            ASSERT_EQ(binomial(w, img.get(), img.get()), 0);
            for (int k = 0; k < bpp / 8; ++k) EXPECT_EQ(Plane(img.get(), k), want[k]) << "width " << w << " channel " << k;
        }
    }
}

TEST(Binomial, LineWeightsAndClippedWindows) {
    const pascal_t w3[] = {1, 2, 1}, w5[] = {1, 4, 6, 4, 1};
    struct Case {
        int w;
        const pascal_t* weights;
        std::vector<uint8_t> in, want;
    } cases[] = {
        // (0*2 + 0*1) / 3, (0 + 0 + 4) / 4, (0*1 + 4*2) / 3 = 2.67 truncated.
        {3, w3, {0, 0, 4}, {0, 1, 2}},
        {3, w3, {0, 0, 64, 0, 0}, {0, 16, 32, 16, 0}},
        {5, w5, {0, 0, 0, 0, 160, 0, 0, 0, 0}, {0, 0, 10, 40, 60, 40, 10, 0, 0}},
        {5, w5, {160, 0, 0, 0, 0, 0}, {87, 42, 10, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.in.size());
        flou_ligne_binomial(c.w, c.in.data(), out.data(), (int)c.in.size(), c.weights);
        EXPECT_EQ(out, c.want) << "width " << c.w;
    }
}

// A uniform area stays as it is at every width. Single-precision sums lose
// this from width 19 on (133 became 132 there); the exact sums keep it.
TEST(Binomial, UniformAreaIsUnchangedAtEveryWidthUpTo101) {
    std::vector<uint8_t> single(19 * 19, 133);
    oracle::flou_binomial(19, single, 19, 19);
    EXPECT_EQ(single[9 * 19 + 9], 132) << "the single-precision arithmetic this mends";
    for (int w = 3; w <= 101; w += 2) {
        for (int level : {1, 133, 255}) {
            TestImage img(w, w + 2, 8);
            kvtest::FillGray(img.get(), [&](int, int) { return level; });
            ASSERT_EQ(binomial(w, img.get(), img.get()), 0);
            EXPECT_EQ(Plane(img.get()), std::vector<uint8_t>((size_t)w * (w + 2), (uint8_t)level))
                << "width " << w << " level " << level;
        }
    }
}

TEST(Binomial, EvenWidthIsUsedAsTheOddWidthBelow) {
    TestImage a(30, 20, 24), b(30, 20, 24);
    kvtest::FillPhotoLike(a.get(), 14);
    kvtest::FillPhotoLike(b.get(), 14);
    ASSERT_EQ(binomial(6, a.get(), a.get()), 0);
    ASSERT_EQ(binomial(5, b.get(), b.get()), 0);
    EXPECT_EQ(kvtest::AllPixels(a.get()), kvtest::AllPixels(b.get()));
}

// Every width, whatever the type its sums are held in, gives the exact
// weighted means: the line routine with the exact coefficients run over the
// rows, then over the columns.
namespace {

// Rows, then columns, each line through the straightforward exact line.
std::vector<uint8_t> ExactBinomial(int w, std::vector<uint8_t> want, int x, int y) {
    std::vector<pascal_t> row(1, 1);
    for (int i = 1; i < w; ++i) {
        std::vector<pascal_t> next(i + 1, 1);
        for (int k = 1; k < i; ++k) next[k] = row[k - 1] + row[k];
        row = next;
    }
    std::vector<uint8_t> line(std::max(x, y)), out(std::max(x, y));
    for (int r = 0; r < y; ++r) {
        flou_ligne_binomial(w, want.data() + (size_t)r * x, out.data(), x, row.data());
        std::copy(out.begin(), out.begin() + x, want.begin() + (ptrdiff_t)r * x);
    }
    for (int c = 0; c < x; ++c) {
        for (int r = 0; r < y; ++r) line[r] = want[(size_t)r * x + c];
        flou_ligne_binomial(w, line.data(), out.data(), y, row.data());
        for (int r = 0; r < y; ++r) want[(size_t)r * x + c] = out[r];
    }
    return want;
}

// Every byte of an 8-bit or 24-bit image a hash of its place.
void FillRandomBytes(imgdes* img, uint32_t seed) {
    auto at = [seed](int x, int y, int k) {
        uint32_t v = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)k * 83492791u ^ seed * 2654435761u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return (int)(v & 255);
    };
    if (img_bpp(img) == 8)
        kvtest::FillGray(img, [&](int x, int y) { return at(x, y, 0); });
    else
        kvtest::Fill24(img, at);
}

}  // namespace

TEST(Binomial, EveryWidthGivesTheExactWeightedMeans) {
    for (int w : {9, 11, 19, 25, 27, 31, 45, 47, 55, 57, 101}) {
        const int x = w + 13, y = w + 4;
        TestImage img(x, y, 8);
        kvtest::FillPhotoLike(img.get(), (uint32_t)w);
        const std::vector<uint8_t> want = ExactBinomial(w, Plane(img.get()), x, y);
        ASSERT_EQ(binomial(w, img.get(), img.get()), 0);
        EXPECT_EQ(Plane(img.get()), want) << "width " << w;
    }
}

// Areas of several row bands inside a larger image, widths at the limits of
// the limbs (16 and 17 need one and two; 121, the widest, eight), of the
// 16-bit sums (9) and of the clipped windows' types, at every vector width,
// in place and into a separate destination, with one thread and with all
// cores. Random pixels bring the sums close to their bounds.
TEST(Binomial, BandsLevelsAndThreadsGiveTheExactWeightedMeans) {
    const struct {
        int w;
        bool photo;
    } cases[] = {{3, true},  {5, true},  {11, true}, {15, true},  {17, true}, {27, true},  {31, true},
                 {47, true}, {57, true}, {121, true}, {5, false}, {9, false}, {31, false}, {121, false}};
    for (const auto& c : cases) {
        const int w = c.w;
        SCOPED_TRACE(std::to_string(w) + (c.photo ? " photo-like" : " random"));
        const int X = 300, Y = 150, l = 4, t = 3, x = 290, y = 140;
        const int bpp = w == 121 ? 8 : 24, nch = bpp / 8;
        TestImage src(X, Y, bpp);
        auto fill = [&](imgdes* img) {
            c.photo ? kvtest::FillPhotoLike(img, (uint32_t)w) : FillRandomBytes(img, (uint32_t)w);
        };
        fill(src.get());
        ASSERT_EQ(setimagearea(src.get(), l, t, l + x - 1, t + y - 1), 0);
        std::vector<std::vector<uint8_t>> want;
        for (int k = 0; k < nch; ++k)
            want.push_back(ExactBinomial(w, kvtest::PlaneRect(src.get(), k, l, t, l + x - 1, t + y - 1), x, y));
        for (int level = 0; level <= simd::max_level(); ++level) {
            simd::set_level(level);
            for (int threads : {1, 0}) {
                par::set_threads(threads);
                for (bool in_place : {false, true}) {
                    TestImage des(X, Y, bpp);
                    if (in_place) fill(des.get());
                    ASSERT_EQ(setimagearea(des.get(), l, t, l + x - 1, t + y - 1), 0);
                    ASSERT_EQ(binomial(w, in_place ? des.get() : src.get(), des.get()), 0);
                    for (int k = 0; k < nch; ++k)
                        EXPECT_EQ(kvtest::PlaneRect(des.get(), k, l, t, l + x - 1, t + y - 1), want[(size_t)k])
                            << "level " << level << " threads " << threads << (in_place ? " in place" : " apart")
                            << " channel " << k;
                }
            }
        }
        simd::set_level(simd::max_level());
        par::set_threads(0);
    }
}

// An area of more than 8 MB is written past the caches; its rows start at
// odd addresses. The result is the exact weighted mean all the same.
TEST(Binomial, LargeAreaGivesTheExactWeightedMeans) {
    const int X = 1703, Y = 1702, l = 1, t = 1, x = 1701, y = 1700;
    TestImage img(X, Y, 24);
    kvtest::FillPhotoLike(img.get(), 6);
    ASSERT_EQ(setimagearea(img.get(), l, t, l + x - 1, t + y - 1), 0);
    std::vector<std::vector<uint8_t>> want;
    for (int k = 0; k < 3; ++k)
        want.push_back(ExactBinomial(3, kvtest::PlaneRect(img.get(), k, l, t, l + x - 1, t + y - 1), x, y));
    ASSERT_EQ(binomial(3, img.get(), img.get()), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kvtest::PlaneRect(img.get(), k, l, t, l + x - 1, t + y - 1), want[(size_t)k]) << k;
}
