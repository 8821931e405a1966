// GIF: round trips of each save mode, files made by hand (interlaced, local
// colour tables, frames inside a larger screen, no colour table), the
// description text and damaged files.
#include <gif_lib.h>

#include "tests/files/formats2_util.h"

namespace {

using f2::Bytes;

// A GIF writer independent of the one under test. Its LZW stream sends a
// clear code often enough that the code width never grows, so every pixel
// is one literal code.
struct GifFrame {
    // The position is relative to the screen given to MakeGif, which does not check that the frame
    // fits; the clipping case depends on that.
    unsigned left = 0, top = 0, w = 0, h = 0;
    bool interlaced = false;
    std::vector<uint8_t> local;  // RGB triplets of a local table, empty for none
    int codesize = 0;            // 0: from the table size
    // Kept in display order even for an interlaced frame, since MakeGif does the reordering. It
    // must hold w * h entries, because MakeGif copies whole rows out of it.
    std::vector<uint8_t> px;     // w x h indices, top row first
};

// Appends the code size byte, the packed codes in sub-blocks and the closing zero block. Each
// index must be below 1 << codesize, or it would collide with the clear and end codes or overflow
// the code width.
void PutLzw(Bytes& b, int codesize, const std::vector<uint8_t>& indices) {
    const unsigned clear = 1u << codesize, eoi = clear + 1, width = (unsigned)codesize + 1;
    // A decoder adds one table entry per code after the first one following a clear, starting at
    // clear + 2. For code size 4 the width is 5 and the limit is 32 - 16 - 3 = 13 literals, which
    // add entries 18 to 29 and stay short of 32, where codes would widen to 6 bits.
    const unsigned per_clear = (1u << width) - clear - 3;
    Bytes data;
    unsigned long acc = 0;
    unsigned bits = 0;
    auto code = [&](unsigned c) {
        // Codes are packed from the lowest bit up. Full bytes leave at once, so at most 7 bits
        // wait in acc when the next code arrives.
        acc |= (unsigned long)c << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back((uint8_t)(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        // This is also true for index 0, so a stream with pixels opens with a clear code. With no
        // pixels only the end code is written.
        if (i % per_clear == 0) code(clear);
        code(indices[i]);
    }
    code(eoi);
    // The last partial byte goes out with its unused high bits zero; without it the end code could
    // be lost.
    if (bits) data.push_back((uint8_t)acc);
    b.push_back((uint8_t)codesize);
    // A sub-block's length is a single byte, hence the limit of 255. The 809 data bytes of a 40 x
    // 30 frame at code size 4 become blocks of 255, 255, 255 and 44.
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = data.size() - i < 255 ? data.size() - i : 255;
        b.push_back((uint8_t)n);
        b.insert(b.end(), data.begin() + (long)i, data.begin() + (long)(i + n));
    }
    b.push_back(0);
}

// The smallest number of bits, at least 1, that can index the table: 2 entries give 1, 4 give 2
// and 16 give 4.
int TableBits(size_t entries) {
    int bits = 1;
    while ((1u << bits) < entries) ++bits;
    return bits;
}

// `global`: RGB triplets (a power of two of them) or empty; trans >= 0 adds
// a graphic control extension with that transparent index.
Bytes MakeGif(unsigned sw, unsigned sh, const std::vector<uint8_t>& global, const GifFrame& fr, int trans = -1,
              const char* version = "89a") {
    Bytes b = {'G', 'I', 'F'};
    b.insert(b.end(), version, version + 3);
    f2::Put16(b, sw);
    f2::Put16(b, sh);
    int gbits = global.empty() ? 0 : TableBits(global.size() / 3);
    // The top bit announces a global table and the low three bits hold its size as bits - 1, so 16
    // colours give 0xF3. Without a table the byte is 0x70, which ReadsFramesWrittenElsewhere looks
    // for at offset 10.
    b.push_back(global.empty() ? 0x70 : (uint8_t)(0xF0 | (gbits - 1)));
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), global.begin(), global.end());
    // A comment before the frame, to be skipped.
    b.insert(b.end(), {0x21, 0xFE, 3, 'k', 'v', '!', 0});
    // The 1 after the block length is the flag that makes the transparent index valid.
    if (trans >= 0) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, (uint8_t)trans, 0});
    b.push_back(0x2C);
    f2::Put16(b, fr.left);
    f2::Put16(b, fr.top);
    f2::Put16(b, fr.w);
    f2::Put16(b, fr.h);
    int lbits = fr.local.empty() ? 0 : TableBits(fr.local.size() / 3);
    // 0x80 marks a local table, 0x40 interlacing, and the low bits hold the table size as above.
    // An interlaced frame with 4 local colours gives 0xC1.
    b.push_back((uint8_t)((fr.local.empty() ? 0 : 0x80 | (lbits - 1)) | (fr.interlaced ? 0x40 : 0)));
    b.insert(b.end(), fr.local.begin(), fr.local.end());
    // Rows in the order they are stored.
    std::vector<uint8_t> stored;
    std::vector<unsigned> order;
    if (fr.interlaced) {
        // The four interlace passes. For 10 rows the stored order is 0, 8, then 4, then 2, 6, then
        // 1, 3, 5, 7, 9.
        const unsigned start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (unsigned r = start[p]; r < fr.h; r += step[p]) order.push_back(r);
    } else {
        for (unsigned r = 0; r < fr.h; ++r) order.push_back(r);
    }
    for (unsigned r : order) stored.insert(stored.end(), fr.px.begin() + r * fr.w, fr.px.begin() + (r + 1) * fr.w);
    // The local table takes precedence over the global one, and 8 bits serve a file with neither.
    // Two-colour images still use code size 2, the smallest the GIF format allows.
    int bits = lbits ? lbits : gbits ? gbits : 8;
    PutLzw(b, fr.codesize ? fr.codesize : (bits < 2 ? 2 : bits), stored);
    b.push_back(0x3B);
    return b;
}

// Each channel rises by its own step, so swapped channels or shifted entries are noticed. Ramp(16,
// 1, 2, 3) ends with (76, 47, 108).
std::vector<uint8_t> Ramp(int n, int r0, int g0, int b0) {
    std::vector<uint8_t> t;
    for (int i = 0; i < n; ++i) {
        t.push_back((uint8_t)(r0 + 5 * i));
        t.push_back((uint8_t)(g0 + 3 * i));
        t.push_back((uint8_t)(b0 + 7 * i));
    }
    return t;
}

// The modulo keeps each index inside a table of the given size, and the x * y term makes rows
// differ by more than a shift. With 16 colours, pixel (3, 2) is (9 + 10 + 6) % 16 = 9.
GifFrame Frame(unsigned w, unsigned h, int colours, bool interlaced) {
    GifFrame f;
    f.w = w;
    f.h = h;
    f.interlaced = interlaced;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) f.px.push_back((uint8_t)((x * 3 + y * 5 + x * y) % (unsigned)colours));
    return f;
}

// Calls with the same name overwrite the same file, so a returned path is good only until the next
// such call.
std::string Saved(const f2::TempDir& dir, const Bytes& b, const char* name = "h.gif") {
    std::string n = dir.file(name);
    f2::WriteBytes(n, b);
    return n;
}

TEST(Formats2Gif, RoundTripEachSaveModeAndDepth) {
    f2::TempDir dir;
    struct Mode {
        int savemode, trans;
        int version, lace, bckcol;
    };
    // In these rows an odd mode is sequential and an even one interlaced, while 8 and above give
    // version 89. The last row shows that a transparent colour turns mode 1 from version 87 into
    // 89, as only GIF89a can store it.
    const Mode modes[] = {{9, -1, 89, 0, -1}, {8, -1, 89, 1, -1}, {1, -1, 87, 0, -1}, {0, -1, 87, 1, -1}, {1, 1, 89, 0, 1}};
    for (f2::Kind k : {f2::Kind::Bits1, f2::Kind::Gray8, f2::Kind::Pal8}) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(f2::KindName(k)) + " mode " + std::to_string(m.savemode) + " trans " +
                         std::to_string(m.trans));
            kvtest::TestImage src;
            f2::MakeImage(src, k, 37, 19);
            std::string name = dir.file("a.gif");
            ASSERT_EQ(savegifex(name.c_str(), src.get(), m.savemode, m.trans), 0);
            GifData d;
            ASSERT_EQ(gifinfo(name.c_str(), &d), 0);
            EXPECT_EQ(d.GIFvers, m.version);
            EXPECT_EQ(d.Laceflag, m.lace);
            EXPECT_EQ(d.BckCol, m.bckcol);
            EXPECT_EQ(d.vbitcount, img_bpp(src.get()));
            // Starts with another size and depth than the file, so the checks below pass only if
            // load_gif replaces the image's buffer.
            kvtest::TestImage dst(16, 16, 24);
            WrFileType = -1;
            ASSERT_EQ(load_gif(name.c_str(), dst.get()), 0);
            EXPECT_EQ(WrFileType, 6);
            EXPECT_EQ(img_width(dst.get()), 37);
            EXPECT_EQ(img_height(dst.get()), 19);
            f2::ExpectSameImage(src.get(), dst.get());
        }
    }
}

// giflib's own reader sees what the table's save routine wrote.
TEST(Formats2Gif, SavedFileReadsBackThroughTheLibrary) {
    f2::TempDir dir;
    kvtest::TestImage src;
    f2::MakeImage(src, f2::Kind::Pal8, 37, 19);
    // The corners are inclusive: columns 2 to 30 and rows 3 to 17 make the 29 x 15 frame expected
    // below.
    ASSERT_EQ(setimagearea(src.get(), 2, 3, 30, 17), 0);
    std::string name = dir.file("lib.gif");
    ASSERT_EQ(save_gif(name.c_str(), src.get(), 6), 0);
    Bytes head = f2::ReadBytes(name);
    ASSERT_GE(head.size(), 6u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 6), "GIF89a");
    int err = 0;
    GifFileType* gif = DGifOpenFileName(name.c_str(), &err);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 1);
    // This refers to memory owned by gif, so the pixels and colours must be read before
    // DGifCloseFile.
    const SavedImage& im = gif->SavedImages[0];
    EXPECT_EQ(im.ImageDesc.Width, 29);
    EXPECT_EQ(im.ImageDesc.Height, 15);
    EXPECT_FALSE(im.ImageDesc.Interlace);
    std::vector<uint8_t> got(im.RasterBits, im.RasterBits + 29 * 15);
    EXPECT_EQ(got, f2::AreaPixels(src.get(), 2, 3, 29, 15));
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_EQ(gif->SColorMap->Colors[200].Red, src.get()->palette[200].rgbRed);
    EXPECT_EQ(gif->SColorMap->Colors[200].Blue, src.get()->palette[200].rgbBlue);
    DGifCloseFile(gif, &err);
}

TEST(Formats2Gif, ReadsFramesWrittenElsewhere) {
    f2::TempDir dir;
    struct Case {
        const char* what;
        Bytes bytes;
        GifFrame frame;
        std::vector<uint8_t> table;  // the colours the pixels index
        int bpp;
        unsigned sw, sh;
    };
    std::vector<Case> cases;
    {
        GifFrame f = Frame(13, 10, 16, false);
        cases.push_back({"sequential, global table", MakeGif(13, 10, Ramp(16, 1, 2, 3), f), f, Ramp(16, 1, 2, 3), 8, 13, 10});
    }
    {
        GifFrame f = Frame(13, 10, 16, true);
        cases.push_back({"interlaced", MakeGif(13, 10, Ramp(16, 1, 2, 3), f), f, Ramp(16, 1, 2, 3), 8, 13, 10});
    }
    {
        // The global table has other colours than the local one, so a loader that picked the wrong
        // table would fail the palette check. Interlacing and an offset are combined with it here.
        GifFrame f = Frame(5, 9, 4, true);
        f.local = Ramp(4, 100, 50, 20);
        f.left = 3;
        f.top = 2;
        cases.push_back({"local table, frame inside the screen", MakeGif(20, 17, Ramp(16, 1, 2, 3), f), f,
                         Ramp(4, 100, 50, 20), 8, 20, 17});
    }
    {
        GifFrame f = Frame(11, 3, 2, false);
        cases.push_back({"two colours load as 1-bit", MakeGif(11, 3, {0, 0, 0, 250, 240, 230}, f), f,
                         {0, 0, 0, 250, 240, 230}, 1, 11, 3});
    }
    {
        // The indices go up to 199 at most while the expected table has 256 gray entries, since
        // with no table in the file the whole gray ramp is expected.
        GifFrame f = Frame(6, 4, 200, false);
        std::vector<uint8_t> gray;
        for (int i = 0; i < 256; ++i) gray.insert(gray.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i});
        cases.push_back({"no colour table: gray levels", MakeGif(6, 4, {}, f, -1, "87a"), f, gray, 8, 6, 4});
    }
    {
        // The frame covers columns 2 to 8 of a screen 6 wide, so only its first four columns can
        // be seen.
        GifFrame f = Frame(7, 5, 8, false);
        f.left = 2;
        cases.push_back({"frame wider than the screen is clipped", MakeGif(6, 5, Ramp(8, 9, 9, 9), f), f,
                         Ramp(8, 9, 9, 9), 8, 6, 5});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = Saved(dir, c.bytes);
        GifData d;
        ASSERT_EQ(gifinfo(name.c_str(), &d), 0);
        // The reported size is the screen's, not the frame's: 20 x 17 for the 5 x 9 frame.
        EXPECT_EQ(d.width, c.sw);
        EXPECT_EQ(d.length, c.sh);
        EXPECT_EQ(d.Laceflag, c.frame.interlaced ? 1 : 0);
        kvtest::TestImage dst(16, 16, 24);
        ASSERT_EQ(load_gif(name.c_str(), dst.get()), 0);
        ASSERT_EQ(img_bpp(dst.get()), c.bpp);
        // The image may be wider than the screen, so the comparison below takes just the top-left
        // sw x sh pixels.
        ASSERT_GE(img_width(dst.get()), (int)c.sw);
        // Pixels of the screen outside the frame stay 0 (the fresh buffer).
        std::vector<uint8_t> want(c.sw * c.sh, 0);
        // Moves each frame pixel by the frame's offset and drops those outside the screen. The
        // first pixel of the frame at (3, 2) goes to 2 * 20 + 3 = 43.
        for (unsigned y = 0; y < c.frame.h; ++y)
            for (unsigned x = 0; x < c.frame.w; ++x)
                if (c.frame.left + x < c.sw && c.frame.top + y < c.sh)
                    want[(c.frame.top + y) * c.sw + c.frame.left + x] = c.frame.px[y * c.frame.w + x];
        EXPECT_EQ(f2::AreaPixels(dst.get(), 0, 0, (int)c.sw, (int)c.sh), want);
        std::vector<uint8_t> pal = f2::PaletteBytes(dst.get(), (int)c.table.size() / 3);
        EXPECT_EQ(pal, c.table);
        // Byte 10 is 0x70 only in the file without a global table, and that one must be marked as
        // gray.
        EXPECT_EQ(dst.get()->imgtype, c.bytes[10] == 0x70 ? 1 : 0);
    }
}

TEST(Formats2Gif, DescriptionText) {
    f2::TempDir dir;
    GifFrame f = Frame(13, 10, 4, true);
    f.local = Ramp(4, 100, 50, 20);
    // The 4-colour table alone would give code size 2. Setting 3 makes the code size differ from
    // the bits per pixel, so the text cannot show one for the other unnoticed.
    f.codesize = 3;
    std::string name = Saved(dir, MakeGif(21, 12, Ramp(16, 1, 2, 3), f, 2));
    char text[INFO_TEXT_SIZE];
    ASSERT_EQ(info_gif(name.c_str(), text), 0);
    EXPECT_EQ(std::string(text), "File name: " + name +
                                     "\nImage width: 21, Image length: 12\nBits per pixel: 2, Code size: 3\n"
                                     "Interlace flag: 1, GIF version: 89\nTransparent color: 2, Korvane bits per pixel: 8");
    kvtest::TestImage one;
    f2::MakeImage(one, f2::Kind::Bits1, 37, 19);
    name = dir.file("one.gif");
    ASSERT_EQ(save_gif(name.c_str(), one.get(), 6), 0);
    ASSERT_EQ(info_gif(name.c_str(), text), 0);
    EXPECT_EQ(std::string(text), "File name: " + name +
                                     "\nImage width: 37, Image length: 19\nBits per pixel: 1, Code size: 2\n"
                                     "Interlace flag: 0, GIF version: 89\nTransparent color: -1, Korvane bits per pixel: 1");
}

TEST(Formats2Gif, DamagedFilesAreRefusedAndLeaveTheImage) {
    f2::TempDir dir;
    GifFrame fr = Frame(9, 6, 16, false);
    Bytes good = MakeGif(9, 6, Ramp(16, 1, 2, 3), fr);
    // Changes one byte in a copy, so each damaged file differs from the good one in a single
    // place.
    auto with = [&](size_t at, unsigned char v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // The offset is 68. The image descriptor is 10 bytes long, so desc + 10 is the LZW code size
    // byte.
    const size_t desc = 13 + 48 + 7;  // header, table, comment: the 0x2C
    GifFrame beyond = fr;
    // At code size 4 the value 17 would be the end code. Code size 5 lets it pass as a pixel, so
    // the refusal has to come from the check against the table.
    beyond.codesize = 5;
    beyond.px[20] = 17;  // an index past the 16 colours of the table
    GifFrame zero = fr;
    zero.w = 0;
    zero.px.clear();
    // Everything up to the frame is kept and closed properly, so the absence of a frame is the
    // only defect.
    Bytes trailer_only = Bytes(good.begin(), good.begin() + (long)desc);
    trailer_only.push_back(0x3B);
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    std::vector<Case> cases = {
        {"empty file", {}, BAD_GIF},
        {"not a GIF", with(0, 'J'), BAD_GIF},
        {"unknown version", with(4, '8'), BAD_GIF},
        {"screen header cut", Bytes(good.begin(), good.begin() + 10), BAD_GIF},
        {"colour table cut", Bytes(good.begin(), good.begin() + 40), BAD_GIF},
        {"extension cut", Bytes(good.begin(), good.begin() + 65), BAD_GIF},
        {"no frame before the trailer", trailer_only, BAD_GIF},
        {"unknown block", with(desc, 0x2D), BAD_GIF},
        {"frame of zero width", MakeGif(9, 6, Ramp(16, 1, 2, 3), zero), BAD_GIF},
        {"code size 0", with(desc + 10, 0), BAD_GIF},
        {"code size 12", with(desc + 10, 12), BAD_GIF},
        {"index beyond the table", MakeGif(9, 6, Ramp(16, 1, 2, 3), beyond), BAD_GIF},
        {"TGA named .gif", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3}, BAD_GIF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = Saved(dir, c.bytes, "bad.gif");
        kvtest::TestImage img(16, 16, 8);
        kvtest::FillGray(img.get(), [](int x, int y) { return x * 3 + y; });
        auto before = f2::Snapshot(img.get());
        EXPECT_EQ(loadgif(name.c_str(), img.get()), c.code);
        EXPECT_EQ(f2::Snapshot(img.get()), before);
        WrFileType = 3;
        EXPECT_EQ(load_gif(name.c_str(), img.get()), c.code);
        EXPECT_EQ(WrFileType, 3);
        char text[INFO_TEXT_SIZE];
        // The frame starts at offset 68, so files this short end before a full descriptor. For
        // longer files nothing is required of info_gif here.
        if (c.bytes.size() < 70) {
            EXPECT_EQ(info_gif(name.c_str(), text), c.code);
        }
    }
    kvtest::TestImage img(16, 16, 8);
    EXPECT_EQ(load_gif(dir.file("missing.gif").c_str(), img.get()), BAD_OPN);
}

// A code stream that stops part way keeps the rows decoded so far; the
// table counts it as a successful load. The library reads whole data
// sub-blocks, so the frame spans several of them and the cut falls in a
// late one.
TEST(Formats2Gif, CutCodeStreamKeepsTheDecodedRows) {
    f2::TempDir dir;
    GifFrame fr = Frame(40, 30, 16, false);
    Bytes full = MakeGif(40, 30, Ramp(16, 1, 2, 3), fr);
    ASSERT_GT(full.size(), 800u);
    // The full file has 894 bytes, so 594 remain. They include two whole sub-blocks, 510 bytes or
    // 816 codes, which hold 757 pixels: 18 complete rows, well above the ten compared below.
    Bytes cut(full.begin(), full.end() - 300);
    std::string name = Saved(dir, cut);
    kvtest::TestImage img(40, 30, 8);
    // The two entry points differ on purpose in this test: loadgif reports the damage, while
    // load_gif returns 0 and sets WrFileType for the same file.
    EXPECT_EQ(loadgif(name.c_str(), img.get()), BAD_DATA_IN_FILE);
    WrFileType = 3;
    ASSERT_EQ(load_gif(name.c_str(), img.get()), 0);
    EXPECT_EQ(WrFileType, 6);
    std::vector<uint8_t> first_rows(fr.px.begin(), fr.px.begin() + 40 * 10);
    EXPECT_EQ(f2::AreaPixels(img.get(), 0, 0, 40, 10), first_rows);
    // The rows never decoded stay as the fresh buffer has them.
    EXPECT_EQ(f2::AreaPixels(img.get(), 0, 29, 40, 1), std::vector<uint8_t>(40, 0));
}

TEST(Formats2Gif, RefusedSavesAndDestinations) {
    f2::TempDir dir;
    kvtest::TestImage rgb(20, 20, 24);
    EXPECT_EQ(savegifex(dir.file("c.gif").c_str(), rgb.get(), 9, -1), BAD_BPP);
    kvtest::TestImage img(20, 20, 8);
    // Mode 2 is not among the accepted modes, and 256 is one past the highest index a byte can
    // hold.
    EXPECT_EQ(savegifex(dir.file("m.gif").c_str(), img.get(), 2, -1), BAD_RANGE);
    EXPECT_EQ(savegifex(dir.file("t.gif").c_str(), img.get(), 9, 256), BAD_RANGE);
    EXPECT_EQ(savegifex("/nonexistent-dir/x.gif", img.get(), 9, -1), BAD_CRT);
    std::string name = dir.file("ok.gif");
    ASSERT_EQ(savegifex(name.c_str(), img.get(), 9, -1), 0);
    // An 8-bit file into a 1-bit image, and failed work allocations.
    kvtest::TestImage one(16, 16, 1);
    EXPECT_EQ(loadgif(name.c_str(), one.get()), BAD_BPP);
    kvtest::TestImage dst(20, 20, 8);
    kvtest::FillGray(dst.get(), [](int x, int y) { return x + 2 * y; });
    auto before = f2::Snapshot(dst.get());
    // The file, the row of the checking pass, the row of the writing pass.
    for (long n = 0; n < 3; ++n) {
        // Lets n allocations succeed and fails the next, so each pass stops the load at a later
        // stage. The setting is undone before the checks run.
        kv_fail_allocations_after(n);
        int rc = loadgif(name.c_str(), dst.get());
        kv_fail_allocations_after(-1);
        EXPECT_EQ(rc, BAD_MEM) << n;
        EXPECT_EQ(f2::Snapshot(dst.get()), before);
    }
}

}  // namespace
