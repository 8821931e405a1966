// Disc morphology at radius 1, 5 and 15 on 1024^2 and 4096^2 images, 8- and
// 24-bit: the grey steps on a photograph-like image, the two-level steps on
// that image thresholded at 128; the skeleton of the thresholded image at
// 2048^2 and on a 6000 x 4000 photograph, 8- and 24-bit. The source is never
// changed (the result goes to a second image), so every iteration does the
// same work. Where OpenCV is installed, its erosion, dilatation, opening and
// closing with an elliptic kernel of the same radius run on the same pixels.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include "algorithms/morphology/morpho.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

void Binarize(imgdes* img) {
    const int b = img_bpp(img) / 8;
    for (int y = 0; y < img_height(img); ++y)
        for (int x = 0; x < img_width(img); ++x)
            for (int k = 0; k < b; ++k) kvtest::SetPx(img, x, y, k, kvtest::Px(img, x, y, k) >= 128 ? 255 : 0);
}

// The allocator returns large freed blocks to the system until it has seen
// blocks of the largest size; until then every call pays for fresh pages and
// the first cases measured would depend on what ran before them. One call
// at the largest size first puts every case in the state a running program
// reaches.
void WarmAllocator() {
    static bool done = false;
    if (done) return;
    done = true;
    kvtest::TestImage a(4096, 4096, 24), b(4096, 4096, 24);
    morpho_8bits(MORPHO_DILATE_8, 15, a.get(), b.get(), nullptr);
}


// range(0) side, range(1) bits per pixel, range(2) radius.
template <int Code>
void BM_Morpho(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1), radius = (int)state.range(2);
    WarmAllocator();
    kvtest::TestImage src(side, side, bpp), des(side, side, bpp);
    kvtest::FillPhotoLike(src.get());
    if (Code >= MORPHO_ERODE_2) Binarize(src.get());
    for (auto _ : state) benchmark::DoNotOptimize(morpho_8bits(Code, radius, src.get(), des.get(), nullptr));
    kvbench::SetNsPerPixel(state, (double)side * side);
}

// range(0) x range(1), range(2) bits per pixel.
void BM_Skeleton(benchmark::State& state) {
    const int w = (int)state.range(0), h = (int)state.range(1), bpp = (int)state.range(2);
    WarmAllocator();
    kvtest::TestImage src(w, h, bpp), des(w, h, bpp);
    kvtest::FillPhotoLike(src.get());
    Binarize(src.get());
    for (auto _ : state) benchmark::DoNotOptimize(morpho_8bits(MORPHO_SKELETON, 1, src.get(), des.get(), nullptr));
    kvbench::SetNsPerPixel(state, (double)w * h);
}

#define MORPHO_ARGS                                                                           \
    ->ArgsProduct({{1024, 4096}, {8, 24}, {1, 5, 15}})->ArgNames({"side", "bpp", "radius"}) \
        ->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_DILATE_8) MORPHO_ARGS;
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_ERODE_8) MORPHO_ARGS;
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_OPEN_8) MORPHO_ARGS;
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_CLOSE_8) MORPHO_ARGS;
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_DILATE_2) MORPHO_ARGS;
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_ERODE_2) MORPHO_ARGS;
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_OPEN_2) MORPHO_ARGS;
BENCHMARK_TEMPLATE(BM_Morpho, MORPHO_CLOSE_2) MORPHO_ARGS;
BENCHMARK(BM_Skeleton)
    ->Args({2048, 2048, 8})
    ->Args({6000, 4000, 8})
    ->Args({6000, 4000, 24})
    ->ArgNames({"w", "h", "bpp"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORVANE_HAVE_OPENCV
// range(3): 0 grey photograph, 1 thresholded.
template <int Op>
void BM_CvMorph(benchmark::State& state) {
    const int side = (int)state.range(0), bpp = (int)state.range(1), radius = (int)state.range(2);
    kvtest::TestImage img(side, side, bpp);
    kvtest::FillPhotoLike(img.get());
    if (state.range(3)) Binarize(img.get());
    cv::Mat src(side, side, bpp == 24 ? CV_8UC3 : CV_8UC1), des;
    for (int y = 0; y < side; ++y)
        std::copy(img_row(img.get(), (unsigned)y), img_row(img.get(), (unsigned)y) + (size_t)side * (bpp / 8), src.ptr(y));
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    for (auto _ : state) {
        cv::morphologyEx(src, des, Op, kernel);
        benchmark::DoNotOptimize(des.data);
    }
    kvbench::SetNsPerPixel(state, (double)side * side);
}
#define CV_ARGS                                                                                           \
    ->ArgsProduct({{1024, 4096}, {8, 24}, {1, 5, 15}, {0, 1}})->ArgNames({"side", "bpp", "radius", "binary"}) \
        ->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_CvMorph, cv::MORPH_DILATE) CV_ARGS;
BENCHMARK_TEMPLATE(BM_CvMorph, cv::MORPH_ERODE) CV_ARGS;
BENCHMARK_TEMPLATE(BM_CvMorph, cv::MORPH_OPEN) CV_ARGS;
BENCHMARK_TEMPLATE(BM_CvMorph, cv::MORPH_CLOSE) CV_ARGS;
#endif

}  // namespace
