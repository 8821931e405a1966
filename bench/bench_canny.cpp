// The Canny edge detector on a photograph-like image at sigma 1, 2 and 5,
// beside a Gaussian blur of the same window followed by OpenCV's Canny on
// each channel. Times are wall-clock: the main runs every case with one
// thread and with all cores, for both.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include "algorithms/canny/canny.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {


// Args: side, bits per pixel, sigma x 10.
void BM_Canny(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1);
    const float sigma = (float)state.range(2) / 10.0f;
    kvtest::TestImage src(side, side, bpp), des(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    // A separate destination keeps every iteration on the photograph.
    for (auto _ : state) benchmark::DoNotOptimize(canny_edge(nullptr, sigma, 0.5f, 0.8f, src.get(), des.get()));
    kvbench::SetNsPerPixel(state, (double)side * side);
}

#define CANNY_ARGS(side)                                                                        \
    ->Args({side, 8, 10})->Args({side, 8, 20})->Args({side, 8, 50})->Args({side, 24, 10})      \
    ->Args({side, 24, 20})->Args({side, 24, 50})
BENCHMARK(BM_Canny) CANNY_ARGS(1024) CANNY_ARGS(4096)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef KORVANE_HAVE_OPENCV
void BM_CvGaussianCanny(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1);
    const double sigma = (double)state.range(2) / 10.0;
    const int ksize = canny_window_size((float)sigma);
    kvtest::TestImage src(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    const int ch = bpp / 8;
    cv::Mat m(side, side, CV_8UC(ch), src.d.ibuff, src.d.buffwidth);
    cv::Mat blurred, edges;
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        cv::GaussianBlur(m, blurred, cv::Size(ksize, ksize), sigma, sigma, cv::BORDER_REFLECT);
        // One edge map per channel, as the detector makes.
        cv::split(blurred, planes);
        for (cv::Mat& p : planes) {
            cv::Canny(p, edges, 30.0, 90.0);
            benchmark::DoNotOptimize(edges.data);
        }
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}
BENCHMARK(BM_CvGaussianCanny) CANNY_ARGS(1024) CANNY_ARGS(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

#undef CANNY_ARGS

}  // namespace
