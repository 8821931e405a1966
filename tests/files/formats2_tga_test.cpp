// TGA: round trips (raw and run-length, each depth), the many pixel layouts
// of files written elsewhere, the description text and damaged files.
#include "tests/files/formats2_util.h"

namespace {

using f2::Bytes;

// Writes the 18 header bytes in file order, then idlen filler bytes, so map and pixel data can be
// appended directly. The damaged-file cases patch bytes by offset and depend on this order: 0 ID
// length, 1 map flag, 2 type, 3 first map index, 5 map count, 7 map entry bits, 12 width, 14
// height, 16 bits per pixel, 17 descriptor.
Bytes TgaHeader(int type, unsigned w, unsigned h, int bpp, int desc = 0, int cmtype = 0, unsigned first = 0,
                unsigned count = 0, int entry = 0, int idlen = 0) {
    Bytes b = {(unsigned char)idlen, (unsigned char)cmtype, (unsigned char)type};
    f2::Put16(b, first);
    f2::Put16(b, count);
    b.push_back((unsigned char)entry);
    f2::Put16(b, 0);
    f2::Put16(b, 0);
    f2::Put16(b, w);
    f2::Put16(b, h);
    b.push_back((unsigned char)bpp);
    b.push_back((unsigned char)desc);
    for (int i = 0; i < idlen; ++i) b.push_back('x');
    return b;
}

// The 3 x 2 picture every layout below encodes, blue-green-red, top row
// first. Its values survive 5-bit channels (0, 66, 132, 255).
const unsigned char kPic[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                     {{66, 132, 255}, {66, 132, 255}, {66, 132, 255}}};

// Keeps the top five bits of each channel, red highest. {66, 132, 255} becomes blue 8, green 16,
// red 31, packed as 0x7E08. A reader must widen these back to exactly 66, 132 and 255; a plain
// shift left by three would give 64, 128 and 248.
unsigned Pack16(const unsigned char* bgr) {
    return (unsigned)(bgr[2] >> 3) << 10 | (unsigned)(bgr[1] >> 3) << 5 | (unsigned)(bgr[0] >> 3);
}

void PutPixel(Bytes& b, const unsigned char* bgr, int bpp) {
    if (bpp == 16) {
        // Bit 15 is no colour bit. Setting it on each pixel exposes a reader that lets it leak
        // into red.
        f2::Put16(b, Pack16(bgr) | 0x8000);
    } else {
        b.insert(b.end(), bgr, bgr + 3);
        if (bpp == 32) b.push_back(0x5A);  // alpha, dropped
    }
}

// Raw true-colour file of kPic: rows in origin order, columns in direction order.
Bytes RawPic(int bpp, bool top, bool rtl) {
    // 0x20 marks top row first and 0x10 right to left; the 8 declares eight alpha bits for 32-bit
    // pixels.
    Bytes b = TgaHeader(2, 3, 2, bpp, (top ? 0x20 : 0) | (rtl ? 0x10 : 0) | (bpp == 32 ? 8 : 0));
    // The picture is mirrored to match the descriptor, so each variant must load as the same kPic.
    // With top false the first row written is kPic[1]; with rtl true a row starts with column 2.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) PutPixel(b, kPic[top ? r : 1 - r][rtl ? 2 - c : c], bpp);
    return b;
}

// Flattens kPic to 18 bytes in the order AreaPixels yields for a 24-bit image, so the two vectors
// compare directly.
std::vector<uint8_t> PicPixels() {
    std::vector<uint8_t> v;
    for (auto& row : kPic)
        for (auto& px : row) v.insert(v.end(), px, px + 3);
    return v;
}

TEST(Formats2Tga, RoundTripRawAndRunLengthEveryDepth) {
    f2::TempDir dir;
    for (f2::Kind k : {f2::Kind::Gray8, f2::Kind::Pal8, f2::Kind::Rgb24}) {
        for (int ftype : {7, 8}) {
            SCOPED_TRACE(std::string(f2::KindName(k)) + (ftype == 8 ? " run-length" : " raw"));
            kvtest::TestImage src;
            // 37 pixels make rows of 37 or 111 bytes, neither a multiple of four, so row padding
            // written to the file by mistake would shift the rows after it.
            f2::MakeImage(src, k, 37, 19);
            // Long runs so that run packets are exercised, and a run of 130.
            for (int x = 0; x < 20; ++x) img_row(src.get(), 4)[x * (k == f2::Kind::Rgb24 ? 3 : 1)] = 0;
            std::string name = dir.file("a.tga");
            ASSERT_EQ(save_tga(name.c_str(), src.get(), ftype), 0);
            TgaData d;
            ASSERT_EQ(tgainfo(name.c_str(), &d), 0);
            // Raw types are 1 for colour-mapped, 2 for true colour and 3 for gray, and run-length
            // adds 8: Gray8 with ftype 8 must give 11.
            int base = k == f2::Kind::Rgb24 ? 2 : k == f2::Kind::Gray8 ? 3 : 1;
            EXPECT_EQ(d.ImageType, base + (ftype == 8 ? 8 : 0));
            // The target starts as a 1-bit 16 x 16 image, so load_tga has to replace both depth
            // and size before the comparison can hold.
            kvtest::TestImage dst(16, 16, 1);
            // -1 is neither expected value, so a leftover from the previous pass cannot satisfy
            // the check below.
            WrFileType = -1;
            ASSERT_EQ(load_tga(name.c_str(), dst.get()), 0);
            // Run-length true colour (type 10) reports 8. Run-length gray (11) and colour-mapped
            // (9) files report 7, although they were saved with ftype 8.
            EXPECT_EQ(WrFileType, d.ImageType == 10 ? 8 : 7);
            f2::ExpectSameImage(src.get(), dst.get());
        }
    }
    // A gray-flagged image whose palette is not the ramp keeps its colours.
    kvtest::TestImage tinted;
    f2::MakeImage(tinted, f2::Kind::Pal8, 21, 9);
    // The flag now contradicts the coloured palette from MakeImage. Saving must go by the palette
    // and choose type 1; a type 3 file would lose the colours.
    tinted.get()->imgtype = 1;
    std::string tname = dir.file("tinted.tga");
    ASSERT_EQ(savetga(tname.c_str(), tinted.get(), 0), 0);
    TgaData td;
    ASSERT_EQ(tgainfo(tname.c_str(), &td), 0);
    EXPECT_EQ(td.ImageType, 1);
    kvtest::TestImage tback(16, 16, 8);
    ASSERT_EQ(load_tga(tname.c_str(), tback.get()), 0);
    // Pixels and palette are compared separately because ExpectSameImage would also require equal
    // imgtype, and the source carries the contradictory 1.
    EXPECT_EQ(f2::AreaPixels(tback.get(), 0, 0, 21, 9), f2::AreaPixels(tinted.get(), 0, 0, 21, 9));
    EXPECT_EQ(f2::PaletteBytes(tback.get(), 256), f2::PaletteBytes(tinted.get(), 256));

    kvtest::TestImage wide(300, 16, 24);
    // The first 150 pixels of a row are one run, longer than the 128 a packet can hold, so it
    // takes at least two packets, such as 128 + 22. From x = 150 on neighbours differ, which
    // leaves a raw stretch that must be split as well.
    kvtest::Fill24(wide.get(), [](int x, int, int k) { return x < 150 ? 9 : x * k; });
    std::string name = dir.file("wide.tga");
    ASSERT_EQ(savetga(name.c_str(), wide.get(), 1), 0);
    kvtest::TestImage back(16, 16, 24);
    ASSERT_EQ(load_tga(name.c_str(), back.get()), 0);
    f2::ExpectSameImage(wide.get(), back.get());
}

TEST(Formats2Tga, ReadsEveryTrueColourLayout) {
    f2::TempDir dir;
    // Run-length, top row first: a raw packet of 2, a raw packet of 1, a
    // run of 3 for the second row.
    Bytes rle = TgaHeader(10, 3, 2, 24, 0x20);
    // The low seven bits of a packet's first byte hold the count minus one and the high bit marks
    // a run: 0x01 is two literal pixels, 0x00 one, and 0x82 one pixel repeated three times.
    rle.push_back(0x01);
    PutPixel(rle, kPic[0][0], 24);
    PutPixel(rle, kPic[0][1], 24);
    rle.push_back(0x00);
    PutPixel(rle, kPic[0][2], 24);
    rle.push_back(0x82);
    PutPixel(rle, kPic[1][0], 24);
    // A raw packet of 4 that runs on from the first row into the second.
    Bytes cross = TgaHeader(10, 3, 2, 24, 0x20);
    cross.push_back(0x03);  // raw packet of 4 pixels crossing the row end
    PutPixel(cross, kPic[0][0], 24);
    PutPixel(cross, kPic[0][1], 24);
    PutPixel(cross, kPic[0][2], 24);
    PutPixel(cross, kPic[1][0], 24);
    // The raw packet filled row 0 and one pixel of row 1; this run of two completes the six. A
    // reader that expects a new packet at each row start would go wrong here.
    cross.push_back(0x81);
    PutPixel(cross, kPic[1][1], 24);
    struct Case {
        const char* what;
        Bytes bytes;
        int type;
    };
    std::vector<Case> cases = {
        {"24-bit bottom-up", RawPic(24, false, false), 2},
        {"24-bit top-down", RawPic(24, true, false), 2},
        {"24-bit right to left", RawPic(24, false, true), 2},
        {"32-bit with alpha", RawPic(32, true, false), 2},
        {"16-bit", RawPic(16, false, false), 2},
        {"16-bit right to left top-down", RawPic(16, true, true), 2},
        {"run-length", rle, 10},
        {"packet across rows", cross, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = dir.file("p.tga");
        f2::WriteBytes(name, c.bytes);
        // The 8-bit target must be raised to 24 bits. The last check reads 13 columns from x = 3
        // over 16 rows, so the buffer must still be at least 16 x 16 afterwards.
        kvtest::TestImage dst(16, 16, 8);
        WrFileType = -1;
        ASSERT_EQ(load_tga(name.c_str(), dst.get()), 0);
        EXPECT_EQ(WrFileType, c.type == 10 ? 8 : 7);
        ASSERT_EQ(img_bpp(dst.get()), 24);
        EXPECT_EQ(f2::AreaPixels(dst.get(), 0, 0, 3, 2), PicPixels());
        // The raised buffer outside the file's picture stays black.
        EXPECT_EQ(f2::AreaPixels(dst.get(), 3, 0, 13, 16), std::vector<uint8_t>(13 * 16 * 3, 0));
    }
}

TEST(Formats2Tga, ColourMappedAndGrayFiles) {
    f2::TempDir dir;
    // Map of 4 entries starting at index 10, 16-bit entries; indices 10..13.
    Bytes cm = TgaHeader(1, 2, 2, 8, 0x20, 1, 10, 4, 16);
    const unsigned char cols[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {66, 132, 255}};
    for (auto& c : cols) f2::Put16(cm, Pack16(c));
    // Pixels hold absolute indices, not offsets into the stored map: 10 selects the first stored
    // entry. The loader must keep 10 to 13 and put the colours at those palette positions.
    cm.insert(cm.end(), {10, 11, 12, 13});
    std::string name = dir.file("cm.tga");
    f2::WriteBytes(name, cm);
    kvtest::TestImage dst(16, 16, 8);
    ASSERT_EQ(load_tga(name.c_str(), dst.get()), 0);
    EXPECT_EQ(WrFileType, 7);
    EXPECT_EQ(f2::AreaPixels(dst.get(), 0, 0, 2, 2), (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(dst.get()->imgtype, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dst.get()->palette[10 + i].rgbBlue, cols[i][0]);
        EXPECT_EQ(dst.get()->palette[10 + i].rgbGreen, cols[i][1]);
        EXPECT_EQ(dst.get()->palette[10 + i].rgbRed, cols[i][2]);
    }
    // Entry 9 lies just below the stored map, where an off-by-one would place a colour.
    EXPECT_EQ(dst.get()->palette[9].rgbRed, 0);

    // Run-length gray, bottom-up, with an ID field to skip.
    Bytes g = TgaHeader(11, 3, 2, 8, 0, 0, 0, 0, 0, 5);
    // 0x82 7 is a run of three sevens and 0x02 starts a raw packet of three. Rows come bottom-up,
    // so the sevens end up in the lower row and 1, 2, 3 in the upper.
    g.insert(g.end(), {0x82, 7, 0x02, 1, 2, 3});
    name = dir.file("g.tga");
    f2::WriteBytes(name, g);
    // The target still holds the colour-mapped picture, so imgtype has to change from 0 to 1.
    ASSERT_EQ(load_tga(name.c_str(), dst.get()), 0);
    EXPECT_EQ(WrFileType, 7);
    EXPECT_EQ(dst.get()->imgtype, 1);
    EXPECT_EQ(f2::AreaPixels(dst.get(), 0, 0, 3, 2), (std::vector<uint8_t>{1, 2, 3, 7, 7, 7}));
}

TEST(Formats2Tga, DescriptionText) {
    f2::TempDir dir;
    std::string name = dir.file("t.tga");
    f2::WriteBytes(name, RawPic(32, true, false));
    char text[INFO_TEXT_SIZE];
    ASSERT_EQ(info_tga(name.c_str(), text), 0);
    // The descriptor is 0x28, whose bit 5 gives origin 1. The file stores 32 bits per pixel, while
    // the last line gives 24, the depth left once alpha is dropped.
    EXPECT_EQ(std::string(text), "File name: " + name +
                                     "\nImage width: 3, Image length: 2\nBits per sample: 32\nScreen origin: 1\n"
                                     "Image type: 2\nKorvane bits per pixel: 24");
}

TEST(Formats2Tga, DamagedFilesAreRefusedAndLeaveTheImage) {
    f2::TempDir dir;
    Bytes good = RawPic(24, false, false);
    // Copies the valid 36-byte file (18 of header, 18 of pixels) and alters a single byte.
    auto with = [&](size_t at, unsigned char v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    Bytes past_end = TgaHeader(10, 3, 2, 24);
    past_end.push_back(0x86);  // a run of 7 pixels in a picture of 6
    PutPixel(past_end, kPic[0][0], 24);
    Bytes cut_packet = TgaHeader(10, 3, 2, 24);
    // 0x05 announces six literal pixels, 18 bytes, but four bytes follow.
    cut_packet.insert(cut_packet.end(), {0x05, 1, 2, 3, 4});
    Bytes below_map = TgaHeader(1, 2, 1, 8, 0, 1, 10, 2, 24);
    // Two 24-bit entries cover indices 10 and 11. The first pixel is valid; the second, 9, is
    // below the map.
    below_map.insert(below_map.end(), {1, 2, 3, 4, 5, 6, 10, 9});
    Bytes beyond_map = TgaHeader(9, 2, 1, 8, 0, 1, 10, 2, 24);
    // A run of two pixels with index 12, one past the last entry, 11.
    beyond_map.insert(beyond_map.end(), {1, 2, 3, 4, 5, 6, 0x81, 12});
    // Entries 200 to 299 would run past the end of a 256-entry palette.
    Bytes map_too_big = TgaHeader(1, 2, 1, 8, 0, 1, 200, 100, 24);
    // 400 million pixels announced, two bytes of packets given.
    Bytes lying = TgaHeader(11, 20000, 20000, 8);
    // 0xFF is a run of 128, the longest possible. 400 million pixels need at least 3,125,000
    // packets, so the file length alone disproves the size, and BAD_TGA is expected rather than
    // BAD_MEM.
    lying.insert(lying.end(), {0xFF, 7});
    Bytes id_beyond = good;
    // The ID field would end at byte 218 of a 36-byte file.
    id_beyond[0] = 200;
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    // The 65535 x 65535 case has no pixel bytes either, yet expects BAD_MEM: at 24 bits it needs
    // about 12.9 billion bytes, so for a raw file the size has to be judged before missing data
    // is.
    std::vector<Case> cases = {
        {"empty file", {}, BAD_TGA},
        {"header cut", Bytes(good.begin(), good.begin() + 10), BAD_TGA},
        {"pixels cut", Bytes(good.begin(), good.end() - 1), BAD_TGA},
        {"no image data (type 0)", with(2, 0), BAD_TGA},
        {"unknown type", with(2, 4), BAD_TGA},
        {"colour-mapped without a map", with(2, 1), BAD_TGA},
        {"12 bits per pixel", with(16, 12), BAD_TGA},
        {"interleaved rows", with(17, 0x40), BAD_TGA},
        {"zero width", with(12, 0), BAD_TGA},
        {"ID field beyond the file", id_beyond, BAD_TGA},
        {"run past the image", past_end, BAD_TGA},
        {"packet cut", cut_packet, BAD_TGA},
        {"index below the map", below_map, BAD_TGA},
        {"index beyond the map", beyond_map, BAD_TGA},
        {"map beyond 256 entries", map_too_big, BAD_TGA},
        {"packets far too few for the size", lying, BAD_TGA},
        {"absurd size", TgaHeader(2, 65535, 65535, 32), BAD_MEM},
        {"PCX named .tga", Bytes(128, 0x0A), BAD_TGA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = dir.file("bad.tga");
        f2::WriteBytes(name, c.bytes);
        // The destination has the depth the header announces (colour-mapped
        // and gray types are 8-bit), so that the damage itself is what is
        // refused.
        int type = c.bytes.size() > 2 ? c.bytes[2] & 7 : 0;
        // The mask with 7 drops the run-length bit, so 9 and 11 count as 1 and 3. A file too short
        // to have a type byte gets type 0 and a 24-bit target.
        int bpp = type == 1 || type == 3 ? 8 : 24;
        kvtest::TestImage img(16, 16, bpp);
        // Fills each row through buffwidth, padding included, because Snapshot covers the whole
        // buffer and so also shows a stray write past the last pixel.
        for (int y = 0; y < 16; ++y)
            for (unsigned i = 0; i < img.get()->buffwidth; ++i) img_row(img.get(), y)[i] = (unsigned char)(i * 3 + y);
        auto before = f2::Snapshot(img.get());
        EXPECT_EQ(loadtga(name.c_str(), img.get()), c.code);
        EXPECT_EQ(f2::Snapshot(img.get()), before);
        // 3 is neither 7 nor 8, so a failed load that still sets the file type is noticed.
        WrFileType = 3;
        EXPECT_EQ(load_tga(name.c_str(), img.get()), c.code);
        EXPECT_EQ(WrFileType, 3);
    }
    kvtest::TestImage img(16, 16, 24);
    EXPECT_EQ(load_tga(dir.file("missing.tga").c_str(), img.get()), BAD_OPN);
    char text[INFO_TEXT_SIZE];
    EXPECT_EQ(info_tga(dir.path.c_str(), text), BAD_OPN);  // a folder
    kvtest::TestImage one(20, 20, 1);
    // The first call fails on the 1-bit depth, the second on a compression argument other than the
    // 0 and 1 used above.
    EXPECT_EQ(savetga(dir.file("one.tga").c_str(), one.get(), 0), BAD_BPP);
    EXPECT_EQ(savetga(dir.file("c.tga").c_str(), img.get(), 2), BAD_RANGE);
}

}  // namespace
