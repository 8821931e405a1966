// Load and save of a photograph-like image as PCX, GIF, TGA (raw and
// run-length), BIF and EPS, through the format table's routines, at 1024
// and 4096 pixels square, 8-bit gray and 24-bit where the format takes the
// depth. OpenCV reads and writes none of these formats; beside the raw BIF
// stands its closest peer, a binary PGM/PPM through cv::imwrite/cv::imread.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "files/formats.h"
#include "platform/imglib/imglib.h"
#include "tests/support/test_images.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

using LoadFn = int (*)(const char*, imgdes*);
using SaveFn = int (*)(const char*, imgdes*, int);

struct Format {
    const char* ext;
    LoadFn load;  // null: written only
    SaveFn save;
    int ftype;
};

const Format kFormats[] = {
    {".pcx", load_pcx, save_pcx, 5},  {".gif", load_gif, save_gif, 6},  {".tga", load_tga, save_tga, 7},
    {".tga", load_tga, save_tga, 8},  {".bif", load_bif, save_bif, 13}, {".eps", nullptr, save_eps, 15},
};

std::string ScratchName(const Format& f) {
    return "/tmp/kv_bench_codecs2_" + std::to_string(getpid()) + "_" + std::to_string(f.ftype) + f.ext;
}


void MakePhoto(kvtest::TestImage& img, int side, int bpp) {
    if (allocimage(&img.d, side, side, bpp) != 0) return;
    kvtest::FillPhotoLike(img.get());
}

// range(0): side, range(1): bits per pixel.
void BM_Save(benchmark::State& state, int format) {
    const Format& f = kFormats[format];
    int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage img;
    MakePhoto(img, side, bpp);
    std::string name = ScratchName(f);
    for (auto _ : state) {
        if (f.save(name.c_str(), img.get(), f.ftype) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    std::remove(name.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

void BM_Load(benchmark::State& state, int format) {
    const Format& f = kFormats[format];
    int side = (int)state.range(0), bpp = (int)state.range(1);
    kvtest::TestImage img;
    MakePhoto(img, side, bpp);
    std::string name = ScratchName(f);
    if (f.save(name.c_str(), img.get(), f.ftype) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    // BIF is read into the existing image; the others size it themselves.
    for (auto _ : state) {
        if (f.load(name.c_str(), img.get()) != 0) {
            state.SkipWithError("load failed");
            break;
        }
    }
    std::remove(name.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

#define SIZES8 ->Args({1024, 8})->Args({4096, 8})->Unit(benchmark::kMillisecond)->UseRealTime()
#define SIZES24 ->Args({1024, 24})->Args({4096, 24})->Unit(benchmark::kMillisecond)->UseRealTime()
#define SIZES ->Args({1024, 8})->Args({1024, 24})->Args({4096, 8})->Args({4096, 24})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_CAPTURE(BM_Save, pcx, 0) SIZES;
BENCHMARK_CAPTURE(BM_Load, pcx, 0) SIZES;
BENCHMARK_CAPTURE(BM_Save, gif, 1) SIZES8;
BENCHMARK_CAPTURE(BM_Load, gif, 1) SIZES8;
BENCHMARK_CAPTURE(BM_Save, tga, 2) SIZES24;
BENCHMARK_CAPTURE(BM_Load, tga, 2) SIZES24;
BENCHMARK_CAPTURE(BM_Save, tga_rle, 3) SIZES24;
BENCHMARK_CAPTURE(BM_Load, tga_rle, 3) SIZES24;
BENCHMARK_CAPTURE(BM_Save, bif, 4) SIZES8;
BENCHMARK_CAPTURE(BM_Load, bif, 4) SIZES8;
BENCHMARK_CAPTURE(BM_Save, eps, 5) SIZES8;

#ifdef KORVANE_HAVE_OPENCV
// A binary PGM (8-bit) or PPM (24-bit) of the same photograph.
cv::Mat PhotoMat(int side, int bpp) {
    kvtest::TestImage img;
    MakePhoto(img, side, bpp);
    int ch = bpp == 24 ? 3 : 1;
    cv::Mat m(side, side, CV_8UC(ch));
    for (int y = 0; y < side; ++y)
        std::memcpy(m.ptr(y), img_row(img.get(), (unsigned)y), (size_t)side * ch);
    return m;
}

std::string PnmName(int bpp) {
    return "/tmp/kv_bench_codecs2_" + std::to_string(getpid()) + (bpp == 24 ? ".ppm" : ".pgm");
}

void BM_CvWritePnm(benchmark::State& state) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    cv::Mat m = PhotoMat(side, bpp);
    std::string name = PnmName(bpp);
    for (auto _ : state) benchmark::DoNotOptimize(cv::imwrite(name, m));
    std::remove(name.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

void BM_CvReadPnm(benchmark::State& state) {
    int side = (int)state.range(0), bpp = (int)state.range(1);
    std::string name = PnmName(bpp);
    cv::imwrite(name, PhotoMat(side, bpp));
    for (auto _ : state) benchmark::DoNotOptimize(cv::imread(name, bpp == 24 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE));
    std::remove(name.c_str());
    kvbench::SetNsPerPixel(state, (double)side * side);
}

BENCHMARK(BM_CvWritePnm) SIZES;
BENCHMARK(BM_CvReadPnm) SIZES;
#endif

}  // namespace
