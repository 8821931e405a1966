// PCX, GIF and TGA files exchanged with another program, where GraphicsMagick
// (gm) is installed: what we write it decodes to our pixels, and what it
// writes we decode to its pixels.
#include "tests/files/formats2_util.h"

namespace {

// A failed run counts as not installed, and the tests then skip instead of failing.
bool HaveGm() { return f2::RunQuiet("gm version"); }

// gm's decoding of `file` as red, green, blue bytes.
bool GmPixels(const f2::TempDir& dir, const std::string& file, std::vector<uint8_t>* px) {
    // Each call overwrites the same gm.ppm, so the pixels are read into px before returning. The
    // single quotes allow spaces in paths, but not a quote character.
    std::string out = dir.file("gm.ppm");
    return f2::RunQuiet("gm convert '" + file + "' -depth 8 'ppm:" + out + "'") && f2::ReadPpm(out, px);
}

TEST(Formats2Interop, GraphicsMagickReadsOurFiles) {
    if (!HaveGm()) GTEST_SKIP() << "GraphicsMagick (gm) is not installed";
    f2::TempDir dir;
    struct Case {
        const char* name;
        f2::Kind kind;
        int ftype;
        int (*save)(const char*, imgdes*, int);
    };
    // The ftype matters where one routine writes two variants: save_tga is run with both 7 and 8.
    const Case cases[] = {
        {"a.pcx", f2::Kind::Bits1, 5, save_pcx},  {"b.pcx", f2::Kind::Pal8, 5, save_pcx},
        {"c.pcx", f2::Kind::Rgb24, 5, save_pcx},  {"d.gif", f2::Kind::Bits1, 6, save_gif},
        {"e.gif", f2::Kind::Pal8, 6, save_gif},   {"f.tga", f2::Kind::Gray8, 7, save_tga},
        {"g.tga", f2::Kind::Pal8, 8, save_tga},   {"h.tga", f2::Kind::Rgb24, 7, save_tga},
        {"i.tga", f2::Kind::Rgb24, 8, save_tga},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + f2::KindName(c.kind));
        kvtest::TestImage img;
        // An odd width exercises the row ends: 37 one-bit pixels fill four bytes and five bits of
        // a fifth.
        f2::MakeImage(img, c.kind, 37, 19);
        std::string name = dir.file(c.name);
        ASSERT_EQ(c.save(name.c_str(), img.get(), c.ftype), 0);
        std::vector<uint8_t> px;
        ASSERT_TRUE(GmPixels(dir, name, &px));
        // Both sides are compared as colours, not indices, so the other program may number its
        // palette differently.
        EXPECT_EQ(px, f2::AreaRgb(img.get()));
    }
}

TEST(Formats2Interop, WeReadGraphicsMagicksFiles) {
    if (!HaveGm()) GTEST_SKIP() << "GraphicsMagick (gm) is not installed";
    f2::TempDir dir;
    // The source picture, as a PPM written from one of our images.
    kvtest::TestImage src;
    // Both sides are above 16, the size to which load_pcx raises smaller images, so the exact
    // dimensions can be checked. The PPM header below must state the same 61 x 37.
    f2::MakeImage(src, f2::Kind::Rgb24, 61, 37);
    std::vector<uint8_t> rgb = f2::AreaRgb(src.get());
    f2::Bytes ppm;
    std::string head = "P6\n61 37\n255\n";
    ppm.insert(ppm.end(), head.begin(), head.end());
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    std::string source = dir.file("src.ppm");
    f2::WriteBytes(source, ppm);
    struct Case {
        const char* name;
        const char* options;
        int bpp;
        int (*load)(const char*, imgdes*);
    };
    // The options decide the depth to expect: none gives 24 bits, 200 colours or gray give 8, and
    // monochrome gives 1.
    const Case cases[] = {
        {"a.pcx", "", 24, load_pcx},
        {"b.pcx", "-colors 200 -type Palette", 8, load_pcx},
        {"c.pcx", "-monochrome", 1, load_pcx},
        {"d.gif", "-colors 200", 8, load_gif},
        {"e.gif", "-colors 200 -interlace Line", 8, load_gif},
        {"f.gif", "-monochrome", 1, load_gif},
        {"g.tga", "", 24, load_tga},
        {"h.tga", "-colors 200 -type Palette", 8, load_tga},
        {"i.tga", "-colorspace gray -type Grayscale", 8, load_tga},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.options);
        std::string name = dir.file(c.name);
        ASSERT_TRUE(f2::RunQuiet("gm convert '" + source + "' " + c.options + " '" + name + "'"));
        std::vector<uint8_t> want;
        // The expected pixels come from the written file, not from the source, because reducing
        // the colours has already changed them.
        ASSERT_TRUE(GmPixels(dir, name, &want));
        kvtest::TestImage img(16, 16, 8);
        ASSERT_EQ(c.load(name.c_str(), img.get()), 0);
        EXPECT_EQ(img_bpp(img.get()), c.bpp);
        ASSERT_EQ(img_width(img.get()), 61);
        ASSERT_EQ(img_height(img.get()), 37);
        EXPECT_EQ(f2::AreaRgb(img.get()), want);
    }
}

}  // namespace
