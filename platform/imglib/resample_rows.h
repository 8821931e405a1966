// Row kernels of resizeex (ops_geometry.cpp) for the cases a large image
// meets most: both axes halved, columns doubled, rows grown between two
// input rows. Each computes exactly what the general taps compute for that
// case, at the vector width of simd::level() (the same bits at every width).
// Rows hold c = 1 or 3 channels per pixel; sources and outputs never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imgops {

// Pixel i of `out` (n pixels) is (a + b + c + d + 2) >> 2, channel by
// channel, over pixels 2i and 2i + 1 of r0 and of r1 (2n pixels each).
void halve_row(const uint8_t* r0, const uint8_t* r1, uint8_t* out, unsigned n, int c);

// The column pass of a doubling in 8.8 fixed point: the n pixels of s become
// 2n samples per channel, output pixel 2m being 64 (s[m - 1] + 3 s[m]) and
// 2m + 1 being 64 (3 s[m] + s[m + 1]), where a neighbour beyond either end
// is the end pixel itself.
void double_columns(const uint8_t* s, uint16_t* out, unsigned n, int c);

// The row pass between two rows of 8.8 samples with weights w0 + w1 = 256:
// out[j] = (((w0 a[j] + w1 b[j] + 128) >> 8) + 128) >> 8 for n samples.
void blend_rows256(const uint16_t* a, const uint16_t* b, unsigned w0, unsigned w1, uint8_t* out, size_t n);

}  // namespace imgops
