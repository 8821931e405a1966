// The derivative operators over a whole photograph-like image, 8- and
// 24-bit, at 1024^2 and 4096^2; cv::Sobel with the gradient magnitude beside
// them where OpenCV is installed. Each iteration starts from the same image.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <cstring>
#include <vector>

#include "algorithms/edges/derivatives.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {


template <int (*Method)(imgdes*, imgdes*)>
void BM_Deriv(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage src(side, side, bpp), img(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    const size_t bytes = (size_t)src.d.buffwidth * side;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(img.d.ibuff, src.d.ibuff, bytes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Method(img.get(), img.get()));
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}

#define SIZES ->Args({1024, 8})->Args({1024, 24})->Args({4096, 8})->Args({4096, 24})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_Deriv, sobel_method) SIZES;
BENCHMARK_TEMPLATE(BM_Deriv, rosenfeld_method) SIZES;
BENCHMARK_TEMPLATE(BM_Deriv, roberts_method) SIZES;
BENCHMARK_TEMPLATE(BM_Deriv, subtraction) SIZES;

// The operator alone on one channel plane, without the channel copies of
// the method routine.
template <unsigned char* (*Op)(unsigned char*, int, int)>
void BM_DerivPlane(benchmark::State& state) {
    const int side = (int)state.range(0);
    kvtest::TestImage src(side, side, 8);
    kvtest::FillPhotoLike(src.get());
    std::vector<unsigned char> plane((size_t)side * side), work(plane.size());
    for (int y = 0; y < side; ++y) std::memcpy(plane.data() + (size_t)y * side, img_row(src.get(), y), (size_t)side);
    for (auto _ : state) {
        state.PauseTiming();
        work = plane;
        state.ResumeTiming();
        benchmark::DoNotOptimize(Op(work.data(), side, side));
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}
#define PLANE_SIZES ->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_DerivPlane, sobel) PLANE_SIZES;
BENCHMARK_TEMPLATE(BM_DerivPlane, rosenfeld) PLANE_SIZES;
BENCHMARK_TEMPLATE(BM_DerivPlane, robert) PLANE_SIZES;
BENCHMARK_TEMPLATE(BM_DerivPlane, gradient_step) PLANE_SIZES;

#ifdef KORVANE_HAVE_OPENCV
// The closest peer of sobel_method: 3x3 Sobel derivatives in x and y, the
// magnitude saturated to 8 bits, per channel of the same image.
void BM_CvSobelMagnitude(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage src(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    cv::Mat m(side, side, bpp == 24 ? CV_8UC3 : CV_8UC1, src.d.ibuff, src.d.buffwidth);
    cv::Mat gx, gy, mag, out;
    for (auto _ : state) {
        cv::Sobel(m, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
        cv::Sobel(m, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
        cv::Mat fx, fy;
        gx.convertTo(fx, CV_32F);
        gy.convertTo(fy, CV_32F);
        cv::magnitude(fx.reshape(1), fy.reshape(1), mag);
        mag.convertTo(out, CV_8U);
        benchmark::DoNotOptimize(out.data);
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}
BENCHMARK(BM_CvSobelMagnitude) SIZES;
#endif

}  // namespace
