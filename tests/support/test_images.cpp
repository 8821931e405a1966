/*
 * Makes, fills and reads back images in memory, reaching the pixels through the row accessor of
 * the image library. Single bytes go through Px and SetPx, and the plane readers build on Px,
 * while AllPixels copies whole rows. No access checks its range, so callers keep x, y and k within
 * the image.
 */
#include "tests/support/test_images.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvtest {

TestImage::TestImage(int w, int h, int bpp) {
    // A constructor has no status to return, so a failed allocation ends the test program rather
    // than handing a test an image without pixels.
    if (allocimage(&d, w, h, bpp) != 0) {
        std::fprintf(stderr, "allocimage(%d, %d, %d) failed\n", w, h, bpp);
        std::abort();
    }
}

TestImage::~TestImage() {
    // A default-constructed image that was never filled has a null hBitmap and nothing to free.
    if (d.hBitmap) freeimage(&d);
}

// 8 bits give 1 and 24 bits give 3; a depth below 8 would give 0, so the byte helpers need
// whole-byte pixels.
static int bytes_per_pixel(const imgdes* img) { return img_bpp(img) / 8; }

void FillGray(imgdes* img, const std::function<int(int, int)>& f) {
    for (int y = 0; y < img_height(img); ++y)
        for (int x = 0; x < img_width(img); ++x) img_row(img, y)[x] = (uint8_t)f(x, y);
}

void Fill24(imgdes* img, const std::function<int(int, int, int)>& f) {
    for (int y = 0; y < img_height(img); ++y)
        for (int x = 0; x < img_width(img); ++x)
            for (int k = 0; k < 3; ++k) img_row(img, y)[3 * x + k] = (uint8_t)f(x, y, k);
}

int Px(const imgdes* img, int x, int y, int k) {
    return img_row(img, y)[(size_t)x * bytes_per_pixel(img) + k];
}

void SetPx(imgdes* img, int x, int y, int k, int v) {
    img_row(img, y)[(size_t)x * bytes_per_pixel(img) + k] = (uint8_t)v;
}

std::vector<uint8_t> PlaneRect(const imgdes* img, int k, int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.push_back((uint8_t)Px(img, x, y, k));
    return out;
}

std::vector<uint8_t> Plane(const imgdes* img, int k) {
    return PlaneRect(img, k, 0, 0, img_width(img) - 1, img_height(img) - 1);
}

std::vector<uint8_t> AllPixels(const imgdes* img) {
    std::vector<uint8_t> out;
    // Rounds up to whole bytes: 31 pixels of 24 bits take 93 bytes, 10 pixels of 1 bit take 2.
    size_t rowbytes = ((size_t)img_width(img) * img_bpp(img) + 7) / 8;
    for (int y = 0; y < img_height(img); ++y) {
        const uint8_t* r = img_row(img, y);
        out.insert(out.end(), r, r + rowbytes);
    }
    return out;
}

void FillPhotoLike(imgdes* img, uint32_t seed) {
    // The shifts below would turn a zero state into zeros for good; the added constant keeps seed
    // 0 away from it.
    uint32_t s = seed * 2654435761u + 12345u;
    auto rnd = [&s]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    int w = img_width(img), h = img_height(img);
    int nb = bytes_per_pixel(img);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img_row(img, y);
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < nb; ++k) {
                double fx = (double)x / w, fy = (double)y / h;
                double v = 90 + 60 * std::sin(6.0 * fx + 2.0 * k) * std::cos(4.0 * fy - k);
                // Integer division makes blocks of 37 x 53 pixels, shifted per channel: (40, 60)
                // in channel 1 gives 1 + 1 + 1 = 3, a bright one.
                if ((x / 37 + y / 53 + k) % 3 == 0) v += 50;         // blocks with edges
                if ((x - w / 2) * (x - w / 2) + (y - h / 3) * (y - h / 3) < (w * w) / 25) v -= 40;  // disc
                v += (double)(rnd() % 21) - 10.0;                      // noise
                // The sum can fall to 30 - 40 - 10 = -20, and converting a negative double to
                // uint8_t is undefined.
                if (v < 0) v = 0;
                if (v > 255) v = 255;
                row[(size_t)x * nb + k] = (uint8_t)v;
            }
        }
    }
}

std::string PlaneText(const std::vector<uint8_t>& plane, int width) {
    std::string s;
    char buf[8];
    for (size_t i = 0; i < plane.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%4d", plane[i]);
        s += buf;
        if ((int)(i % width) == width - 1) s += '\n';
    }
    return s;
}

}  // namespace kvtest
