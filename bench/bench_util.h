// What the benchmarks share: the ns_per_px counter, nanoseconds of wall time
// per pixel handled in one iteration.
#pragma once

#include <benchmark/benchmark.h>

namespace kvbench {

inline benchmark::Counter NsPerPixel(double pixels) {
    return benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

inline void SetNsPerPixel(benchmark::State& state, double pixels) { state.counters["ns_per_px"] = NsPerPixel(pixels); }

}  // namespace kvbench
