// Helpers of the PCX, GIF, TGA, BIF and EPS tests: scratch files, byte
// fixtures and whole-image comparison.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs2.h"
#include "platform/imglib/memory.h"
#include "tests/files/files_util.h"
#include "tests/support/test_images.h"

namespace f2 {

// Scratch folders and byte files as the other format tests have them.
using kvf::Bytes;
using kvf::Put16;
using kvf::ReadBytes;
using kvf::TempDir;
using kvf::WriteBytes;

// The image area's pixels (all bytes of every pixel, padding excluded) and,
// for palette depths, the palette entries the image has.
inline std::vector<uint8_t> AreaPixels(const imgdes* img, int x0, int y0, int w, int h) {
    std::vector<uint8_t> out;
    int bpp = img_bpp(img);
    for (int y = y0; y < y0 + h; ++y) {
        const unsigned char* row = img_row(img, y);
        for (int x = x0; x < x0 + w; ++x) {
            if (bpp == 24)
                for (int k = 0; k < 3; ++k) out.push_back(row[3 * x + k]);
            else
                out.push_back((uint8_t)kvc2::index_at(row, bpp, (unsigned)x));
        }
    }
    return out;
}

inline std::vector<uint8_t> PaletteBytes(const imgdes* img, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n && i < img->colors; ++i) {
        out.push_back(img->palette[i].rgbRed);
        out.push_back(img->palette[i].rgbGreen);
        out.push_back(img->palette[i].rgbBlue);
    }
    return out;
}

// An odd-width image of each depth with content that shows misplaced rows,
// columns, channels and padding: 1-bit, 8-bit gray, 8-bit palette, 24-bit.
enum class Kind { Bits1, Gray8, Pal8, Rgb24 };

inline const char* KindName(Kind k) {
    switch (k) {
        case Kind::Bits1: return "1-bit";
        case Kind::Gray8: return "8-bit gray";
        case Kind::Pal8: return "8-bit palette";
        default: return "24-bit";
    }
}

inline void MakeImage(kvtest::TestImage& t, Kind k, int w, int h) {
    int bpp = k == Kind::Bits1 ? 1 : k == Kind::Rgb24 ? 24 : 8;
    ASSERT_EQ(allocimage(&t.d, w, h, bpp), 0);
    imgdes* d = &t.d;
    if (k == Kind::Rgb24) {
        kvtest::FillPhotoLike(d, 7);
        return;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* row = img_row(d, y);
        for (int x = 0; x < w; ++x) {
            if (k == Kind::Bits1) {
                if (((x * 7 + y * 3) % 5) < 2 || x == w - 1) row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
            } else {
                row[x] = (unsigned char)((x * 29 + y * 71 + (x * y) % 13) & 0xff);
            }
        }
    }
    if (k == Kind::Pal8) {
        for (int i = 0; i < 256; ++i) {
            d->palette[i].rgbRed = (BYTE)(i * 7);
            d->palette[i].rgbGreen = (BYTE)(255 - i);
            d->palette[i].rgbBlue = (BYTE)(i * 3 + 1);
        }
        d->imgtype = 0;
    }
}

// Expects `got` (possibly a larger buffer) to hold `want` at its top-left.
inline void ExpectSameImage(const imgdes* want, const imgdes* got) {
    ASSERT_EQ(img_bpp(got), img_bpp(want));
    int w = img_width(want), h = img_height(want);
    ASSERT_GE(img_width(got), w);
    ASSERT_GE(img_height(got), h);
    EXPECT_EQ(AreaPixels(got, 0, 0, w, h), AreaPixels(want, 0, 0, w, h));
    if (img_bpp(want) <= 8) {
        int n = img_bpp(want) == 1 ? 2 : 256;
        EXPECT_EQ(PaletteBytes(got, n), PaletteBytes(want, n));
        EXPECT_EQ(got->imgtype, want->imgtype);
    }
}

// The image area's pixels as red, green, blue (palette depths through the
// palette), top row first.
inline std::vector<uint8_t> AreaRgb(const imgdes* img) {
    std::vector<uint8_t> out;
    for (unsigned y = img->sty; y <= img->endy; ++y) {
        const unsigned char* row = img_row(img, y);
        for (unsigned x = img->stx; x <= img->endx; ++x) {
            if (img_bpp(img) == 24) {
                out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            } else {
                const RGBQUAD& q = img->palette[kvc2::index_at(row, img_bpp(img), x)];
                out.insert(out.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
            }
        }
    }
    return out;
}

// Runs a shell command with its output thrown away; true when it exits 0.
inline bool RunQuiet(const std::string& cmd) {
    int st = std::system((cmd + " >/dev/null 2>&1").c_str());
    return st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The raster of a binary PPM without its header (magic, width, height,
// maxval, separated by white space and comment lines, the last followed by
// one white-space byte).
inline bool ReadPpm(const std::string& name, std::vector<uint8_t>* px) {
    Bytes b = ReadBytes(name);
    if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
    size_t i = 0;
    for (int field = 0; field < 4; ++field) {
        for (;;) {
            while (i < b.size() && std::isspace(b[i])) ++i;
            if (i < b.size() && b[i] == '#') {
                while (i < b.size() && b[i] != '\n') ++i;
                continue;
            }
            break;
        }
        while (i < b.size() && !std::isspace(b[i])) ++i;
    }
    ++i;
    if (i > b.size()) return false;
    px->assign(b.begin() + (long)i, b.end());
    return true;
}

// Snapshot of a whole image (buffer bytes and palette) for "unchanged" checks.
inline std::vector<uint8_t> Snapshot(const imgdes* img) {
    std::vector<uint8_t> s(img->ibuff, img->ibuff + (size_t)img->buffwidth * img_height(img));
    auto p = PaletteBytes(img, img->colors);
    s.insert(s.end(), p.begin(), p.end());
    s.push_back((uint8_t)img->imgtype);
    return s;
}

}  // namespace f2
