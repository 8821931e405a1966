// Load and save of BMP, PNG, TIF (none, LZW, PackBits) and JPG (quality 75
// and 50, optimised tables) files of a photograph-like image at 1024 and 4096
// pixels a side, 8 and 24 bits, beside OpenCV's imwrite and imread of the same
// kind of file where OpenCV is installed (TIF with LZW, JPG at quality 75 with
// optimised tables: both sides then run the same libtiff and libjpeg work).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench/bench_util.h"
#include "platform/imglib/codecs.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

// One file kind to time. option is handed to save untouched and its meaning depends on that
// routine: the compression for the TIF kinds, the quality for the JPG kinds.
struct Kind {
    const char* ext;
    int (*save)(const char*, imgdes*, int option);
    int (*load)(const char*, imgdes*);
    int option;
};

// Adapts savejpgex to the signature of Kind::save, with the quality travelling in option. The last
// argument is fixed, so the two JPG kinds differ in quality alone.
int SaveJpg(const char* f, imgdes* img, int quality) { return savejpgex(f, img, quality, 2); }

const Kind kBmp{".bmp", savebmp, loadbmp, 0};
const Kind kPng{".png", savepng, loadpng, 0};
const Kind kTifNone{".tif", savetif, loadtif, 0};
const Kind kTifLzw{".tif", savetif, loadtif, 1};
const Kind kTifPackBits{".tif", savetif, loadtif, 2};
const Kind kJpg75{".jpg", SaveJpg, loadjpg, 75};
const Kind kJpg50{".jpg", SaveJpg, loadjpg, 50};

// The process id keeps simultaneous runs apart; process 4711 saving a 1024 pixel, 24-bit PNG gets
// /tmp/korvane_bench_codecs_4711_1024_24.png. Kinds with the same extension share a name within
// one run, which works because each case unlinks its file before the next one starts.
std::string BenchFile(const char* ext, int side, int bpp) {
    return "/tmp/korvane_bench_codecs_" + std::to_string(getpid()) + "_" + std::to_string(side) + "_" +
           std::to_string(bpp) + ext;
}


// An 8-bit photograph is a grayscale one.
void Photo(kvtest::TestImage& img) {
    kvtest::FillPhotoLike(img.get());
    if (img_bpp(img.get()) == 8) {
        // An identity ramp: entry 200 becomes (200, 200, 200), so a pixel's value is also its grey
        // level.
        for (int i = 0; i < 256; ++i) img.d.palette[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
        img.d.imgtype = 1;
    }
}

// Every iteration saves to the same path, so a single unlink after the loop clears the disk.
void BM_FileSave(benchmark::State& state, const Kind* k) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage img(side, side, bpp);
    Photo(img);
    std::string f = BenchFile(k->ext, side, bpp);
    for (auto _ : state)
        if (k->save(f.c_str(), img.get(), k->option) != 0) state.SkipWithError("save failed");
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

void BM_FileLoad(benchmark::State& state, const Kind* k) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage img(side, side, bpp);
    Photo(img);
    std::string f = BenchFile(k->ext, side, bpp);
    // The file to read is written once, before the loop, so the save costs nothing in the measured
    // time.
    if (k->save(f.c_str(), img.get(), k->option) != 0) state.SkipWithError("save failed");
    // A second image of the saved file's size and depth receives the pixels, leaving the source
    // image out of the load.
    kvtest::TestImage out(side, side, bpp);
    for (auto _ : state)
        if (k->load(f.c_str(), out.get()) != 0) state.SkipWithError("load failed");
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

#define CODEC_SIZES ->Args({1024, 8})->Args({1024, 24})->Args({4096, 8})->Args({4096, 24})->Unit(benchmark::kMillisecond)->UseRealTime()
#define CODEC_SIZES8 ->Args({1024, 8})->Args({4096, 8})->Unit(benchmark::kMillisecond)->UseRealTime()
// The capture passes the address of a Kind to a benchmark that runs later, from main; this needs
// the Kind objects to live at namespace scope, not in a function.
BENCHMARK_CAPTURE(BM_FileSave, bmp, &kBmp) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileLoad, bmp, &kBmp) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileSave, png, &kPng) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileLoad, png, &kPng) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileSave, tif_none, &kTifNone) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileLoad, tif_none, &kTifNone) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileSave, tif_lzw, &kTifLzw) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileLoad, tif_lzw, &kTifLzw) CODEC_SIZES;
// PackBits is offered for 8-bit images only.
BENCHMARK_CAPTURE(BM_FileSave, tif_packbits, &kTifPackBits) CODEC_SIZES8;
BENCHMARK_CAPTURE(BM_FileLoad, tif_packbits, &kTifPackBits) CODEC_SIZES8;
BENCHMARK_CAPTURE(BM_FileSave, jpg_q75, &kJpg75) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileLoad, jpg_q75, &kJpg75) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileSave, jpg_q50, &kJpg50) CODEC_SIZES;
BENCHMARK_CAPTURE(BM_FileLoad, jpg_q50, &kJpg50) CODEC_SIZES;

#ifdef KORVANE_HAVE_OPENCV
// Gives OpenCV the same pixels as the korvane cases. The copy goes row by row because the two
// images may pad their rows differently; only the side * b pixel bytes are taken, 3072 for a 1024
// pixel row at 24 bits.
cv::Mat CvPhoto(int side, int bpp) {
    kvtest::TestImage img(side, side, bpp);
    Photo(img);
    cv::Mat m(side, side, bpp == 24 ? CV_8UC3 : CV_8UC1);
    const size_t b = (size_t)bpp / 8;
    for (int y = 0; y < side; ++y) {
        const unsigned char* row = img_row(img.get(), (unsigned)y);
        std::copy(row, row + (size_t)side * b, m.ptr(y));
    }
    return m;
}

std::vector<int> CvParams(const char* ext) {
    // ext is wrapped in a std::string so that the text is compared and not the pointer. Quality 75
    // matches kJpg75, to keep the pair comparable.
    if (std::string(ext) == ".jpg") return {cv::IMWRITE_JPEG_QUALITY, 75, cv::IMWRITE_JPEG_OPTIMIZE, 1};
    if (std::string(ext) == ".tif") return {cv::IMWRITE_TIFF_COMPRESSION, 5};  // LZW
    // With an empty list imwrite uses its own defaults, which is what BMP and PNG get.
    return {};
}

// The matrix and the parameters are built before the loop, so the conversion from the test image
// is not timed.
void BM_CvFileWrite(benchmark::State& state, const char* ext) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    cv::Mat m = CvPhoto(side, bpp);
    std::string f = BenchFile(ext, side, bpp);
    const std::vector<int> params = CvParams(ext);
    for (auto _ : state)
        if (!cv::imwrite(f, m, params)) state.SkipWithError("imwrite failed");
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

void BM_CvFileRead(benchmark::State& state, const char* ext) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    std::string f = BenchFile(ext, side, bpp);
    cv::imwrite(f, CvPhoto(side, bpp), CvParams(ext));
    // The flag follows the depth that was written, so the decoded image keeps its channel count:
    // three for 24 bits, one for 8.
    const int flags = bpp == 24 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE;
    // imread returns a new cv::Mat each time, so allocating it is part of the measured time.
    for (auto _ : state) benchmark::DoNotOptimize(cv::imread(f, flags));
    unlink(f.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}
BENCHMARK_CAPTURE(BM_CvFileWrite, bmp, ".bmp") CODEC_SIZES;
BENCHMARK_CAPTURE(BM_CvFileRead, bmp, ".bmp") CODEC_SIZES;
BENCHMARK_CAPTURE(BM_CvFileWrite, png, ".png") CODEC_SIZES;
BENCHMARK_CAPTURE(BM_CvFileRead, png, ".png") CODEC_SIZES;
BENCHMARK_CAPTURE(BM_CvFileWrite, tif_lzw, ".tif") CODEC_SIZES;
BENCHMARK_CAPTURE(BM_CvFileRead, tif_lzw, ".tif") CODEC_SIZES;
BENCHMARK_CAPTURE(BM_CvFileWrite, jpg_q75, ".jpg") CODEC_SIZES;
BENCHMARK_CAPTURE(BM_CvFileRead, jpg_q75, ".jpg") CODEC_SIZES;
#endif

}  // namespace
