// The vector width the fast paths may use, chosen once from the processor.
//
// Contract: level() is SIMD_SCALAR, SIMD_SSE2 (the x86-64 baseline),
// SIMD_AVX2 (AVX2 with FMA) or SIMD_AVX512 (AVX-512 F, BW, VL and VBMI, with
// the zmm registers saved by the system), never above what the processor
// and system support. Each level includes the ones below it, so a routine
// without a kernel of its own at a level uses the widest one it has (compare
// with >=). A routine gives the same bits at every level, so the choice only
// changes its speed; tests call set_level() to run each width against the
// straightforward routine. KORVANE_SIMD (0 to 3, read on first use) caps the
// level.
#pragma once

namespace simd {

enum : int { SIMD_SCALAR = 0, SIMD_SSE2 = 1, SIMD_AVX2 = 2, SIMD_AVX512 = 3 };

// Widest level the processor supports (capped by KORVANE_SIMD).
int max_level();
// Level in force (starts at max_level()).
int level();
// Sets the level for what follows, clamped to [SIMD_SCALAR, max_level()];
// returns the level it replaced. Not for use while loops run.
int set_level(int l);

}  // namespace simd
