// The edge-driven engine's four operations on a photograph-like image, at
// window widths 9 and 49: the cost per pixel should not depend on the width.
// The source is left untouched (the result goes to a second image) so every
// iteration sees the same photograph.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include "algorithms/edges/engine.h"
#include "tests/support/test_images.h"

namespace {

// range: side, bits per pixel, window width; the template argument is the
// operation (1 contrast, 2 stages, 3 contour, 4 threshold).
template <int Etape>
void BM_Borbor(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1), width = (int)state.range(2);
    kvtest::TestImage src(side, side, bpp), des(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    for (auto _ : state) {
        borbor_params = BorborParams{width, 0, 1.0f, 2.0f, 0, 0.5f, 2};
        benchmark::DoNotOptimize(borbor(src.get(), des.get(), Etape));
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}

#define ENGINE_SIZES                                                                                         \
    ->ArgNames({"side", "bpp", "W"})                                                                         \
        ->ArgsProduct({{1024, 4096}, {8, 24}, {9, 49}})                                                      \
        ->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_Borbor, 1) ENGINE_SIZES;
BENCHMARK_TEMPLATE(BM_Borbor, 2) ENGINE_SIZES;
BENCHMARK_TEMPLATE(BM_Borbor, 3) ENGINE_SIZES;
BENCHMARK_TEMPLATE(BM_Borbor, 4) ENGINE_SIZES;

}  // namespace
