// Load and save of BMP and PNG files of a photograph-like image, beside
// OpenCV's imread and imwrite of the same files where OpenCV is installed.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <string>
#include <unistd.h>

#include "platform/imglib/codecs.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

using SaveFn = int (*)(const char*, imgdes*, int);
using LoadFn = int (*)(const char*, imgdes*);

// Size and depth are part of the name and the process id separates parallel runs: process 4711
// with an 8-bit BMP of 4096 pixels uses /tmp/korvane_bench_4711_4096_8.bmp.
std::string BenchFile(const char* ext, int side, int bpp) {
    return "/tmp/korvane_bench_" + std::to_string(getpid()) + "_" + std::to_string(side) + "_" +
           std::to_string(bpp) + ext;
}


// Save and ext must belong together, since nothing here checks that the extension fits the
// routine. The option argument is 0 for both formats.
void BM_Save(benchmark::State& state, SaveFn Save, const char* ext) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage img(side, side, bpp);
    kvtest::FillPhotoLike(img.get());
    std::string f = BenchFile(ext, side, bpp);
    for (auto _ : state)
        if (Save(f.c_str(), img.get(), 0) != 0) state.SkipWithError("save failed");
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

// Takes the matching Save as well, because the case makes its own input file and does not depend
// on BM_Save having run first.
void BM_Load(benchmark::State& state, SaveFn Save, LoadFn Load, const char* ext) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage img(side, side, bpp);
    kvtest::FillPhotoLike(img.get());
    std::string f = BenchFile(ext, side, bpp);
    if (Save(f.c_str(), img.get(), 0) != 0) state.SkipWithError("save failed");
    // The load target is separate from the image that was saved and already has the same size and
    // depth.
    kvtest::TestImage out(side, side, bpp);
    for (auto _ : state)
        if (Load(f.c_str(), out.get()) != 0) state.SkipWithError("load failed");
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

// Without UseRealTime the library chooses the number of iterations from CPU time, not from
// wall-clock time.
#define SIZES ->Args({1024, 8})->Args({1024, 24})->Args({4096, 8})->Args({4096, 24})->Unit(benchmark::kMillisecond)
BENCHMARK_CAPTURE(BM_Save, bmp, savebmp, ".bmp") SIZES;
BENCHMARK_CAPTURE(BM_Load, bmp, savebmp, loadbmp, ".bmp") SIZES;
BENCHMARK_CAPTURE(BM_Save, png, savepng, ".png") SIZES;
BENCHMARK_CAPTURE(BM_Load, png, savepng, loadpng, ".png") SIZES;

#ifdef KORVANE_HAVE_OPENCV
// Copies the test photograph into a cv::Mat by rows, since the row strides of the two may differ.
// Only pixel bytes are carried over; the palette of an 8-bit image is not.
cv::Mat CvImage(int side, int bpp) {
    kvtest::TestImage img(side, side, bpp);
    kvtest::FillPhotoLike(img.get());
    cv::Mat m(side, side, bpp == 24 ? CV_8UC3 : CV_8UC1);
    int b = bpp / 8;
    for (int y = 0; y < side; ++y) {
        const unsigned char* row = img_row(img.get(), (unsigned)y);
        std::copy(row, row + (size_t)side * b, m.ptr(y));
    }
    return m;
}

void BM_CvImwrite(benchmark::State& state, const char* ext) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    cv::Mat m = CvImage(side, bpp);
    std::string f = BenchFile(ext, side, bpp);
    // No parameters are passed, so OpenCV's default settings for the format are the ones timed.
    for (auto _ : state) cv::imwrite(f, m);
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

void BM_CvImread(benchmark::State& state, const char* ext) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    std::string f = BenchFile(ext, side, bpp);
    // Writes the input through OpenCV itself, so the file read below is OpenCV's own encoding, not
    // the one made by savebmp or savepng.
    cv::imwrite(f, CvImage(side, bpp));
    // Asks for the depth that was stored, so that reading does not add a conversion between colour
    // and grey.
    int flags = bpp == 24 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE;
    for (auto _ : state) benchmark::DoNotOptimize(cv::imread(f, flags));
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}
BENCHMARK_CAPTURE(BM_CvImwrite, bmp, ".bmp") SIZES;
BENCHMARK_CAPTURE(BM_CvImread, bmp, ".bmp") SIZES;
BENCHMARK_CAPTURE(BM_CvImwrite, png, ".png") SIZES;
BENCHMARK_CAPTURE(BM_CvImread, png, ".png") SIZES;
#endif

}  // namespace
