// BMP and PNG files made by hand or by libpng directly: run-length coded and
// top-down BMPs, deep and alpha PNGs, the gray-ramp rule, description texts,
// and files that lie about themselves.
#include <png.h>

#include <cstring>

#include "tests/files/files_util.h"

using namespace kvf;

namespace {

// A BMP of `bits` per pixel with a 40-byte header; `height` < 0 is top-down.
Bytes Bmp(int width, int height, int bits, int compression, const std::vector<RGBQUAD>& pal, const Bytes& data) {
    Bytes b;
    // The pixel data begin right after the palette: with 16 colours that is at 14 + 40 + 64 = 118.
    uint32_t off = 14 + 40 + (uint32_t)pal.size() * 4;
    b.push_back('B');
    b.push_back('M');
    Put32(b, off + (uint32_t)data.size());
    Put32(b, 0);
    Put32(b, off);
    Put32(b, 40);
    Put32(b, (uint32_t)width);
    // A negative height is stored in two's complement, so -2 becomes 0xFFFFFFFE and has to be read
    // back as signed.
    Put32(b, (uint32_t)height);
    Put16(b, 1);
    Put16(b, (unsigned)bits);
    Put32(b, (uint32_t)compression);
    Put32(b, (uint32_t)data.size());
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, (uint32_t)pal.size());
    Put32(b, 0);
    for (const RGBQUAD& q : pal) b.insert(b.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    // The data go in untouched, so callers pad uncompressed rows to four bytes themselves, as {1,
    // 2, 3, 0} does for a width of 3, and give the bottom row first unless the height is negative.
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<RGBQUAD> Colours(int n) {
    std::vector<RGBQUAD> p;
    // The casts wrap at 256, so entry 24 has red 264 - 256 = 8. Entry 0 is already green 200 with
    // no red or blue, so this palette cannot pass for the gray ramp.
    for (int i = 0; i < n; ++i) p.push_back(RGBQUAD{(BYTE)(i * 3), (BYTE)(200 - i), (BYTE)(i * 11), 0});
    return p;
}

std::vector<RGBQUAD> GrayRamp() {
    std::vector<RGBQUAD> p;
    for (int i = 0; i < 256; ++i) p.push_back(RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0});
    return p;
}

// Rows of palette indices of the top-left w x h pixels, top row first (the
// buffer of a small file is at least 16 x 16).
std::vector<std::vector<int>> Indices(const imgdes* img, int w, int h) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < h; ++y) {
        std::vector<int> r;
        for (int x = 0; x < w; ++x) r.push_back((int)IndexAt(img, x, y));
        rows.push_back(r);
    }
    return rows;
}

// In the run-length data {n, v} repeats v n times, {0, 0} ends a row, {0, 1} ends the image, {0,
// 2, dx, dy} moves on, and {0, n} with n of 3 or more announces n literal pixels. In the delta
// case {1, 5} fills x 0, the move by 2 reaches x 3 and {1, 6} fills it, giving 5 0 0 6.
TEST(BmpFiles, RunLengthAndTopDownFilesLoad) {
    using Rows = std::vector<std::vector<int>>;
    struct Case {
        const char* name;
        Bytes file;
        int bpp;
        // An RLE8 file is remembered as type 10, the RLE4 and uncompressed ones as 9.
        int wantType;
        Rows rows;
    } cases[] = {
        // Bottom row: a run of four 7s; top row: an absolute run 1 2 3 4.
        {"rle8", Bmp(4, 2, 8, 1, Colours(16), {4, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1}), 8, 10, {{1, 2, 3, 4}, {7, 7, 7, 7}}},
        // A delta escape skips two pixels of the bottom row (left at index 0).
        {"rle8 delta", Bmp(4, 2, 8, 1, Colours(16), {1, 5, 0, 2, 2, 0, 1, 6, 0, 0, 2, 9, 2, 8, 0, 1}), 8, 10,
         {{9, 9, 8, 8}, {5, 0, 0, 6}}},
        // RLE4: a run alternating 1 and 2, then the absolute nibbles 3 4 5 6.
        {"rle4", Bmp(4, 2, 4, 2, Colours(16), {4, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 1}), 4, 9, {{3, 4, 5, 6}, {1, 2, 1, 2}}},
        // Negative height: the first stored row is the top row.
        {"top-down", Bmp(3, -2, 8, 0, Colours(16), {1, 2, 3, 0, 4, 5, 6, 0}), 8, 9, {{1, 2, 3}, {4, 5, 6}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = dir.file("t.bmp");
        WriteBytes(f, c.file);
        kvtest::TestImage img(16, 16, 8);
        // No case expects -1, so a load that does not set the type shows up.
        WrFileType = -1;
        ASSERT_EQ(load_file(f.c_str(), img.get()), 0);
        EXPECT_EQ(img_bpp(img.get()), c.bpp);
        EXPECT_EQ(Indices(img.get(), (int)c.rows[0].size(), (int)c.rows.size()), c.rows);
        EXPECT_EQ(WrFileType, c.wantType);
        // Colours gives entry 7 red 7 * 11 = 77 and blue 21, so swapped channels would fail here.
        EXPECT_EQ(img.d.palette[7].rgbRed, 77);
    }
}

TEST(BmpFiles, GrayRampPaletteLoadsAsGrayscale) {
    TempDir dir;
    std::string f = dir.file("g.bmp");
    WriteBytes(f, Bmp(2, 1, 8, 0, GrayRamp(), {10, 200, 0, 0}));
    kvtest::TestImage img(16, 16, 8);
    ASSERT_EQ(load_file(f.c_str(), img.get()), 0);
    EXPECT_EQ(img.d.imgtype & 1, 1);
    // The image still has its gray bit set from the first load, so this load has to clear it.
    WriteBytes(f, Bmp(2, 1, 8, 0, Colours(256), {10, 200, 0, 0}));
    ASSERT_EQ(load_file(f.c_str(), img.get()), 0);
    EXPECT_EQ(img.d.imgtype & 1, 0);
}

TEST(BmpFiles, DescriptionText) {
    TempDir dir;
    std::string f = dir.file("d.bmp");
    // The eight data bytes and 16 palette entries are what the text must repeat as image size and
    // colours used.
    WriteBytes(f, Bmp(4, 2, 8, 1, Colours(16), {4, 7, 0, 0, 4, 1, 0, 1}));
    char text[1024] = {};
    ASSERT_EQ(info_bmp(f.c_str(), text), 0);
    char want[1024];
    std::snprintf(want, sizeof want,
                  "File name: %s\nImage width: 4, Image length: 2\nPlanes: 1\nBitCount: 8\nHeader size: 40\n"
                  "Compression: 1, Image size: 8\nColors used: 16, Colors Important: 0",
                  f.c_str());
    EXPECT_STREQ(text, want);
}

TEST(BmpFiles, DamagedFilesAreRefused) {
    Bytes good = Bmp(4, 2, 8, 0, Colours(16), {1, 2, 3, 4, 5, 6, 7, 8});
    // Three of the eight pixel bytes remain, less than one four-byte row.
    Bytes truncated(good.begin(), good.end() - 5);
    // A row would take 300000 bytes and the image 30 * 10^9, more than 32 bits can count, while
    // only three bytes of data follow the header.
    Bytes huge = Bmp(100000, 100000, 24, 0, {}, {1, 2, 3});
    Bytes badRun = Bmp(4, 2, 8, 1, Colours(16), {200, 7, 0, 1});          // a run past the row
    Bytes badDelta = Bmp(4, 2, 8, 1, Colours(16), {0, 2, 250, 250, 0, 1});  // a delta past the image
    Bytes zeroWidth = Bmp(0, 2, 8, 0, Colours(16), {});
    Bytes badBits = Bmp(4, 2, 7, 0, Colours(16), {1, 2, 3, 4, 5, 6, 7, 8});
    Bytes pngInside = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    struct Case {
        const char* name;
        const Bytes* file;
    } cases[] = {{"truncated", &truncated}, {"huge", &huge},          {"run past row", &badRun},
                 {"delta past image", &badDelta}, {"zero width", &zeroWidth}, {"7 bits", &badBits},
                 {"png named bmp", &pngInside}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = dir.file("bad.bmp");
        WriteBytes(f, *c.file);
        kvtest::TestImage img(16, 16, 8);
        int rc = load_file(f.c_str(), img.get());
        // Either code passes, so the test does not fix which check refuses a file.
        EXPECT_TRUE(rc == BAD_BMP || rc == BAD_MEM) << rc;
        ASSERT_NE(img.d.bmh, nullptr);  // some image is always left in place
    }
}

// A PNG written by libpng directly with the given layout.
void WritePng(const std::string& f, int w, int h, int depth, int colorType, const Bytes& rows, int interlace = 0) {
    FILE* fp = std::fopen(f.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, depth, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Four entries cover every 2-bit index. The palette must be set before png_write_info,
        // which writes the PLTE chunk.
        png_color pal[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, pal, 4);
    }
    png_write_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // This is 7 for Adam7 and 1 otherwise. libpng picks the pixels of each pass itself, so every
    // pass is given all the full rows.
    int passes = png_set_interlace_handling(png);
    for (int y = 0; y < passes; ++y)
        for (int r = 0; r < h; ++r) png_write_row(png, rows.data() + r * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered bytes, so the file is whole before a test loads it.
    std::fclose(fp);
}

// 16-bit samples keep their high byte: 0x12ab gives 0x12, where rounding would give 0x13. 2-bit
// gray is spread over 0 to 255, so 0x70, the pixels 1 and 3, gives 0x55 and 0xff, while palette
// indices stay 1 and 3. Alpha is dropped without blending: gray 40 with alpha 0 is still 40.
TEST(PngFiles, DeepAndAlphaLayoutsLoadReducedToEightBits) {
    struct Case {
        const char* name;
        int depth, colorType;
        Bytes rows;  // two pixels, one row
        int bpp;
        Bytes want;  // bytes of the two pixels as stored (blue, green, red for 24 bits)
        int interlace;
    } cases[] = {
        {"16-bit gray", 16, PNG_COLOR_TYPE_GRAY, {0x12, 0xab, 0xfe, 0x01}, 8, {0x12, 0xfe}, 0},
        {"gray + alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {40, 0, 90, 255}, 8, {40, 90}, 0},
        {"rgba", 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 0, 4, 5, 6, 9}, 24, {3, 2, 1, 6, 5, 4}, 0},
        {"16-bit rgb", 16, PNG_COLOR_TYPE_RGB, {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0, 0x50, 0, 0x60, 0}, 24,
         {0x30, 0x20, 0x10, 0x60, 0x50, 0x40}, 0},
        {"2-bit gray", 2, PNG_COLOR_TYPE_GRAY, {0x70}, 8, {0x55, 0xff}, 0},
        {"2-bit palette", 2, PNG_COLOR_TYPE_PALETTE, {0x70}, 8, {1, 3}, 0},
        {"interlaced rgb", 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}, 24, {3, 2, 1, 6, 5, 4}, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = dir.file("p.png");
        WritePng(f, 2, 1, c.depth, c.colorType, c.rows, c.interlace);
        kvtest::TestImage img(16, 16, 8);
        ASSERT_EQ(load_file(f.c_str(), img.get()), 0);
        ASSERT_EQ(img_bpp(img.get()), c.bpp);
        Bytes got(img_row(img.get(), 0), img_row(img.get(), 0) + c.want.size());
        EXPECT_EQ(got, c.want);
        bool gray = c.colorType == PNG_COLOR_TYPE_GRAY || c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        if (c.bpp == 8) {
            EXPECT_EQ(img.d.imgtype & 1, gray ? 1 : 0);
        }
        EXPECT_EQ(WrFileType, 14);
    }
}

TEST(PngFiles, DescriptionText) {
    TempDir dir;
    std::string f = dir.file("i.png");
    // Two pixels of four 16-bit channels take 2 * 4 * 2 = 16 bytes. The text gives the file's own
    // depth and channels, but 24 bits per pixel for the image as it would load.
    WritePng(f, 2, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, Bytes(16, 7));
    char text[1024] = {};
    ASSERT_EQ(info_png(f.c_str(), text), 0);
    char want[1024];
    std::snprintf(want, sizeof want,
                  "File name: %s\nImage width: 2, Image length: 1\nImageId: %d\nColor type: 6, bit depth: 16, "
                  "channels: 4\nInterlace: 0\nKorvane bits per pixel: 24",
                  f.c_str(), 0);
    // The image id is the library's own number; compare the rest around it.
    std::string t = text, w = want;
    size_t at = t.find("ImageId: ");
    ASSERT_NE(at, std::string::npos);
    size_t end = t.find('\n', at);
    // Everything up to the line end is replaced, so an id of any length compares equal to the 0
    // formatted into `want`.
    t.replace(at, end - at, "ImageId: 0");
    EXPECT_EQ(t, w);
}

TEST(PngFiles, DamagedFilesAreRefused) {
    TempDir dir;
    std::string good = dir.file("good.png");
    WritePng(good, 8, 8, 8, PNG_COLOR_TYPE_RGB, Bytes(8 * 8 * 3, 50));
    Bytes g = ReadBytes(good);
    Bytes truncated(g.begin(), g.begin() + (long)g.size() / 2);
    Bytes badCrc = g;
    // The signature fills bytes 0 to 7, and the chunk's length, type and 13 data bytes run to byte
    // 28. Byte 30 is thus in the CRC, which no longer matches the data.
    badCrc[30] ^= 0xff;  // inside the IHDR chunk
    Bytes huge = g;      // width and height 0x7fffffff
    // Width is at bytes 16 to 19 and height at 20 to 23, high byte first, so bytes 16 and 20 get
    // 0x7f.
    for (int i = 16; i < 24; ++i) huge[i] = i % 4 == 0 ? 0x7f : 0xff;
    // This is a well-formed BMP under a .png name: it must be refused, not loaded as the format it
    // really is.
    Bytes bmpInside = Bmp(2, 1, 8, 0, GrayRamp(), {1, 2, 0, 0});
    for (const Bytes* b : {&truncated, &badCrc, &huge, &bmpInside}) {
        std::string f = dir.file("bad.png");
        WriteBytes(f, *b);
        kvtest::TestImage img(16, 16, 8);
        int rc = load_file(f.c_str(), img.get());
        EXPECT_TRUE(rc == BAD_PNG || rc == BAD_MEM) << rc;
        ASSERT_NE(img.d.bmh, nullptr);
    }
}

}  // namespace
