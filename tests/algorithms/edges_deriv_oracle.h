// The derivative operators written position by position, as they are
// described: each output value from its own clipped neighbourhood of the
// input, with no row sums shared between positions. The operators of the
// program must give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace oracle {

std::vector<uint8_t> sobel(const std::vector<uint8_t>& in, int dx, int dy);
std::vector<uint8_t> rosenfeld(const std::vector<uint8_t>& in, int dx, int dy);
std::vector<uint8_t> robert(const std::vector<uint8_t>& in, int dx, int dy);
std::vector<uint8_t> gradient_step(const std::vector<uint8_t>& in, int dx, int dy);

}  // namespace oracle
