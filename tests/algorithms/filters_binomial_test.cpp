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
