// PCX: round trips of every depth, decoding of hand-made files, the
// description text and damaged files.
#include "tests/files/formats2_util.h"

namespace {

using f2::Bytes;

// The left and top edges stay 0, so the right and bottom edges are w - 1 and h - 1, low byte
// first; w and h must be at least 1. bpl counts the bytes of one line in one plane and may exceed
// what the pixels need, as padding.
Bytes PcxHeader(int bpp, int planes, unsigned w, unsigned h, unsigned bpl, int version = 5, int enc = 1) {
    Bytes b(128, 0);
    b[0] = 0x0A;
    b[1] = (unsigned char)version;
    b[2] = (unsigned char)enc;
    b[3] = (unsigned char)bpp;
    b[8] = (unsigned char)((w - 1) & 0xff);
    b[9] = (unsigned char)((w - 1) >> 8);
    b[10] = (unsigned char)((h - 1) & 0xff);
    b[11] = (unsigned char)((h - 1) >> 8);
    b[65] = (unsigned char)planes;
    b[66] = (unsigned char)(bpl & 0xff);
    b[67] = (unsigned char)(bpl >> 8);
    b[68] = 1;
    return b;
}

// A 3 x 2 8-bit file: line 0 = 5 5 5 7 (a run and a literal), line 1 =
// 1 9 9 0, then the palette with entry i = (i, 255 - i, 2i).
Bytes SmallPcx8() {
    Bytes b = PcxHeader(8, 1, 3, 2, 4);
    Bytes body = {0xC3, 5, 7, 1, 0xC2, 9, 0};
    b.insert(b.end(), body.begin(), body.end());
    b.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
        b.push_back((unsigned char)i);
        b.push_back((unsigned char)(255 - i));
        // The product wraps to a byte, so entry 200 has blue 400 - 256 = 144.
        b.push_back((unsigned char)(2 * i));
    }
    return b;
}

TEST(Formats2Pcx, RoundTripEveryDepthWithOddWidth) {
    f2::TempDir dir;
    for (f2::Kind k : {f2::Kind::Bits1, f2::Kind::Gray8, f2::Kind::Pal8, f2::Kind::Rgb24}) {
        SCOPED_TRACE(f2::KindName(k));
        kvtest::TestImage src;
        f2::MakeImage(src, k, 37, 19);
        std::string name = dir.file("a.pcx");
        ASSERT_EQ(save_pcx(name.c_str(), src.get(), 5), 0);
        // Neither the size nor, for two of the kinds, the depth fits the file, so load_pcx has to
        // set up the image anew.
        kvtest::TestImage dst(20, 20, 8);
        WrFileType = -1;
        ASSERT_EQ(load_pcx(name.c_str(), dst.get()), 0);
        EXPECT_EQ(WrFileType, 5);
        EXPECT_EQ(img_width(dst.get()), 37);
        EXPECT_EQ(img_height(dst.get()), 19);
        f2::ExpectSameImage(src.get(), dst.get());
    }
}

TEST(Formats2Pcx, SavesOnlyTheImageArea) {
    f2::TempDir dir;
    kvtest::TestImage src;
    f2::MakeImage(src, f2::Kind::Rgb24, 40, 30);
    // Inclusive corners: columns 3 to 23 and rows 5 to 25 give 21 x 21 pixels.
    ASSERT_EQ(setimagearea(src.get(), 3, 5, 23, 25), 0);
    std::string name = dir.file("area.pcx");
    ASSERT_EQ(savepcx(name.c_str(), src.get()), 0);
    kvtest::TestImage dst(16, 16, 8);
    ASSERT_EQ(load_pcx(name.c_str(), dst.get()), 0);
    ASSERT_EQ(img_width(dst.get()), 21);
    ASSERT_EQ(img_height(dst.get()), 21);
    EXPECT_EQ(f2::AreaPixels(dst.get(), 0, 0, 21, 21), f2::AreaPixels(src.get(), 3, 5, 21, 21));
}

TEST(Formats2Pcx, DecodesHandMadeFileIntoRaisedBuffer) {
    f2::TempDir dir;
    std::string name = dir.file("small.pcx");
    f2::WriteBytes(name, SmallPcx8());
    kvtest::TestImage dst(16, 16, 8);
    ASSERT_EQ(load_pcx(name.c_str(), dst.get()), 0);
    // Sizes below 16 are raised; the file's pixels sit at the top-left.
    ASSERT_EQ(img_width(dst.get()), 16);
    ASSERT_EQ(img_height(dst.get()), 16);
    // Zero is expected outside the 3 x 2 picture. That covers column 3 of row 0, where the padding
    // value 7 would appear if whole lines were copied.
    std::vector<uint8_t> want(16 * 16, 0);
    const uint8_t file_px[2][3] = {{5, 5, 5}, {1, 9, 9}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) want[y * 16 + x] = file_px[y][x];
    EXPECT_EQ(kvtest::Plane(dst.get()), want);
    EXPECT_EQ(dst.get()->palette[9].rgbRed, 9);
    EXPECT_EQ(dst.get()->palette[9].rgbGreen, 246);
    EXPECT_EQ(dst.get()->palette[9].rgbBlue, 18);
    EXPECT_EQ(dst.get()->imgtype, 0);
}

TEST(Formats2Pcx, MissingPaletteMeansGrayAndSixteenColoursLoadAsEightBit) {
    f2::TempDir dir;
    // No 0x0C marker: the values are gray levels.
    Bytes gray = PcxHeader(8, 1, 2, 1, 2);
    // 0xF0 has both top bits set and would be read as a run length, so it is stored as a run of
    // one behind 0xC1.
    gray.insert(gray.end(), {0x10, 0xC1, 0xF0});
    std::string g = dir.file("gray.pcx");
    f2::WriteBytes(g, gray);
    kvtest::TestImage a(16, 16, 8);
    ASSERT_EQ(load_pcx(g.c_str(), a.get()), 0);
    EXPECT_EQ(f2::AreaPixels(a.get(), 0, 0, 2, 1), (std::vector<uint8_t>{0x10, 0xF0}));
    EXPECT_EQ(a.get()->imgtype, 1);

    // Four 1-bit planes, 8 pixels: pixel x has index x + 8 * (x & 1) & 15.
    Bytes ega = PcxHeader(1, 4, 8, 1, 2);
    uint8_t planes[4] = {0, 0, 0, 0};
    std::vector<uint8_t> want;
    for (int x = 0; x < 8; ++x) {
        // Pixel 3 gets 3 + 8 = 11, binary 1011, so its bit 0x80 >> 3 is set in planes 0, 1 and 3.
        // Mixing high and low bits this way exposes planes combined in the wrong order.
        int v = (x + 8 * (x & 1)) & 15;
        want.push_back((uint8_t)v);
        for (int k = 0; k < 4; ++k)
            if (v >> k & 1) planes[k] |= (uint8_t)(0x80 >> x);
    }
    // The 0xC1 prefix makes the plane byte safe to store whatever its top bits are.
    for (int k = 0; k < 4; ++k) ega.insert(ega.end(), {0xC1, planes[k], 0});
    // The header palette starts at offset 16 and has 16 entries, so entry 15 has red 240. Entry
    // 16, which the file cannot supply, is expected to be 0.
    for (int i = 0; i < 16; ++i) ega[16 + 3 * i] = (unsigned char)(i * 16);  // red ramp
    std::string e = dir.file("ega.pcx");
    f2::WriteBytes(e, ega);
    PcxData d;
    ASSERT_EQ(pcxinfo(e.c_str(), &d), 0);
    EXPECT_EQ(d.vbitcount, 8);
    kvtest::TestImage b(16, 16, 8);
    ASSERT_EQ(load_pcx(e.c_str(), b.get()), 0);
    EXPECT_EQ(f2::AreaPixels(b.get(), 0, 0, 8, 1), want);
    EXPECT_EQ(b.get()->palette[15].rgbRed, 240);
    EXPECT_EQ(b.get()->palette[16].rgbRed, 0);
}

TEST(Formats2Pcx, DescriptionText) {
    f2::TempDir dir;
    kvtest::TestImage src;
    f2::MakeImage(src, f2::Kind::Gray8, 37, 19);
    std::string name = dir.file("d.pcx");
    ASSERT_EQ(savepcx(name.c_str(), src.get()), 0);
    char text[INFO_TEXT_SIZE];
    ASSERT_EQ(info_pcx(name.c_str(), text), 0);
    // The 37 pixels are stored in lines of 38 bytes, because PCX line lengths are even.
    EXPECT_EQ(std::string(text), "File name: " + name +
                                     "\nImage width: 37, Image length: 19\nPlanes: 1\nBits per pixel: 8\n"
                                     "Version: 5, Bytes per line: 38\nPalette interp: 2\nKorvane bits per pixel: 8");
}

TEST(Formats2Pcx, DamagedFilesAreRefusedAndLeaveTheImage) {
    f2::TempDir dir;
    Bytes good = SmallPcx8();
    // A line has 4 bytes and the first run is 5 long, so it crosses into the second line.
    Bytes run_past_line = PcxHeader(8, 1, 3, 2, 4);
    run_past_line.insert(run_past_line.end(), {0xC5, 1, 0xC4, 2});
    // The single line holds 4 bytes. Three literals leave room for one more, and the run of two
    // goes past the end.
    Bytes run_past_image = PcxHeader(8, 1, 3, 1, 4);
    run_past_image.insert(run_past_image.end(), {1, 2, 3, 0xC2, 4});
    // 400 million pixels announced, three bytes of runs given.
    Bytes lying = PcxHeader(8, 1, 20000, 20000, 20000);
    // 0xFF is the longest run, 63 bytes, so the data yields 64 bytes in all. The expected answer
    // is BAD_PCX and not BAD_MEM, so the mismatch has to be noticed without failing on the huge
    // size.
    lying.insert(lying.end(), {0xFF, 1, 2});
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    auto with = [&](size_t at, unsigned char v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    std::vector<Case> cases = {
        {"empty file", {}, BAD_PCX},
        {"header cut", Bytes(good.begin(), good.begin() + 100), BAD_PCX},
        {"data cut", Bytes(good.begin(), good.begin() + 131), BAD_PCX},
        {"not a PCX", with(0, 0x0B), BAD_PCX},
        {"unknown encoding", with(2, 2), BAD_PCX},
        {"xmax below xmin", with(4, 9), BAD_PCX},
        {"line shorter than its pixels", with(66, 2), BAD_PCX},
        {"2-bit pixels", with(3, 2), BAD_PCX},
        {"five planes", with(65, 5), BAD_PCX},
        {"run past the line", run_past_line, BAD_PCX},
        {"run past the image", run_past_image, BAD_PCX},
        {"runs far too few for the size", lying, BAD_PCX},
        {"absurd size", PcxHeader(8, 3, 65535, 65535, 65535), BAD_MEM},
        {"TGA named .pcx", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3}, BAD_PCX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = dir.file("bad.pcx");
        f2::WriteBytes(name, c.bytes);
        // The library call on an existing image leaves it untouched.
        kvtest::TestImage img(16, 16, 8);
        kvtest::FillGray(img.get(), [](int x, int y) { return x * 3 + y; });
        // Taken once per file and compared after loadpcx, before load_pcx is given the same image.
        auto before = f2::Snapshot(img.get());
        EXPECT_EQ(loadpcx(name.c_str(), img.get()), c.code);
        EXPECT_EQ(f2::Snapshot(img.get()), before);
        // The table routine answers the same and keeps WrFileType.
        WrFileType = 3;
        EXPECT_EQ(load_pcx(name.c_str(), img.get()), c.code);
        EXPECT_EQ(WrFileType, 3);
        char text[INFO_TEXT_SIZE];
        // info_pcx is checked only where the header is incomplete or the size is absurd; for
        // damage in other places this test sets no rule.
        if (c.code == BAD_MEM || c.bytes.size() < 128) {
            EXPECT_EQ(info_pcx(name.c_str(), text), c.code);
        }
    }
    kvtest::TestImage img(16, 16, 8);
    EXPECT_EQ(load_pcx(dir.file("missing.pcx").c_str(), img.get()), BAD_OPN);
}

TEST(Formats2Pcx, WrongDepthAndFailedAllocationChangeNothing) {
    f2::TempDir dir;
    std::string name = dir.file("s.pcx");
    f2::WriteBytes(name, SmallPcx8());
    kvtest::TestImage rgb(16, 16, 24);
    EXPECT_EQ(loadpcx(name.c_str(), rgb.get()), BAD_BPP);
    kvtest::TestImage img(16, 16, 8);
    auto before = f2::Snapshot(img.get());
    // Fails the first, second and third allocation in turn. Each must give BAD_MEM with the image
    // as it was, so nothing may be written to it before the last of them succeeds.
    for (long n = 0; n < 3; ++n) {
        kv_fail_allocations_after(n);
        int rc = loadpcx(name.c_str(), img.get());
        kv_fail_allocations_after(-1);
        EXPECT_EQ(rc, BAD_MEM) << n;
        EXPECT_EQ(f2::Snapshot(img.get()), before);
    }
    // A 4-bit image is refused on saving, although 16-colour files can be loaded as 8-bit.
    kvtest::TestImage four(20, 20, 4);
    EXPECT_EQ(savepcx(dir.file("four.pcx").c_str(), four.get()), BAD_BPP);
    EXPECT_EQ(savepcx("/nonexistent-dir/x.pcx", img.get()), BAD_CRT);
}

}  // namespace
