// The column steps of the engine's vertical walk, over columns c0 .. c1 - 1
// of one row: the accumulators taking in (or giving back) a row of sums, and
// the pixel rules that read them. Each is the same arithmetic at every
// vector width: single-precision accumulators, each step the double sum
// rounded; quotients in double, stored as float; tests against 1e-6 in
// double (a float is at least 1e-6 exactly when it is at least the smallest
// float above 1e-6, which the vector forms compare with).
#pragma once

namespace borbor_columns {

// acc[i] = (float)((double)acc[i] + (double)w[i]) (or - when `subtract`).
void accumulate(float* acc, const float* w, int c0, int c1, bool subtract);

// The local mean E: ax / ay limited to 0..255 (NaN and negative to 0) and
// truncated where ay >= 1e-6, else the pixel's own I.
void mean_out(const float* ax, const float* ay, const unsigned char* I, unsigned char* E, int c0, int c1);

// Threshold and stages rules from the side sums (dark 1, bright 2); see
// borbor_sides.cpp.
void threshold_out(const unsigned char* I, const float* an1, const float* ad1, const float* an2, const float* ad2,
                   unsigned char* out, int c0, int c1);
void stages_out(const unsigned char* I, const unsigned char* E, const float* an1, const float* ad1,
                const float* an2, const float* ad2, unsigned char* out, int c0, int c1);

// The walk's usual step in one pass over columns 0 .. n - 1: the leaving
// row's sums taken out of each accumulator, the entering row's put in, then
// the rule of the output row, with the arithmetic of the steps one by one.
// Mean: accumulators ax, ay and sums (n1, d1); I, E the output row's.
void mean_slide(float* ax, float* ay, const float* const* leaving, const float* const* entering,
                const unsigned char* I, unsigned char* E, int n);
// Side means: accumulators and sums in the order n1, n2, d1, d2 (dark n,
// bright n, dark d, bright d); the threshold rule, else the stages rule.
void side_slide(float* const* acc, const float* const* leaving, const float* const* entering, const unsigned char* I,
                const unsigned char* E, unsigned char* out, int n, bool threshold);

}  // namespace borbor_columns
