// EPS: the structure of the written file, the samples it carries, and (where
// Ghostscript is installed) that a PostScript interpreter renders it to the
// image's own pixels.
#include "tests/files/formats2_util.h"

namespace {

using f2::Bytes;

std::string Text(const std::string& name) {
    Bytes b = f2::ReadBytes(name);
    return std::string(b.begin(), b.end());
}

// The samples of the file: the hexadecimal digits between the line that
// ends in "image" and "grestore".
std::vector<uint8_t> Samples(const std::string& eps) {
    std::vector<uint8_t> out;
    size_t at = eps.find("image\n");
    size_t end = eps.find("grestore");
    if (at == std::string::npos || end == std::string::npos) return out;
    int hi = -1;
    for (size_t i = at + 6; i < end; ++i) {
        char c = eps[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back((uint8_t)(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

// What the file should show of the area: gray levels, or red, green, blue.
std::vector<uint8_t> Shown(const imgdes* img, bool gray) {
    std::vector<uint8_t> rgb = f2::AreaRgb(img), out;
    if (!gray) return rgb;
    for (size_t i = 0; i < rgb.size(); i += 3) out.push_back(rgb[i]);
    return out;
}

struct Case {
    const char* what;
    f2::Kind kind;
    int w, h;
    int stx, sty, endx, endy;  // endx < 0: the whole image
    bool gray;
};

const Case kCases[] = {
    {"8-bit gray, odd width", f2::Kind::Gray8, 37, 19, 0, 0, -1, -1, true},
    {"8-bit palette", f2::Kind::Pal8, 37, 19, 0, 0, -1, -1, false},
    {"area of a gray image", f2::Kind::Gray8, 40, 30, 3, 4, 25, 20, true},
    {"1-bit", f2::Kind::Bits1, 21, 9, 0, 0, -1, -1, false},
    {"24-bit", f2::Kind::Rgb24, 23, 11, 0, 0, -1, -1, false},
};

void Make(kvtest::TestImage& img, const Case& c) {
    f2::MakeImage(img, c.kind, c.w, c.h);
    if (c.kind == f2::Kind::Bits1) {
        img.get()->palette[0] = RGBQUAD{10, 20, 30, 0};
        img.get()->palette[1] = RGBQUAD{250, 200, 150, 0};
    }
    if (c.endx >= 0) {
        ASSERT_EQ(setimagearea(img.get(), c.stx, c.sty, c.endx, c.endy), 0);
    }
}

TEST(Formats2Eps, WritesEncapsulatedPostScriptWithTheAreasSamples) {
    f2::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        kvtest::TestImage img;
        Make(img, c);
        std::string name = dir.file("a.eps");
        ASSERT_EQ(save_eps(name.c_str(), img.get(), 15), 0);
        std::string eps = Text(name);
        unsigned aw = img_area_w(img.get()), ah = img_area_h(img.get());
        EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
        EXPECT_NE(eps.find("\n%%BoundingBox: 0 0 " + std::to_string(aw) + " " + std::to_string(ah) + "\n"),
                  std::string::npos);
        EXPECT_NE(eps.find(c.gray ? "\nimage\n" : "\ncolorimage\n"), std::string::npos);
        EXPECT_NE(eps.find("\n%%EOF\n"), std::string::npos);
        EXPECT_EQ(Samples(eps), Shown(img.get(), c.gray));
    }
}

TEST(Formats2Eps, RefusedImagesAndFiles) {
    f2::TempDir dir;
    kvtest::TestImage img(8, 8, 8);
    EXPECT_EQ(saveeps("/nonexistent-dir/x.eps", img.get()), BAD_CRT);
    imgdes empty{};
    EXPECT_EQ(saveeps(dir.file("e.eps").c_str(), &empty), BAD_IBUF);
}

// Runs Ghostscript on the file at one pixel per point into a binary PPM.
// The colour device is used for gray files too: the gray device's own
// transfer moves some levels by one.
bool Render(const std::string& eps, const std::string& out, unsigned w, unsigned h, std::vector<uint8_t>* px) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    return f2::RunQuiet("gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -sDEVICE=ppmraw -g" + size + " -sOutputFile='" + out +
                        "' '" + eps + "'") &&
           f2::ReadPpm(out, px);
}

TEST(Formats2Eps, GhostscriptRendersTheSamePixels) {
    if (!f2::RunQuiet("gs --version")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    f2::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        kvtest::TestImage img;
        Make(img, c);
        std::string name = dir.file("r.eps");
        ASSERT_EQ(saveeps(name.c_str(), img.get()), 0);
        std::vector<uint8_t> px;
        unsigned aw = img_area_w(img.get()), ah = img_area_h(img.get());
        ASSERT_TRUE(Render(name, dir.file("r.pnm"), aw, ah, &px));
        EXPECT_EQ(px, Shown(img.get(), false));
    }
}

}  // namespace
