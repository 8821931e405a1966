// The binomial filter.
#include <gtest/gtest.h>

#include "algorithms/filters/binomial.h"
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
