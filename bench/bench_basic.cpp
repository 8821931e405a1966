// Negative, flip and mirror of a whole photograph-like image.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include "platform/imglib/imgops.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Op receives the same image as source and destination, so it works in place and an iteration
// starts from what the one before it left; the photograph is filled in once, outside the timing.
template <int (*Op)(imgdes*, imgdes*)>
void BM_Op(benchmark::State& state) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage img(side, side, bpp);
    kvtest::FillPhotoLike(img.get());
    for (auto _ : state) benchmark::DoNotOptimize(Op(img.get(), img.get()));
    kvbench::SetNsPerPixel(state, (double)side * side);
}

// Starts with -> because it continues the call chain of the registration it follows; each pair is
// side and bits per pixel, read back as range(0) and range(1).
#define SIZES ->Args({1024, 8})->Args({1024, 24})->Args({4096, 8})->Args({4096, 24})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_Op, negative) SIZES;
BENCHMARK_TEMPLATE(BM_Op, flipimage) SIZES;
BENCHMARK_TEMPLATE(BM_Op, mirrorimage) SIZES;

#ifdef KORVANE_HAVE_OPENCV
void BM_CvBitwiseNot(benchmark::State& state) {
    int side = (int)state.range(0), ch = state.range(1) == 24 ? 3 : 1;
    cv::Mat m(side, side, CV_8UC(ch));
    cv::randu(m, 0, 255);
    for (auto _ : state) cv::bitwise_not(m, m);
    kvbench::SetNsPerPixel(state, (double)side * side);
}
BENCHMARK(BM_CvBitwiseNot) SIZES;

// flip code 0 turns the rows upside down (flipimage), 1 mirrors them.
template <int Code>
void BM_CvFlip(benchmark::State& state) {
    int side = (int)state.range(0), ch = state.range(1) == 24 ? 3 : 1;
    // out is empty here: the first cv::flip allocates it and later ones reuse it, since size and
    // type stay the same.
    cv::Mat m(side, side, CV_8UC(ch)), out;
    cv::randu(m, 0, 255);
    for (auto _ : state) cv::flip(m, out, Code);
    kvbench::SetNsPerPixel(state, (double)side * side);
}
BENCHMARK_TEMPLATE(BM_CvFlip, 0) SIZES;
BENCHMARK_TEMPLATE(BM_CvFlip, 1) SIZES;
#endif

}  // namespace

