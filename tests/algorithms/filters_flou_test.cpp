// The local mean and the averaging filter.
#include <gtest/gtest.h>

#include <random>

#include "algorithms/filters/flou.h"
#include "tests/algorithms/filters_oracles.h"

namespace {

std::vector<uint8_t> RandomPlane(int x, int y, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> v((size_t)x * y);
    for (auto& b : v) b = (uint8_t)d(g);
    return v;
}

}  // namespace

TEST(Flou, RunningSumsMatchTheLineByLineMean) {
    struct Case {
        int w, x, y;
    } cases[] = {{1, 5, 4}, {3, 3, 3}, {3, 17, 9}, {5, 5, 12}, {7, 31, 7}, {4, 9, 8},
                 {6, 6, 6}, {31, 40, 33}, {45, 50, 45}, {101, 101, 120}, {2, 7, 3}};
    for (const Case& c : cases) {
        auto want = RandomPlane(c.x, c.y, (uint32_t)(c.w * 1000 + c.x));
        auto got = want;
        oracle::flou(c.w, want, c.x, c.y);
        ASSERT_EQ(flou(c.w, got.data(), c.x, c.y), got.data());
        EXPECT_EQ(got, want) << "width " << c.w << " on " << c.x << "x" << c.y;
    }
}
