// BIF: raw 8-bit rows fitted into the existing image: round trips, short and
// long files, image areas, the description text and refusals.
#include "tests/files/formats2_util.h"

namespace {

using f2::Bytes;

// Neighbouring pixels get different values, so a byte stored one place off shows up in a
// comparison. Pixel (9, 6) holds 9 * 13 + 6 * 7 = 159.
void FillIndexed(imgdes* img) {
    for (int y = 0; y < img_height(img); ++y)
        for (int x = 0; x < img_width(img); ++x) img_row(img, y)[x] = (unsigned char)((x * 13 + y * 7) & 0xff);
}

TEST(Formats2Bif, RoundTripKeepsTheDestinationsPalette) {
    f2::TempDir dir;
    for (f2::Kind k : {f2::Kind::Gray8, f2::Kind::Pal8}) {
        SCOPED_TRACE(f2::KindName(k));
        kvtest::TestImage src;
        f2::MakeImage(src, k, 37, 19);
        std::string name = dir.file("a.bif");
        ASSERT_EQ(save_bif(name.c_str(), src.get(), 13), 0);
        EXPECT_EQ(f2::ReadBytes(name), f2::AreaPixels(src.get(), 0, 0, 37, 19));
        // The destination is made at the source's size beforehand, because the file is only the
        // pixel bytes and cannot tell the loader its width or height.
        kvtest::TestImage dst(37, 19, 8);
        auto palette_before = f2::PaletteBytes(dst.get(), 256);
        int imgtype_before = dst.get()->imgtype;
        // Reset after the save, so the 13 checked below must have been set by load_bif.
        WrFileType = -1;
        ASSERT_EQ(load_bif(name.c_str(), dst.get()), 0);
        EXPECT_EQ(WrFileType, 13);
        EXPECT_EQ(f2::AreaPixels(dst.get(), 0, 0, 37, 19), f2::AreaPixels(src.get(), 0, 0, 37, 19));
        EXPECT_EQ(f2::PaletteBytes(dst.get(), 256), palette_before);
        EXPECT_EQ(dst.get()->imgtype, imgtype_before);
    }
}

// The bytes fill the rows of the destination's area in order; what the file
// lacks keeps its value, what it has beyond the area is ignored.
TEST(Formats2Bif, FileIsFittedIntoTheImageArea) {
    f2::TempDir dir;
    struct Case {
        const char* what;
        size_t file_bytes;
        int stx, sty, endx, endy;
    };
    // Area corners are inclusive: 0..9 by 0..6 is 10 * 7 = 70 pixels. The short file's 34 bytes
    // fill three rows and four pixels of the fourth.
    const Case cases[] = {
        {"exact size", 10 * 7, 0, 0, 9, 6},
        {"short file, cut inside a row", 10 * 3 + 4, 0, 0, 9, 6},
        {"long file", 10 * 7 + 55, 0, 0, 9, 6},
        {"area of a larger image", 5 * 3, 2, 1, 6, 3},
        {"empty file", 0, 0, 0, 9, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file;
        // Values fall from 200 and would repeat only after 150 bytes; the longest file has 125, so
        // no two bytes of a file are equal.
        for (size_t i = 0; i < c.file_bytes; ++i) file.push_back((unsigned char)(200 - i % 150));
        std::string name = dir.file("f.bif");
        f2::WriteBytes(name, file);
        kvtest::TestImage img(10, 7, 8);
        FillIndexed(img.get());
        // The expected plane starts as a copy of the pixels before the load, so whatever the file
        // does not reach is expected to be unchanged.
        std::vector<uint8_t> want = kvtest::Plane(img.get());
        int aw = c.endx - c.stx + 1, ah = c.endy - c.sty + 1;
        // Byte i belongs to row sty + i / aw and column stx + i % aw. In the 5-wide area at (2,
        // 1), byte 7 lands at row 2, column 4, which is index 24 of the 10-wide plane.
        for (size_t i = 0; i < c.file_bytes && i < (size_t)(aw * ah); ++i)
            want[(size_t)(c.sty + (int)i / aw) * 10 + (size_t)(c.stx + (int)i % aw)] = file[i];
        ASSERT_EQ(setimagearea(img.get(), c.stx, c.sty, c.endx, c.endy), 0);
        ASSERT_EQ(load_bif(name.c_str(), img.get()), 0);
        EXPECT_EQ(kvtest::Plane(img.get()), want);
    }
}

TEST(Formats2Bif, DescriptionText) {
    f2::TempDir dir;
    std::string name = dir.file("d.bif");
    f2::WriteBytes(name, Bytes{1, 2, 3});
    char text[INFO_TEXT_SIZE];
    ASSERT_EQ(info_bif(name.c_str(), text), 0);
    EXPECT_EQ(std::string(text), "No information is available for " + name);
}

TEST(Formats2Bif, RefusalsLeaveTheImage) {
    f2::TempDir dir;
    std::string name = dir.file("r.bif");
    // 400 bytes are more than the 256 pixels of a 16 x 16 8-bit image, so a shortage of data
    // cannot be the cause of a refusal.
    f2::WriteBytes(name, Bytes(400, 9));
    struct Case {
        const char* what;
        std::string file;
        int bpp;
        int code;
    };
    const Case cases[] = {
        {"missing file", dir.file("missing.bif"), 8, BAD_OPN},
        {"a folder", dir.path, 8, BAD_OPN},
        {"24-bit image", name, 24, BAD_BPP},
        {"1-bit image", name, 1, BAD_BPP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TestImage img(16, 16, c.bpp);
        for (int y = 0; y < 16; ++y)
            for (unsigned i = 0; i < img.get()->buffwidth; ++i) img_row(img.get(), y)[i] = (unsigned char)(i + y);
        auto before = f2::Snapshot(img.get());
        WrFileType = 3;
        EXPECT_EQ(load_bif(c.file.c_str(), img.get()), c.code);
        EXPECT_EQ(WrFileType, 3);
        EXPECT_EQ(f2::Snapshot(img.get()), before);
        char text[INFO_TEXT_SIZE];
        if (c.code == BAD_OPN) {
            EXPECT_EQ(info_bif(c.file.c_str(), text), BAD_OPN);
        }
    }
    kvtest::TestImage img(16, 16, 8);
    FillIndexed(img.get());
    auto before = f2::Snapshot(img.get());
    // With 0 the first allocation already fails, and -1 ends the simulated failure before the
    // image is compared.
    kv_fail_allocations_after(0);
    EXPECT_EQ(loadbif(name.c_str(), img.get()), BAD_MEM);
    kv_fail_allocations_after(-1);
    EXPECT_EQ(f2::Snapshot(img.get()), before);
    kvtest::TestImage rgb(8, 8, 24);
    EXPECT_EQ(savebif(dir.file("c.bif").c_str(), rgb.get()), BAD_BPP);
    EXPECT_EQ(savebif("/nonexistent-dir/x.bif", img.get()), BAD_CRT);
}

}  // namespace
