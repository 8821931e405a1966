// The median and centred weighted median filters.
#include <gtest/gtest.h>

#include <random>

#include "algorithms/filters/median.h"
#include "tests/algorithms/filters_oracles.h"
#include "tests/support/test_images.h"

using kvtest::Plane;
using kvtest::TestImage;

namespace {

// Runs the filter on a whole 8-bit image made of `plane` and returns the plane.
std::vector<uint8_t> Median(const std::vector<uint8_t>& plane, int x, int y, int w, int h, int weight) {
    TestImage img(x, y, 8);
    kvtest::FillGray(img.get(), [&](int c, int r) { return plane[(size_t)r * x + c]; });
    EXPECT_EQ(median(w, h, weight, img.get(), img.get()), 0);
    return Plane(img.get());
}

}  // namespace

TEST(Median, TrackedSelectionMatchesTheHistogramWalk) {
    struct Case {
        int w, h, weight, x, y;
    } cases[] = {{3, 3, 0, 3, 3},   {3, 3, 0, 17, 11}, {5, 3, 0, 9, 20},  {3, 7, 0, 20, 7},  {7, 7, 3, 30, 25},
                 {3, 3, 3, 12, 12}, {9, 5, 101, 16, 9}, {31, 31, 0, 40, 35}, {5, 5, 2, 5, 5}, {3, 5, 1, 6, 7}};
    for (const Case& c : cases) {
        TestImage img(c.x, c.y, 8);
        kvtest::FillPhotoLike(img.get(), (uint32_t)(c.w + 7 * c.x));
        std::vector<uint8_t> want = Plane(img.get());
        int cwm = c.weight ? c.weight - 1 : 0;
        oracle::median(c.w, c.h, cwm, want, c.x, c.y);
        ASSERT_EQ(median(c.w, c.h, c.weight, img.get(), img.get()), 0);
        EXPECT_EQ(Plane(img.get()), want) << c.w << "x" << c.h << " weight " << c.weight << " on " << c.x << "x" << c.y;
    }
}
