// Helpers of the format-table, BMP, PNG, TIF and JPG tests: scratch files and
// images that show misplaced rows, columns, channels, padding and palettes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs.h"
#include "platform/imglib/memory.h"
#include "platform/win/headless.h"
#include "tests/support/test_images.h"

namespace kvf {

using Bytes = std::vector<uint8_t>;

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/kv_files_XXXXXX";
        char* p = mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~TempDir() {
        if (!path.empty()) (void)!std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline void WriteBytes(const std::string& name, const Bytes& b) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) {
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
}

inline Bytes ReadBytes(const std::string& name) {
    Bytes b;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back((uint8_t)c);
    std::fclose(f);
    return b;
}

inline void Put16(Bytes& b, unsigned v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

enum class Kind { Bits1, Bits4, Gray8, Pal8, Rgb24 };

inline const char* KindName(Kind k) {
    switch (k) {
        case Kind::Bits1: return "1-bit";
        case Kind::Bits4: return "4-bit";
        case Kind::Gray8: return "8-bit gray";
        case Kind::Pal8: return "8-bit palette";
        default: return "24-bit";
    }
}

inline int KindBpp(Kind k) {
    return k == Kind::Bits1 ? 1 : k == Kind::Bits4 ? 4 : k == Kind::Rgb24 ? 24 : 8;
}

inline unsigned IndexAt(const imgdes* img, int x, int y) {
    const uint8_t* row = img_row(img, (unsigned)y);
    switch (img_bpp(img)) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4: return (x & 1) ? (row[x >> 1] & 15u) : (unsigned)(row[x >> 1] >> 4);
        default: return row[x];
    }
}

inline void SetIndex(imgdes* img, int x, int y, unsigned v) {
    uint8_t* row = img_row(img, (unsigned)y);
    if (img_bpp(img) == 1) {
        uint8_t m = (uint8_t)(0x80 >> (x & 7));
        row[x >> 3] = v ? (uint8_t)(row[x >> 3] | m) : (uint8_t)(row[x >> 3] & ~m);
    } else if (img_bpp(img) == 4) {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? (uint8_t)((b & 0xf0) | v) : (uint8_t)((b & 0x0f) | (v << 4));
    } else {
        row[x] = (uint8_t)v;
    }
}

// Odd-sized content of each kind: index patterns that differ by row and
// column, a palette that is not the ramp for the palette kinds.
inline void MakeImage(kvtest::TestImage& t, Kind k, int w, int h, uint32_t seed = 3) {
    ASSERT_EQ(allocimage(&t.d, w, h, KindBpp(k)), 0);
    imgdes* d = &t.d;
    if (k == Kind::Rgb24 || k == Kind::Gray8) {
        kvtest::FillPhotoLike(d, seed);
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned v = (unsigned)(x * 29 + y * 71 + (x * y) % 13 + seed);
            if (k == Kind::Bits1) v = ((x * 7 + y * 3) % 5) < 2 || x == w - 1;
            SetIndex(d, x, y, v & ((1u << KindBpp(k)) - 1));
        }
    if (k == Kind::Pal8 || k == Kind::Bits4) {
        for (int i = 0; i < d->colors; ++i)
            d->palette[i] = RGBQUAD{(BYTE)(i * 3 + 1), (BYTE)(255 - i), (BYTE)(i * 7), 0};
        d->imgtype = 0;
    }
}

// Smooth content of each kind, for the lossy formats: gentle gradients (and
// for the palette kinds a ramp of colours indexed by a gradient) that a JPG
// keeps within a few levels, so that a swapped channel or a misplaced row
// shows as a large difference.
inline void MakeSmooth(kvtest::TestImage& t, Kind k, int w, int h) {
    ASSERT_EQ(allocimage(&t.d, w, h, KindBpp(k)), 0);
    imgdes* d = &t.d;
    const int bpp = KindBpp(k);
    if (k == Kind::Rgb24) {
        kvtest::Fill24(d, [&](int x, int y, int c) { return 30 + c * 50 + x * 80 / w + y * 40 / h; });
        return;
    }
    if (k == Kind::Gray8) {
        kvtest::FillGray(d, [&](int x, int y) { return 30 + x * 150 / w + y * 70 / h; });
        return;
    }
    const int n = 1 << bpp;
    for (int i = 0; i < d->colors; ++i)
        d->palette[i] = RGBQUAD{(BYTE)(200 - i * 150 / n), (BYTE)(60 + i * 120 / n), (BYTE)(40 + i * 180 / n), 0};
    d->imgtype = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetIndex(d, x, y, (unsigned)((x + y) * (n - 1) / (w + h)));
}

// Colour of every pixel (red, green, blue through the palette), top row first.
inline std::vector<uint8_t> Colours(const imgdes* img, int w, int h) {
    std::vector<uint8_t> out;
    out.reserve((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (img_bpp(img) == 24) {
                const uint8_t* p = img_row(img, (unsigned)y) + 3 * x;
                out.insert(out.end(), {p[2], p[1], p[0]});
            } else {
                const RGBQUAD& q = img->palette[IndexAt(img, x, y)];
                out.insert(out.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
            }
        }
    return out;
}

inline std::vector<uint8_t> Indices(const imgdes* img, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back((uint8_t)IndexAt(img, x, y));
    return out;
}

// Mean absolute difference of two colour lists.
inline double MeanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += std::abs((int)a[i] - (int)b[i]);
    return s / (double)a.size();
}

// Whole buffer, palette and imgtype of an image, for "unchanged" checks.
inline std::vector<uint8_t> Snapshot(const imgdes* img) {
    std::vector<uint8_t> s(img->ibuff, img->ibuff + (size_t)img->buffwidth * img_height(img));
    for (int i = 0; i < img->colors; ++i)
        s.insert(s.end(), {img->palette[i].rgbRed, img->palette[i].rgbGreen, img->palette[i].rgbBlue});
    s.push_back((uint8_t)img->imgtype);
    return s;
}

// The text getInfoOnFile shows for a file, or "code N" when it refuses it.
inline std::string InfoText(const std::string& name) {
    headless::ClearMessageBoxes();
    int rc = getInfoOnFile(nullptr, name.c_str());
    if (rc) return "code " + std::to_string(rc);
    if (headless::MessageBoxes().size() != 1) return "no box";
    return headless::MessageBoxes()[0].text;
}

}  // namespace kvf
