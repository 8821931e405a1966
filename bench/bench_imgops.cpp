// The imaging library's operations on a whole photograph-like image of
// 4096 x 4096 pixels, 8-bit gray and 24-bit, each beside the closest OpenCV
// call on an image of the same size and channels when OpenCV is installed.
// ns_per_px is per pixel of the larger of the image read and the image
// written (the enlarging resize goes from 2048 x 2048 to 4096 x 4096).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include "bench/bench_util.h"
#include "platform/imglib/imgops.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const int kSide = 4096;

// An operation with the image as source and destination.
void BM_InPlace(benchmark::State& state, std::function<int(imgdes*)> op) {
    // The only benchmark argument is the depth, set by DEPTHS.
    int bpp = (int)state.range(0);
    kvtest::TestImage img(kSide, kSide, bpp);
    kvtest::FillPhotoLike(img.get());
    // The image is filled once, before the loop, so an operation that writes to it hands its
    // result to the next iteration as input.
    for (auto _ : state) benchmark::DoNotOptimize(op(img.get()));
    kvbench::SetNsPerPixel(state, (double)kSide * kSide);
}

// An operation from an sw x sw image into a second image of dw x dh, depths
// sbpp and dbpp (0: the benchmark's depth argument, which the conversions
// also carry to name their source depth).
void BM_Into(benchmark::State& state, int sbpp, int sw, int dw, int dh, int dbpp,
             std::function<int(imgdes*, imgdes*)> op) {
    // A depth of 0 in sbpp or dbpp takes this argument; any other value is fixed by the
    // registration.
    int arg = (int)state.range(0);
    kvtest::TestImage src(sw, sw, sbpp ? sbpp : arg), des(dw, dh, dbpp ? dbpp : arg);
    kvtest::FillPhotoLike(src.get());
    for (auto _ : state) benchmark::DoNotOptimize(op(src.get(), des.get()));
    // For rotate30 the destination counts, 5596 x 5596 = 31,315,216 pixels against 16,777,216
    // read; for resize_half it is the source. The casts come first so that the products are formed
    // in double.
    kvbench::SetNsPerPixel(state, (double)sw * sw > (double)dw * dh ? (double)sw * sw : (double)dw * dh);
}

// Rounds each level down to a multiple of 32, which leaves eight levels: 200 gives 6 * 32 = 192.
// The table is static, so the pointer stays valid after the return and every call yields the same
// one. Each call fills it again with the same values.
const unsigned char* Poster8() {
    static unsigned char t[256];
    for (int v = 0; v < 256; ++v) t[v] = (unsigned char)((v / 32) * 32);
    return t;
}

// The first nine entries are the 3 x 3 weights, the same as in filter2D_3x3 below; a change here
// must be made there too. They sum to 5 - 4 = 1.
const signed char kSharpen[10] = {0, -1, 0, -1, 5, -1, 0, -1, 0, 1};

// Starts with an arrow because it continues a registration expression. Wall time is needed because
// the library's default, the CPU time of the main thread, leaves out work done on other threads.
#define DEPTHS ->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()

// Memory speed on this machine: the image's pixel bytes copied once (what a
// point operation at best costs: one read and one write of every byte).
void BM_MemoryCopy(benchmark::State& state) {
    int bpp = (int)state.range(0);
    kvtest::TestImage a(kSide, kSide, bpp), b(kSide, kSide, bpp);
    // Whole rows are copied, any padding included; at 24 bits a row holds at least 4096 * 3 =
    // 12288 bytes. The cast makes the product a size_t.
    size_t n = (size_t)a.d.buffwidth * kSide;
    for (auto _ : state) {
        std::memcpy(b.d.ibuff, a.d.ibuff, n);
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy
        // whose result nobody reads.
        benchmark::ClobberMemory();
    }
    kvbench::SetNsPerPixel(state, (double)kSide * kSide);
}
BENCHMARK(BM_MemoryCopy) DEPTHS;

// Point operations.
BENCHMARK_CAPTURE(BM_InPlace, histoequalize, [](imgdes* d) { return histoequalize(d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, histobrighten, [](imgdes* d) { return histobrighten(d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, gammabrighten, [](imgdes* d) { return gammabrighten(0.5, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, expandcontrast, [](imgdes* d) { return expandcontrast(20, 240, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, changebright, [](imgdes* d) { return changebright(10, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, multiply, [](imgdes* d) { return multiply(1, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, divide, [](imgdes* d) { return divide(1, d, d); }) DEPTHS;
// Factors other than 1: products that saturate, a quotient by multiplier and shift.
BENCHMARK_CAPTURE(BM_InPlace, multiply3, [](imgdes* d) { return multiply(3, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, divide7, [](imgdes* d) { return divide(7, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, exchangelevel, [](imgdes* d) { return exchangelevel(20, 50, 200, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, kodalith, [](imgdes* d) { return kodalith(128, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, brightenmidrange, [](imgdes* d) { return brightenmidrange(d, d); }) DEPTHS;
// One table serves for all three table arguments. Poster8 is called inside the timed lambda, but
// filling 256 entries is tiny beside 16.7 million pixels.
BENCHMARK_CAPTURE(BM_InPlace, usetable,
                  [](imgdes* d) { return usetable(Poster8(), Poster8(), Poster8(), d, d); }) DEPTHS;
// The three averages go to locals and are dropped; only the return value reaches DoNotOptimize.
BENCHMARK_CAPTURE(BM_InPlace, calcavglevel, [](imgdes* d) {
    int r, g, b;
    return calcavglevel(d, &r, &g, &b);
}) DEPTHS;
// Neighbourhood operations.
BENCHMARK_CAPTURE(BM_InPlace, sharpengentle, [](imgdes* d) { return sharpengentle(d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, sharpen, [](imgdes* d) { return sharpen(d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, outline, [](imgdes* d) { return outline(d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, matrixconv, [](imgdes* d) { return matrixconv(kSharpen, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, blur, [](imgdes* d) { return blur(d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, removenoise, [](imgdes* d) { return removenoise(d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, pixellize, [](imgdes* d) { return pixellize(8, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, erode, [](imgdes* d) { return erode(165, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_InPlace, dilate, [](imgdes* d) { return dilate(165, d, d); }) DEPTHS;
// Geometry: a 30-degree turn into its box, a quarter turn, half size, double size.
BENCHMARK_CAPTURE(BM_Into, rotate30, 0, kSide, 5596, 5596, 0, [](imgdes* s, imgdes* d) { return rotate(30, s, d); })
    DEPTHS;
// A quarter turn of a square fits a square of the same side, whereas 30 degrees needs 4096 * (cos
// 30 + sin 30) = 5595.2, rounded up to 5596.
BENCHMARK_CAPTURE(BM_Into, rotate90, 0, kSide, kSide, kSide, 0, [](imgdes* s, imgdes* d) { return rotate(90, s, d); })
    DEPTHS;
// No scale is passed to resizeex, so the factor lies in the sizes of the two images alone.
BENCHMARK_CAPTURE(BM_Into, resize_half, 0, kSide, kSide / 2, kSide / 2, 0,
                  [](imgdes* s, imgdes* d) { return resizeex(s, d, 1); }) DEPTHS;
BENCHMARK_CAPTURE(BM_Into, resize_double, 0, kSide / 2, kSide, kSide, 0,
                  [](imgdes* s, imgdes* d) { return resizeex(s, d, 1); }) DEPTHS;
// Conversions.
BENCHMARK_CAPTURE(BM_Into, colortogray, 24, kSide, kSide, kSide, 8, colortogray)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
// Both depths are fixed here, so DEPTHS is not used: its two arguments would time the same work
// twice. The same holds for the conversions that follow.
BENCHMARK_CAPTURE(BM_Into, convertrgbtopalex, 24, kSide, kSide, kSide, 8,
                  [](imgdes* s, imgdes* d) { return convertrgbtopalex(256, s, d, 2); })
    ->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Into, convertpaltorgb, 8, kSide, kSide, kSide, 24, convertpaltorgb)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Into, reduceimagecolors, 8, kSide, kSide, kSide, 8, reduceimagecolors)
    ->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Into, convert8bitto1bit, 8, kSide, kSide, kSide, 1,
                  [](imgdes* s, imgdes* d) { return convert8bitto1bit(0, s, d); })
    ->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two-image operations (the image with itself).
BENCHMARK_CAPTURE(BM_Into, addimage, 0, kSide, kSide, kSide, 0, [](imgdes* s, imgdes* d) { return addimage(s, d, d); })
    DEPTHS;
// The destination is also the second operand, so each iteration blends the source into the result
// of the one before.
BENCHMARK_CAPTURE(BM_Into, wtaverage, 0, kSide, kSide, kSide, 0,
                  [](imgdes* s, imgdes* d) { return wtaverage(30, s, d, d); }) DEPTHS;
BENCHMARK_CAPTURE(BM_Into, cover, 0, kSide, kSide, kSide, 0, [](imgdes* s, imgdes* d) { return cover(100, s, d, d); })
    DEPTHS;

#ifdef KORVANE_HAVE_OPENCV
// Uniform noise with levels 0 to 254, as the upper bound of randu is exclusive. It shares size and
// channel count with the images of our benchmarks, not their content.
cv::Mat CvImage(int side, int bpp) {
    cv::Mat m(side, side, bpp == 24 ? CV_8UC3 : CV_8UC1);
    cv::randu(m, 0, 255);
    return m;
}

// The operation receives the matrix by reference and may write to it, as LUT and addWeighted do;
// the others write to a static output whose buffer is reused between iterations.
void BM_CvOp(benchmark::State& state, std::function<void(cv::Mat&)> op) {
    cv::Mat m = CvImage(kSide, (int)state.range(0));
    for (auto _ : state) op(m);
    kvbench::SetNsPerPixel(state, (double)kSide * kSide);
}

// Not a BM_CvOp case because it needs the planes as well as an output. Both are declared outside
// the loop so that their memory is reused.
void BM_CvEqualizeHist(benchmark::State& state) {
    cv::Mat m = CvImage(kSide, (int)state.range(0)), out;
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        if (m.channels() == 1) {
            cv::equalizeHist(m, out);
        } else {  // per channel, as histoequalize does
            // equalizeHist takes a single channel only, so splitting and merging are part of the
            // timed work. The planes are copies, which leaves m unchanged for the next iteration.
            cv::split(m, planes);
            for (cv::Mat& p : planes) cv::equalizeHist(p, p);
            cv::merge(planes, out);
        }
    }
    kvbench::SetNsPerPixel(state, (double)kSide * kSide);
}
BENCHMARK(BM_CvEqualizeHist) DEPTHS;

BENCHMARK_CAPTURE(BM_CvOp, LUT, [](cv::Mat& m) {
    // A header over the static table, built once. The const_cast is needed because Mat takes a
    // non-const pointer; LUT only reads the table, and applies this one channel to every channel
    // of m.
    static cv::Mat lut(1, 256, CV_8U, const_cast<unsigned char*>(Poster8()));
    cv::LUT(m, lut, m);
}) DEPTHS;
BENCHMARK_CAPTURE(BM_CvOp, filter2D_3x3, [](cv::Mat& m) {
    static const float k[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    static cv::Mat out;
    cv::filter2D(m, out, -1, cv::Mat(3, 3, CV_32F, const_cast<float*>(k)), cv::Point(-1, -1), 0,
                 cv::BORDER_REPLICATE);
}) DEPTHS;
BENCHMARK_CAPTURE(BM_CvOp, medianBlur_3, [](cv::Mat& m) {
    static cv::Mat out;
    cv::medianBlur(m, out, 3);
}) DEPTHS;
BENCHMARK_CAPTURE(BM_CvOp, dilate_3x3, [](cv::Mat& m) {
    static cv::Mat out;
    // An empty kernel stands for a 3 x 3 square in OpenCV.
    cv::dilate(m, out, cv::Mat());
}) DEPTHS;
BENCHMARK_CAPTURE(BM_CvOp, warpAffine30, [](cv::Mat& m) {
    static cv::Mat out;
    cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(kSide / 2.0f, kSide / 2.0f), 30, 1.0);
    cv::warpAffine(m, out, rot, cv::Size(5596, 5596), cv::INTER_LINEAR);
}) DEPTHS;
BENCHMARK_CAPTURE(BM_CvOp, resize_half_AREA, [](cv::Mat& m) {
    static cv::Mat out;
    cv::resize(m, out, cv::Size(kSide / 2, kSide / 2), 0, 0, cv::INTER_AREA);
}) DEPTHS;
BENCHMARK_CAPTURE(BM_CvOp, cvtColor_BGR2GRAY, [](cv::Mat& m) {
    static cv::Mat out;
    // BGR2GRAY raises an error on a one-channel image. The case is registered for 24 bits only,
    // and this test keeps any other depth from reaching the call.
    if (m.channels() == 3) cv::cvtColor(m, out, cv::COLOR_BGR2GRAY);
})->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CvOp, cvtColor_GRAY2BGR, [](cv::Mat& m) {
    static cv::Mat out;
    if (m.channels() == 1) cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
})->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// The weights sum to 1, so writing back into m leaves its levels in place: 0.3 * 200 + 0.7 * 200 =
// 200.
BENCHMARK_CAPTURE(BM_CvOp, addWeighted, [](cv::Mat& m) { cv::addWeighted(m, 0.3, m, 0.7, 0, m); }) DEPTHS;

// Separate from BM_CvOp, which makes its source kSide wide: this one starts at 2048 and counts the
// 4096 x 4096 pixels written.
void BM_CvResizeDoubleLinear(benchmark::State& state) {
    cv::Mat m = CvImage(kSide / 2, (int)state.range(0)), out;
    for (auto _ : state) cv::resize(m, out, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
    kvbench::SetNsPerPixel(state, (double)kSide * kSide);
}
BENCHMARK(BM_CvResizeDoubleLinear) DEPTHS;
#endif

}  // namespace
