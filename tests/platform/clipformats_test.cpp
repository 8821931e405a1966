// The clipboard's exchange formats: packed DIBs to and from BMP and PNG
// files, the palette record, and damaged data from other programs.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"
#include "platform/win/common/clipformats.h"

namespace {

// Owns the buffer of d and frees it at scope end. Do not copy an Img: both copies would free the
// same buffer. The constructor uses EXPECT because ASSERT returns from the function, which a
// constructor does not allow.
struct Img {
    imgdes d{};
    Img(int w, int h, int bpp) { EXPECT_EQ(allocimage(&d, w, h, bpp), 0); }
    ~Img() { freeimage(&d); }
};

// A packed DIB of a w x h image of depth bpp with distinct pixel bytes and,
// for palette depths, a coloured palette.
KvBytes MakeDib(int w, int h, int bpp, bool grayPalette) {
    Img img(w, h, bpp);
    // Fills rows through buffwidth, padding included. A step of 7 repeats only after 256 bytes and
    // each row is offset by 31, so swapped columns or rows show.
    for (int y = 0; y < h; ++y)
        for (unsigned k = 0; k < img.d.buffwidth; ++k) img_row(&img.d, (unsigned)y)[k] = (uint8_t)(y * 31 + k * 7);
    if (bpp <= 8 && !grayPalette) {
        // RGBQUAD starts with blue, so entry 1 is blue 1, green 254, red 3. The three channels
        // follow different formulas, which exposes exchanged channels. With grayPalette set, the
        // palette and imgtype from allocimage stay as they are.
        for (int i = 0; i < img.d.colors; ++i) img.d.palette[i] = RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 3), 0};
        img.d.imgtype = 0;
    }
    unsigned char* dib = nullptr;
    size_t n = 0;
    EXPECT_EQ(imagetodib(&img.d, &dib, &n), 0);
    // imagetodib hands over a buffer that must go back through kv_free, so the bytes are copied
    // first.
    KvBytes out(dib, dib + n);
    kv_free(dib);
    return out;
}

// Every pixel (as its colour) of two DIBs is the same.
void ExpectSameColours(const KvBytes& a, const KvBytes& b) {
    // Both DIBs are expanded to images and compared by colour, not by byte, since a trip through
    // PNG may change the depth and with it the indices and palette size.
    imgdes x{}, y{};
    ASSERT_EQ(dibtoimage(a.data(), a.size(), &x), 0);
    ASSERT_EQ(dibtoimage(b.data(), b.size(), &y), 0);
    ASSERT_EQ(img_width(&x), img_width(&y));
    ASSERT_EQ(img_height(&x), img_height(&y));
    // Gives a pixel as 0xRRGGBB at either depth, looking indices up in the image's own palette.
    auto colour = [](const imgdes& d, int px, int py) {
        const unsigned char* row = img_row(&d, (unsigned)py);
        const int bpp = img_bpp(&d);
        if (bpp == 24) return (uint32_t)(row[3 * px] | row[3 * px + 1] << 8 | row[3 * px + 2] << 16);
        // Packed pixels start at the high end of a byte. At 4 bits, px 1 is the low half of byte
        // 0; at 1 bit, px 10 is in byte 1, shifted right by 5.
        int v = bpp == 8 ? row[px] : bpp == 4 ? (row[px >> 1] >> ((px & 1) ? 0 : 4)) & 15 : (row[px >> 3] >> (7 - (px & 7))) & 1;
        const RGBQUAD q = d.palette[v];
        return (uint32_t)(q.rgbBlue | q.rgbGreen << 8 | q.rgbRed << 16);
    };
    for (int py = 0; py < img_height(&x); ++py)
        for (int px = 0; px < img_width(&x); ++px) ASSERT_EQ(colour(x, px, py), colour(y, px, py)) << px << "," << py;
    freeimage(&x);
    freeimage(&y);
}

// The gray flag matters for palette depths; it keeps MakeDib from colouring the palette.
struct DepthCase {
    int bpp;
    bool gray;
};
const DepthCase kDepths[] = {{1, false}, {4, false}, {8, true}, {8, false}, {24, false}};

TEST(ClipFormats, DibThroughBmpFileAndBack) {
    for (const DepthCase& c : kDepths) {
        SCOPED_TRACE(c.bpp);
        // At width 13 a row takes 2, 7, 13 or 39 bytes for 1, 4, 8 or 24 bits, so each depth needs
        // padding to reach a multiple of four.
        const KvBytes dib = MakeDib(13, 7, c.bpp, c.gray);
        KvBytes bmp, back;
        ASSERT_TRUE(kv_clip_dib_to_bmp(dib.data(), dib.size(), &bmp));
        ASSERT_EQ(bmp[0], 'B');
        ASSERT_EQ(bmp[1], 'M');
        uint32_t fileSize, offBits;
        std::memcpy(&fileSize, &bmp[2], 4);
        std::memcpy(&offBits, &bmp[10], 4);
        EXPECT_EQ(fileSize, bmp.size());
        // A 14-byte file header, the 40-byte info header and four bytes per palette entry: 62 at 1
        // bit, 1078 at 8 bits and 54 at 24 bits, which has no palette.
        EXPECT_EQ(offBits, 14 + 40 + 4 * (c.bpp <= 8 ? (1u << c.bpp) : 0));
        ASSERT_TRUE(kv_clip_bmp_to_dib(bmp.data(), bmp.size(), &back));
        EXPECT_EQ(back, dib);
        // A bare packed DIB is taken as it is.
        ASSERT_TRUE(kv_clip_bmp_to_dib(dib.data(), dib.size(), &back));
        // back still held the earlier result, so equality also shows that the output is replaced,
        // not appended to.
        EXPECT_EQ(back, dib);
    }
}

TEST(ClipFormats, DibThroughPngKeepsEveryColour) {
    for (const DepthCase& c : kDepths) {
        SCOPED_TRACE(c.bpp);
        const KvBytes dib = MakeDib(21, 9, c.bpp, c.gray);
        KvBytes png, back;
        ASSERT_TRUE(kv_clip_dib_to_png(dib.data(), dib.size(), &png));
        ASSERT_TRUE(kv_clip_png_to_dib(png.data(), png.size(), &back));
        ExpectSameColours(dib, back);
        imgdes b{};
        ASSERT_EQ(dibtoimage(back.data(), back.size(), &b), 0);
        // Gray stays 8-bit gray, palettes come back as 8-bit palette images.
        EXPECT_EQ(img_bpp(&b), c.bpp == 24 ? 24 : 8);
        // Checked in both directions: the gray case must come back flagged gray, and the coloured
        // ones must not.
        EXPECT_EQ(b.imgtype == 1, c.gray);
        freeimage(&b);
    }
}

// An RGBA or gray+alpha PNG as another program would offer it.
KvBytes AlphaPng(int colorType, const std::vector<uint8_t>& pixels, int w, int h) {
    KvBytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A lambda passed as a C callback cannot capture, so the address of out travels as libpng's
    // I/O pointer and is fetched back inside. Each call appends one chunk of output.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<KvBytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Just two layouts are served: four channels for RGBA, otherwise two. The pixels must hold w *
    // h * ch bytes, with no padding between rows.
    const int ch = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 2;
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(pixels.data() + (size_t)y * w * ch));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(ClipFormats, AlphaIsCompositedOverWhite) {
    // Opaque red, half-transparent black, fully transparent blue.
    const KvBytes rgba = AlphaPng(PNG_COLOR_TYPE_RGBA, {255, 0, 0, 255, 0, 0, 0, 128, 0, 0, 255, 0}, 3, 1);
    KvBytes dib;
    ASSERT_TRUE(kv_clip_png_to_dib(rgba.data(), rgba.size(), &dib));
    imgdes d{};
    ASSERT_EQ(dibtoimage(dib.data(), dib.size(), &d), 0);
    ASSERT_EQ(img_bpp(&d), 24);
    const unsigned char* p = img_row(&d, 0);
    // Over white, black with alpha 128 gives 255 * (255 - 128) / 255 = 127. The transparent pixel
    // turns white and its blue vanishes.
    const uint8_t expected[] = {0, 0, 255, 127, 127, 127, 255, 255, 255};  // B, G, R
    EXPECT_EQ(0, std::memcmp(p, expected, 9));
    freeimage(&d);

    // Opaque black stays 0, while gray 100 with alpha 0 becomes 255. The result must remain 8-bit
    // gray instead of widening to 24 bits.
    const KvBytes ga = AlphaPng(PNG_COLOR_TYPE_GRAY_ALPHA, {0, 255, 100, 0}, 2, 1);
    ASSERT_TRUE(kv_clip_png_to_dib(ga.data(), ga.size(), &dib));
    ASSERT_EQ(dibtoimage(dib.data(), dib.size(), &d), 0);
    ASSERT_EQ(img_bpp(&d), 8);
    EXPECT_EQ(d.imgtype, 1);
    EXPECT_EQ(img_row(&d, 0)[0], 0);
    EXPECT_EQ(img_row(&d, 0)[1], 255);
    freeimage(&d);
}

TEST(ClipFormats, DamagedDataIsAbsent) {
    const KvBytes good = MakeDib(10, 4, 8, false);
    KvBytes out, png;
    ASSERT_TRUE(kv_clip_dib_to_png(good.data(), good.size(), &png));
    struct Case {
        const char* what;
        KvBytes data;
    };
    std::vector<Case> cases;
    // Half the length ends inside the 1024-byte palette, before the first pixel.
    cases.push_back({"truncated DIB", KvBytes(good.begin(), good.begin() + (long)good.size() / 2)});
    KvBytes huge = good;
    const int32_t width = 0x7fffffff;
    // Offset 4 of the info header is the width. Rounding this value up to a multiple of four
    // already overflows a signed 32-bit integer.
    std::memcpy(&huge[4], &width, 4);
    cases.push_back({"huge width", huge});
    KvBytes bits7 = good;
    bits7[14] = 7;
    cases.push_back({"bit count 7", bits7});
    KvBytes lyingColors = good;
    const uint32_t colors = 10000;
    // Offset 32 is the number of palette colours used; 10000 entries would take 40000 bytes, far
    // more than the block has.
    std::memcpy(&lyingColors[32], &colors, 4);
    cases.push_back({"colour count 10000", lyingColors});
    // This is the older 12-byte header with 16-bit sizes, here 1 x 1 at 8 bits.
    cases.push_back({"header size 12", KvBytes{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 8, 0}});
    cases.push_back({"empty", KvBytes{}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(kv_clip_bmp_to_dib(c.data.data(), c.data.size(), &out));
        EXPECT_FALSE(kv_clip_dib_to_png(c.data.data(), c.data.size(), &out));
        EXPECT_FALSE(kv_clip_dib_to_bmp(c.data.data(), c.data.size(), &out));
    }
    // 8 bytes are the PNG signature alone and 33 add the complete IHDR chunk. The last cut removes
    // one byte of the final checksum, so a file must be refused even when all its pixel data is
    // there.
    for (size_t cut : {(size_t)0, (size_t)8, (size_t)33, png.size() / 2, png.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(kv_clip_png_to_dib(png.data(), cut, &out));
    }
}

TEST(ClipFormats, PaletteRecord) {
    KvPaletteEntry e[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    KvBytes bytes;
    ASSERT_TRUE(kv_clip_palette_to_bytes(e, 3, &bytes));
    // Two bytes of version, two of entry count, then four per entry: 4 + 3 * 4 = 16.
    EXPECT_EQ(bytes.size(), 16u);
    std::vector<KvPaletteEntry> back;
    ASSERT_TRUE(kv_clip_bytes_to_palette(bytes.data(), bytes.size(), &back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].blue, 9);
    // A count that does not match the length, a wrong version, no entries.
    KvBytes lying = bytes;
    lying[2] = 0x10;
    lying[3] = 0x27;  // 10000 entries announced, 3 present
    EXPECT_FALSE(kv_clip_bytes_to_palette(lying.data(), lying.size(), &back));
    KvBytes version = bytes;
    // Byte 1 is the high byte of the version, so 0x0300 becomes 0x0200.
    version[1] = 2;
    EXPECT_FALSE(kv_clip_bytes_to_palette(version.data(), version.size(), &back));
    EXPECT_FALSE(kv_clip_bytes_to_palette(bytes.data(), 4, &back));
    // 10000 entries that are all there: the first 256 are taken.
    std::vector<KvPaletteEntry> many(10000, {9, 9, 9, 0});
    KvBytes big(4 + 4 * many.size());
    big[0] = 0;
    big[1] = 3;
    big[2] = 0x10;
    big[3] = 0x27;
    // Copying the entries as raw bytes relies on KvPaletteEntry being four bytes laid out as in
    // the record.
    std::memcpy(big.data() + 4, many.data(), 4 * many.size());
    ASSERT_TRUE(kv_clip_bytes_to_palette(big.data(), big.size(), &back));
    EXPECT_EQ(back.size(), 256u);
    // Writing is stricter than reading: 257 entries are refused, not cut to 256.
    EXPECT_FALSE(kv_clip_palette_to_bytes(many.data(), 257, &bytes));
}

}  // namespace
