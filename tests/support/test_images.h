// Small fixtures shared by the tests: images made in code, pixel access and
// whole-plane comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/imglib/imglib.h"

namespace kvtest {

// An image freed when it goes out of scope.
struct TestImage {
    imgdes d{};
    TestImage() = default;
    TestImage(int w, int h, int bpp);
    ~TestImage();
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;
    imgdes* get() { return &d; }
};

// 8-bit grayscale image with pixel (x, y) = f(x, y).
void FillGray(imgdes* img, const std::function<int(int x, int y)>& f);
// 24-bit image with channel k (0 blue, 1 green, 2 red) of (x, y) = f(x, y, k).
void Fill24(imgdes* img, const std::function<int(int x, int y, int k)>& f);

// Byte of pixel (x, y), channel k (k = 0 for 8-bit images).
int Px(const imgdes* img, int x, int y, int k = 0);
void SetPx(imgdes* img, int x, int y, int k, int v);

// Channel k of the whole image as a row-major plane (top row first).
std::vector<uint8_t> Plane(const imgdes* img, int k = 0);
// Channel k of a rectangle x0..x1 x y0..y1 (inclusive).
std::vector<uint8_t> PlaneRect(const imgdes* img, int k, int x0, int y0, int x1, int y1);
// Every byte of every pixel of the image (padding excluded), top row first.
std::vector<uint8_t> AllPixels(const imgdes* img);

// A deterministic photograph-like image: smooth gradients, edges and noise.
void FillPhotoLike(imgdes* img, uint32_t seed = 1);

// Text of a plane for failure messages.
std::string PlaneText(const std::vector<uint8_t>& plane, int width);

}  // namespace kvtest
