// The smoothing filters on a photograph-like image, source and destination
// apart so that every iteration sees the same input; beside them the OpenCV
// functions closest to each: cv::blur (averaging), cv::GaussianBlur
// (binomial), cv::medianBlur (median).
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include "algorithms/filters/binomial.h"
#include "algorithms/filters/flou.h"
#include "algorithms/filters/homogene.h"
#include "algorithms/filters/median.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {


// The filter under test is a template argument of type int(int, imgdes*, imgdes*), so median,
// which takes five arguments, needs these two wrappers. Both pass a square w x w window and differ
// only in the third argument, 0 or 3.
int Median(int w, imgdes* s, imgdes* d) { return median(w, w, 0, s, d); }
int CWMedian(int w, imgdes* s, imgdes* d) { return median(w, w, 3, s, d); }

// range(0) side, range(1) bits per pixel, range(2) window width.
template <int (*Op)(int, imgdes*, imgdes*)>
void BM_Filter(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1), w = (int)state.range(2);
    kvtest::TestImage src(side, side, bpp), des(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    // Both images are allocated and filled before the loop, so only the filter call is timed.
    // DoNotOptimize keeps its return value in use.
    for (auto _ : state) benchmark::DoNotOptimize(Op(w, src.get(), des.get()));
    kvbench::SetNsPerPixel(state, (double)side * side);
}

// Registers the product of 2 sides, 2 depths and the given widths: the four of Widths make 16
// cases. The order {side, bpp, w} must stay that of range(0) to range(2) in BM_Filter and BM_Cv.
void Sizes(benchmark::internal::Benchmark* b, std::initializer_list<int> widths) {
    for (int side : {1024, 4096})
        for (int bpp : {8, 24})
            for (int w : widths) b->Args({side, bpp, w});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
// Apply accepts a function of the benchmark alone, so each width list gets its own small function.
void Widths(benchmark::internal::Benchmark* b) { Sizes(b, {3, 7, 31, 101}); }
// The 5 x 5 median has a method of its own.
void MedianWidths(benchmark::internal::Benchmark* b) { Sizes(b, {3, 5, 7, 31, 101}); }
void Binomial(benchmark::internal::Benchmark* b) { Sizes(b, {5, 31}); }
void Wide(benchmark::internal::Benchmark* b) { Sizes(b, {45}); }
void Narrow(benchmark::internal::Benchmark* b) { Sizes(b, {3}); }

BENCHMARK_TEMPLATE(BM_Filter, averaging)->Apply(Widths);
BENCHMARK_TEMPLATE(BM_Filter, binomial)->Apply(Binomial);
BENCHMARK_TEMPLATE(BM_Filter, Median)->Apply(MedianWidths);
BENCHMARK_TEMPLATE(BM_Filter, CWMedian)->Apply(Narrow);
BENCHMARK_TEMPLATE(BM_Filter, homogene)->Apply(Wide);
BENCHMARK_TEMPLATE(BM_Filter, straighten)->Apply(Wide);

#ifdef KORVANE_HAVE_OPENCV
enum CvOp { CV_BLUR, CV_GAUSS, CV_MEDIAN };
template <CvOp op>
void BM_Cv(benchmark::State& state) {
    const int side = (int)state.range(0), ch = (int)state.range(1) / 8, w = (int)state.range(2);
    kvtest::TestImage src(side, side, (int)state.range(1));
    kvtest::FillPhotoLike(src.get());
    // A header over the pixels of src, without a copy: src must outlive it, and passing buffwidth
    // as the step lets OpenCV skip any padding at the row ends.
    const cv::Mat in(side, side, CV_8UC(ch), src.d.ibuff, src.d.buffwidth);
    cv::Mat out;
    for (auto _ : state) {
        switch (op) {
            case CV_BLUR: cv::blur(in, out, cv::Size(w, w), cv::Point(-1, -1), cv::BORDER_REPLICATE); break;
            // With both sigmas 0 OpenCV derives them from the width, as 0.3 * ((w - 1) / 2 - 1) +
            // 0.8: 1.1 for w = 5 and 5.0 for w = 31.
            case CV_GAUSS: cv::GaussianBlur(in, out, cv::Size(w, w), 0, 0, cv::BORDER_REPLICATE); break;
            case CV_MEDIAN: cv::medianBlur(in, out, w); break;
        }
        benchmark::DoNotOptimize(out.data);
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}
// The same width lists as for our filters, so every OpenCV case has a partner of equal side, depth
// and width.
BENCHMARK_TEMPLATE(BM_Cv, CV_BLUR)->Apply(Widths);
BENCHMARK_TEMPLATE(BM_Cv, CV_GAUSS)->Apply(Binomial);
BENCHMARK_TEMPLATE(BM_Cv, CV_MEDIAN)->Apply(MedianWidths);
#endif

}  // namespace
