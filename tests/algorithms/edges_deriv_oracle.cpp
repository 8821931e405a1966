// Position-by-position derivative operators (see edges_deriv_oracle.h).
#include "tests/algorithms/edges_deriv_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace oracle {

namespace {

struct Plane {
    const std::vector<uint8_t>& v;
    int dx;
    int at(int j, int i) const { return v[(size_t)j * dx + i]; }
};

// Weighted sum of the taps t - 1, t, t + 1 of a line of n taps: weights
// 1, 2, 1 when both neighbours exist, 1, 1 for t and its only neighbour.
template <typename At>
int clipped_121(int t, int n, At at) {
    if (t > 0 && t < n - 1) return at(t - 1) + 2 * at(t) + at(t + 1);
    if (t == 0) return at(0) + at(1);
    return at(n - 2) + at(n - 1);
}

// Mean of the block rows r0..r1 x columns c0..c1 clipped to the plane,
// divided by the number of pixels that exist, truncated.
int block_mean(const Plane& p, int dy, int r0, int r1, int c0, int c1) {
    int sum = 0, count = 0;
    for (int j = r0; j <= r1; ++j)
        for (int i = c0; i <= c1; ++i)
            if (j >= 0 && j < dy && i >= 0 && i < p.dx) {
                sum += p.at(j, i);
                ++count;
            }
    return sum / count;
}

}  // namespace

std::vector<uint8_t> sobel(const std::vector<uint8_t>& in, int dx, int dy) {
    Plane p{in, dx};
    std::vector<uint8_t> out(in.size());
    for (int j = 0; j < dy; ++j)
        for (int i = 0; i < dx; ++i) {
            const int upper = j == 0 ? j : j - 1, lower = j == dy - 1 ? j : j + 1;
            const int left = i == 0 ? i : i - 1, right = i == dx - 1 ? i : i + 1;
            const int V = clipped_121(i, dx, [&](int c) { return p.at(upper, c); }) -
                          clipped_121(i, dx, [&](int c) { return p.at(lower, c); });
            const int H = clipped_121(j, dy, [&](int r) { return p.at(r, left); }) -
                          clipped_121(j, dy, [&](int r) { return p.at(r, right); });
            const int vv = V * V, hh = H * H;
            const double m = std::sqrt((double)vv + (double)hh);
            const int t = (int)m;
            out[(size_t)j * dx + i] = (uint8_t)(t > 255 ? 255 : t);
        }
    return out;
}

std::vector<uint8_t> rosenfeld(const std::vector<uint8_t>& in, int dx, int dy) {
    Plane p{in, dx};
    std::vector<uint8_t> out(in.size());
    for (int j = 0; j <= dy - 2; ++j) {
        for (int i = 0; i <= dx - 2; ++i) {
            const int a = block_mean(p, dy, j, j + 1, i - 1, i);
            const int b = block_mean(p, dy, j, j + 1, i + 1, i + 2);
            const int c = block_mean(p, dy, j - 1, j, i, i + 1);
            const int d = block_mean(p, dy, j + 1, j + 2, i, i + 1);
            const int o = std::max(std::abs(a - b), std::abs(c - d));
            out[(size_t)j * dx + i] = (uint8_t)o;
            if (i == dx - 2) out[(size_t)j * dx + dx - 1] = (uint8_t)o;
        }
    }
    for (int i = 0; i < dx; ++i) out[(size_t)(dy - 1) * dx + i] = out[(size_t)(dy - 2) * dx + i];
    return out;
}

namespace {

// The 2 x 2 operators: value of block (j, i) from the input, last column and
// last row repeating the ones before.
template <typename F>
std::vector<uint8_t> two_by_two(const std::vector<uint8_t>& in, int dx, int dy, F f) {
    Plane p{in, dx};
    std::vector<uint8_t> out(in.size());
    for (int j = 0; j <= dy - 2; ++j) {
        for (int i = 0; i <= dx - 2; ++i)
            out[(size_t)j * dx + i] = (uint8_t)f(p.at(j, i), p.at(j, i + 1), p.at(j + 1, i), p.at(j + 1, i + 1));
        out[(size_t)j * dx + dx - 1] = out[(size_t)j * dx + dx - 2];
    }
    for (int i = 0; i < dx; ++i) out[(size_t)(dy - 1) * dx + i] = out[(size_t)(dy - 2) * dx + i];
    return out;
}

}  // namespace

std::vector<uint8_t> robert(const std::vector<uint8_t>& in, int dx, int dy) {
    return two_by_two(in, dx, dy, [](int l1, int l2, int l3, int l4) {
        return std::max(std::abs(l1 - l4), std::abs(l2 - l3));
    });
}

std::vector<uint8_t> gradient_step(const std::vector<uint8_t>& in, int dx, int dy) {
    return two_by_two(in, dx, dy, [](int l1, int, int l3, int) {
        const int v = l1 - l3 + 127;
        return v < 0 ? 0 : v > 255 ? 255 : v;
    });
}

}  // namespace oracle
