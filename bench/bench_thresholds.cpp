// The histogram thresholds on a photograph-like image, source and destination
// apart so that every iteration sees the same input; beside them OpenCV's
// Otsu threshold on the same pixels (per channel for 24-bit images).
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include "algorithms/thresholds/thresholds.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {


// The threshold function is a template argument, so it must have exactly this signature; one that
// takes a parameter needs a benchmark of its own, as abutaleb does.
template <int (*Op)(imgdes*, imgdes*)>
void BM_Threshold(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage src(side, side, bpp), des(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    for (auto _ : state) benchmark::DoNotOptimize(Op(src.get(), des.get()));
    kvbench::SetNsPerPixel(state, (double)side * side);
}

// Same steps as BM_Threshold, with the extra first argument of abutaleb held at 5.
void BM_Abutaleb(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage src(side, side, bpp), des(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    for (auto _ : state) benchmark::DoNotOptimize(abutaleb(5, src.get(), des.get()));
    kvbench::SetNsPerPixel(state, (double)side * side);
}

// Each pair is {side, bpp}, the order in which range(0) and range(1) are read.
#define SIZES ->Args({1024, 8})->Args({1024, 24})->Args({4096, 8})->Args({4096, 24})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_Threshold, otsu) SIZES;
BENCHMARK_TEMPLATE(BM_Threshold, pun) SIZES;
BENCHMARK_TEMPLATE(BM_Threshold, kapur) SIZES;
BENCHMARK_TEMPLATE(BM_Threshold, kittler) SIZES;
BENCHMARK(BM_Abutaleb) SIZES;

#ifdef KORVANE_HAVE_OPENCV
void BM_CvOtsu(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1), ch = bpp / 8;
    kvtest::TestImage src(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    // Shares the pixels of src without copying, with buffwidth as the distance between rows.
    const cv::Mat in(side, side, CV_8UC(ch), src.d.ibuff, src.d.buffwidth);
    cv::Mat out;
    std::vector<cv::Mat> planes(ch);
    for (auto _ : state) {
        if (ch == 1) {
            // THRESH_OTSU makes OpenCV compute the threshold itself, so the 0 passed here is not
            // used. Levels above it become 255, the rest 0.
            cv::threshold(in, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        } else {
            // Otsu's method in OpenCV accepts one channel only, so each plane gets its own
            // threshold. The split copies the pixels, so thresholding the planes in place leaves
            // the input as it was.
            cv::split(in, planes);
            for (cv::Mat& p : planes) cv::threshold(p, p, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            cv::merge(planes, out);
        }
        benchmark::DoNotOptimize(out.data);
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}
// Uses the same sizes and depths as our thresholds, so the cases pair up.
BENCHMARK(BM_CvOtsu) SIZES;
#endif

}  // namespace
