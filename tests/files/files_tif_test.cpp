// TIF files: the layouts other writers produce (written here with libtiff
// itself), the first page of a multi-page file, the file type a load
// remembers, the description text, the compressions a depth cannot take, and
// files written here as libtiff reads them back.
#include <tiffio.h>

#include <array>
#include <cstring>

#include "platform/imglib/codec_util.h"
#include "tests/files/files_util.h"

using namespace kvf;

namespace {

// With tiles of 16 x 16, 37 columns make three tile columns, the last with 5 real pixels, and 21
// rows make two tile rows, the last with 5. Strips of 5 rows give five strips, the last with one
// row. A 1-bit row takes 5 bytes and uses 5 bits of the last.
const uint32_t kW = 37, kH = 21;  // odd: partial bytes, partial tiles and strips

// Sample s of pixel (x, y) in the fixture files: a value that differs by
// row, column and sample, full range at 8 bits.
unsigned Sample(unsigned x, unsigned y, unsigned s, unsigned bps) {
    // The 85 per sample keeps the channels of one pixel apart, so swapped channels show. Pixel (2,
    // 3), sample 1, gives 14 + 39 + 85 + 1 = 139, which becomes 8 at 4 bits. The 1-bit pattern
    // below does not use v.
    unsigned v = (x * 7 + y * 13 + s * 85 + (x * y) % 5) & 255;
    if (bps == 1) return ((x + 2 * y + s) % 3) == 0;
    if (bps == 4) return v >> 4;
    // Multiplying by 257 puts the byte in both halves: 139 becomes 0x8b8b, and 0x8b8c in an odd
    // column. A reader that took the low byte would get 0x8c there instead of 0x8b.
    if (bps == 16) return v * 257 + (x & 1);  // the low byte must be dropped
    return v;
}

// The rows of kLayouts and DescriptionTexts fill this struct by position, so a field added or
// moved here means changing each of them.
struct TifLayout {
    const char* what;
    uint16_t bps, spp, photo, planar, comp;
    bool tiled;
    int wantBpp;
    int wantType;  // WrFileType after the load
};

// k counts samples from the start of the row, not bytes or pixels, so contiguous data passes x *
// samples per pixel + s.
void PutSample(uint8_t* row, size_t k, unsigned bps, unsigned v) {
    if (bps == 8) {
        row[k] = (uint8_t)v;
    } else if (bps == 16) {
        // Samples go in as the host's own 16-bit values, because libtiff swaps them itself when
        // the file has the other byte order. memcpy is used since a byte buffer need not be
        // aligned for uint16_t.
        uint16_t s = (uint16_t)v;
        std::memcpy(row + 2 * k, &s, 2);
    } else {
        codec::put_index(row, (unsigned)k, (int)bps, v);
    }
}

// Writes the fixture of a layout: strips of 5 rows or tiles of 16 x 16.
void WriteFixture(const std::string& name, const TifLayout& L, int pages = 1) {
    // The function must stay void for the ASSERT macros, and a failed one leaves only this
    // function, not the test that called it.
    TIFF* t = TIFFOpen(name.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < pages; ++page) {
        // The pages are 37, 41 and 45 pixels wide, so the width of a loaded image tells which page
        // it came from.
        const uint32_t w = kW + (uint32_t)page * 4, h = kH;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, L.bps);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, L.spp);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, L.photo);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, L.planar);
        TIFFSetField(t, TIFFTAG_COMPRESSION, L.comp);
        // The colour map has to follow BITSPERSAMPLE, since libtiff works out from the depth how
        // many entries to take from each array: 256 at 8 bits. Entries are 16-bit, hence the
        // factor 257. Index 100 is red 155, green 44, blue 50, and WantColour repeats these
        // formulas, so the two must change together.
        if (L.photo == PHOTOMETRIC_PALETTE) {
            uint16_t r[256], g[256], b[256];
            for (int i = 0; i < 256; ++i) {
                r[i] = (uint16_t)((255 - i) * 257);
                g[i] = (uint16_t)(((i * 3) & 255) * 257);
                b[i] = (uint16_t)((i / 2) * 257);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
        }
        // Contiguous RGB is one plane with three samples per pixel; separate RGB is three planes
        // with one each. In the loops below the sample number therefore comes from s in the first
        // case and from p in the second.
        const bool sep = L.planar == PLANARCONFIG_SEPARATE;
        const unsigned planes = sep ? L.spp : 1, per = sep ? 1 : L.spp;
        if (L.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            // Both sizes depend on the depth, planar and tile tags, so they are asked for only
            // after those are set. A 1-bit tile has rows of 2 bytes and 32 bytes in all; an 8-bit
            // separate plane has 16 and 256.
            std::vector<uint8_t> tile((size_t)TIFFTileSize(t));
            const size_t rowBytes = (size_t)TIFFTileRowSize(t);
            for (unsigned p = 0; p < planes; ++p)
                for (uint32_t ty = 0; ty < h; ty += 16)
                    for (uint32_t tx = 0; tx < w; tx += 16) {
                        // Edge tiles are stored at full size. Without the clearing, the part
                        // outside the image would keep pixels of the tile written before.
                        std::fill(tile.begin(), tile.end(), 0);
                        for (uint32_t r = 0; r < 16 && ty + r < h; ++r)
                            for (uint32_t c = 0; c < 16 && tx + c < w; ++c)
                                for (unsigned s = 0; s < per; ++s)
                                    PutSample(tile.data() + r * rowBytes, c * per + s, L.bps,
                                              Sample(tx + c, ty + r, sep ? p : s, L.bps));
                        // TIFFComputeTile takes pixel coordinates, not tile counts, and the plane
                        // number selects that plane's own run of tiles in a separate-plane file.
                        // The write returns -1 on failure.
                        ASSERT_GE(TIFFWriteEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, (uint16_t)p), tile.data(),
                                                       (tmsize_t)tile.size()),
                                  0);
                    }
        } else {
            // This must be set before the first scanline is written, as the strip layout is fixed
            // from then on.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
            std::vector<uint8_t> line((size_t)TIFFScanlineSize(t));
            // Planes are the outer loop so that each is written whole and from top to bottom;
            // libtiff cannot write the lines of a compressed strip in arbitrary order.
            for (unsigned p = 0; p < planes; ++p)
                for (uint32_t y = 0; y < h; ++y) {
                    std::fill(line.begin(), line.end(), 0);
                    for (uint32_t x = 0; x < w; ++x)
                        for (unsigned s = 0; s < per; ++s)
                            PutSample(line.data(), x * per + s, L.bps, Sample(x, y, sep ? p : s, L.bps));
                    ASSERT_GE(TIFFWriteScanline(t, line.data(), y, (uint16_t)p), 0);
                }
        }
        // Each call finishes one page and starts the next with no tags, which is why the loop sets
        // all of them again. A single page is left to TIFFClose, which writes the pending
        // directory.
        if (pages > 1) TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// The colour a layout's fixture gives pixel (x, y), red, green, blue.
std::array<int, 3> WantColour(const TifLayout& L, unsigned x, unsigned y) {
    // Scales a sample to 0..255: 16 bits keep the high byte, 4 bits are multiplied by 17 so that 8
    // becomes 136 and 15 becomes 255, and a single bit becomes 0 or 255.
    auto to8 = [&](unsigned v) -> int {
        if (L.bps == 16) return (int)(v >> 8);
        if (L.bps == 4) return (int)(v * 17);
        if (L.bps == 1) return v ? 255 : 0;
        return (int)v;
    };
    // Only the first three samples count, so the fourth one of the alpha layout must not affect
    // the colour.
    if (L.photo == PHOTOMETRIC_RGB)
        return {to8(Sample(x, y, 0, L.bps)), to8(Sample(x, y, 1, L.bps)), to8(Sample(x, y, 2, L.bps))};
    // Each ink is reduced by black. Pixel (1, 0) has samples 7, 92, 177 and 6, so red is 248 * 249
    // / 255 = 242, green 159 and blue 76.
    if (L.photo == PHOTOMETRIC_SEPARATED) {
        int k = (int)Sample(x, y, 3, 8);
        auto ink = [&](unsigned s) { return (255 - (int)Sample(x, y, s, 8)) * (255 - k) / 255; };
        return {ink(0), ink(1), ink(2)};
    }
    unsigned v = Sample(x, y, 0, L.bps);
    if (L.photo == PHOTOMETRIC_PALETTE) return {255 - (int)v, (int)((v * 3) & 255), (int)(v / 2)};
    int g = to8(v);
    if (L.photo == PHOTOMETRIC_MINISWHITE) g = 255 - g;
    return {g, g, g};
}

// The last two columns hold the expected folding: 4-bit and 16-bit gray load as 8-bit, and all the
// three- and four-sample layouts as 24-bit. The type is 0 for none, 1 for LZW, 2 for PackBits, 3
// for CCITT RLE and 4 for Fax 4. Deflate has no number of its own and is remembered as 0.
const TifLayout kLayouts[] = {
    {"1-bit min-is-white", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_CCITTFAX4, false, 1, 4},
    {"1-bit min-is-black", 1, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_CCITTRLE, false, 1, 3},
    {"1-bit tiled", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, true, 1, 2},
    {"4-bit gray", 4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false, 8, 0},
    {"8-bit gray LZW", 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, false, 8, 1},
    {"8-bit gray tiled", 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_NONE, true, 8, 0},
    {"8-bit palette", 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, false, 8, 2},
    {"16-bit gray deflate", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, false, 8, 0},
    {"24-bit contiguous", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false, 24, 0},
    {"24-bit separate planes", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_LZW, false, 24, 1},
    {"24-bit separate tiled", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, true, 24, 0},
    {"48-bit RGB", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false, 24, 0},
    {"RGB with alpha", 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false, 24, 0},
    {"CMYK", 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_LZW, false, 24, 1},
};

}  // namespace

TEST(TifFiles, LoadsTheLayoutsOtherWritersProduce) {
    TempDir dir;
    for (const TifLayout& L : kLayouts) {
        SCOPED_TRACE(L.what);
        std::string name = dir.file("layout.tif");
        WriteFixture(name, L);
        kvtest::TestImage img;
        // The image starts at 8 x 8, smaller than the fixture, so the load has to replace the
        // buffer.
        ASSERT_EQ(allocimage(&img.d, 8, 8, 8), 0);
        // WrFileType is global and would still hold the previous layout's value; -1 matches no
        // expected type, so a load that failed to set it would be noticed.
        WrFileType = -1;
        ASSERT_EQ(load_file(name.c_str(), &img.d), 0);
        EXPECT_EQ(WrFileType, L.wantType);
        // Depth and width are asserted rather than expected, because Colours below reads kW
        // columns at the image's depth and would run past the rows of a narrower buffer.
        ASSERT_EQ(img_bpp(&img.d), L.wantBpp);
        ASSERT_EQ(img_width(&img.d), (int)kW);
        std::vector<uint8_t> got = Colours(&img.d, kW, kH), want;
        // The order must be that of Colours: top row first, then red, green, blue for each pixel,
        // 37 * 21 * 3 = 2331 values in all.
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                for (int c : WantColour(L, x, y)) want.push_back((uint8_t)c);
        if (L.photo == PHOTOMETRIC_SEPARATED) {
            // libtiff's CMYK rendering rounds its own way.
            EXPECT_LT(MeanAbsDiff(got, want), 1.0);
        } else {
            EXPECT_EQ(got, want);
        }
        // Only gray files that load at 8 bits are marked as gray. Palette files and 1-bit files,
        // including the min-is-black one, keep imgtype 0.
        bool gray = L.wantBpp == 8 && L.photo == PHOTOMETRIC_MINISBLACK;
        EXPECT_EQ(img.d.imgtype, gray ? 1 : 0);
    }
}

TEST(TifFiles, FirstPageOfAMultiPageFileAndItsPageCount) {
    TempDir dir;
    std::string name = dir.file("pages.tif");
    const TifLayout L = {"gray", 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, false, 8, 1};
    WriteFixture(name, L, 3);
    kvtest::TestImage img;
    ASSERT_EQ(allocimage(&img.d, 8, 8, 8), 0);
    ASSERT_EQ(load_file(name.c_str(), &img.d), 0);
    EXPECT_EQ(img_width(&img.d), (int)kW);  // later pages are wider
    // The list starts at -1 so that entries the call leaves alone can be told from page numbers,
    // which count from 0: three pages fill 0, 1, 2 and leave list[3] at -1.
    int pages = 0, list[5] = {-1, -1, -1, -1, -1};
    ASSERT_EQ(tiffgetpageinfo(name.c_str(), &pages, list, 5), 0);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(list[2], 2);
    EXPECT_EQ(list[3], -1);
    EXPECT_NE(InfoText(name).find("\nPages: 3\n"), std::string::npos);
}

// The whole text is compared, spacing included. The compression shown is the raw TIFF tag, 32773
// for PackBits, not the file type number 2. Byte order 4949 is "II": the fixtures are written in
// the host's order, so these texts hold on a little-endian machine. CMYK gets an empty class name.
TEST(TifFiles, DescriptionTexts) {
    TempDir dir;
    struct Case {
        TifLayout L;
        const char* tail;  // after "File name: <name>\n"
    } cases[] = {
        {{"", 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, COMPRESSION_LZW, false, 8, 1},
         "Image width: 37, Image length: 21\nBits per sample: 8\nCompression: 5\nByteOrder: 4949, Samples per "
         "pixel: 1\nPhoto interp: 3, Planar config: 1\nKorvane bits per pixel: 8\nPages: 1\n\nClass: Palette color"},
        {{"", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_CCITTFAX4, false, 1, 4},
         "Image width: 37, Image length: 21\nBits per sample: 1\nCompression: 4\nByteOrder: 4949, Samples per "
         "pixel: 1\nPhoto interp: 0, Planar config: 1\nKorvane bits per pixel: 1\nPages: 1\n\nClass: Bitmapped"},
        {{"", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false, 8, 0},
         "Image width: 37, Image length: 21\nBits per sample: 16\nCompression: 1\nByteOrder: 4949, Samples per "
         "pixel: 1\nPhoto interp: 1, Planar config: 1\nKorvane bits per pixel: 8\nPages: 1\n\nClass: Grayscale"},
        {{"", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_PACKBITS, false, 24, 2},
         "Image width: 37, Image length: 21\nBits per sample: 8\nCompression: 32773\nByteOrder: 4949, Samples "
         "per pixel: 3\nPhoto interp: 2, Planar config: 2\nKorvane bits per pixel: 24\nPages: 1\n\nClass: RGB"},
        {{"", 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false, 24, 0},
         "Image width: 37, Image length: 21\nBits per sample: 8\nCompression: 1\nByteOrder: 4949, Samples per "
         "pixel: 4\nPhoto interp: 5, Planar config: 1\nKorvane bits per pixel: 24\nPages: 1\n\nClass: "},
    };
    for (const Case& c : cases) {
        std::string name = dir.file("info.tif");
        WriteFixture(name, c.L);
        EXPECT_EQ(InfoText(name), "File name: " + name + "\n" + c.tail);
    }
}

// Big-endian files are described with their byte order and load the same.
TEST(TifFiles, BigEndianFile) {
    TempDir dir;
    std::string name = dir.file("be.tif");
    // In a libtiff mode string "b" asks for big-endian data, not for binary mode as in fopen.
    TIFF* t = TIFFOpen(name.c_str(), "wb");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    uint16_t rows[2][3] = {{0x1234, 0xff00, 0x00ff}, {0x8000, 0x7fff, 0x0100}};
    // The rows are host-order values; libtiff swaps them while writing.
    for (uint32_t y = 0; y < 2; ++y) ASSERT_GE(TIFFWriteScanline(t, rows[y], y, 0), 0);
    TIFFClose(t);
    // 4d4d is "MM", the big-endian mark.
    EXPECT_NE(InfoText(name).find("ByteOrder: 4d4d,"), std::string::npos);
    kvtest::TestImage img;
    ASSERT_EQ(allocimage(&img.d, 8, 8, 8), 0);
    ASSERT_EQ(load_file(name.c_str(), &img.d), 0);
    // The high byte of each sample is wanted. The values are chosen so that a missed swap shows:
    // 0x1234 would give 0x34, and 0xff00 and 0x00ff would trade places.
    EXPECT_EQ(kvtest::PlaneRect(&img.d, 0, 0, 0, 2, 1), (std::vector<uint8_t>{0x12, 0xff, 0x00, 0x80, 0x7f, 0x01}));
}

// A type number that is not a TIF compression (another format's type chosen
// for a .tif name) writes an uncompressed TIF instead of failing for ever.
TEST(TifFiles, AForeignTypeNumberWritesNoCompression) {
    TempDir dir;
    std::string name = dir.file("foreign.tif");
    struct Case {
        Kind kind;
        int type;
    } cases[] = {{Kind::Bits1, 5}, {Kind::Rgb24, -1}, {Kind::Gray8, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " type " + std::to_string(c.type));
        kvtest::TestImage img;
        MakeImage(img, c.kind, 9, 5);
        ASSERT_EQ(save_file(name.c_str(), &img.d, c.type), 0);
        // Starting from zero means the value 1 checked below can only come from reading the file.
        TiffData td{};
        ASSERT_EQ(tiffinfo(name.c_str(), &td), 0);
        EXPECT_EQ(td.Comp, 1u);
    }
}

TEST(TifFiles, CompressionADepthCannotTakeIsRefused) {
    TempDir dir;
    std::string name = dir.file("refused.tif");
    struct Case {
        Kind kind;
        int comp;
    } cases[] = {{Kind::Gray8, 3}, {Kind::Gray8, 4}, {Kind::Pal8, 3}, {Kind::Rgb24, 3},
                 {Kind::Rgb24, 4}, {Kind::Bits4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " compression " + std::to_string(c.comp));
        kvtest::TestImage img;
        MakeImage(img, c.kind, 9, 5);
        // The name is shared by the cases, so a file left by an earlier one would hide whether
        // this save created anything. ReadBytes gives an empty list for a file that does not
        // exist.
        std::remove(name.c_str());
        EXPECT_EQ(save_file(name.c_str(), &img.d, c.comp), BAD_CMP);
        EXPECT_TRUE(ReadBytes(name).empty());  // nothing written
    }
    char text[128] = "";
    // The message of an error code is the string resource numbered 65536 above it. LoadString
    // returns the length copied, and 0 when there is no such string.
    ASSERT_GT(LoadString(nullptr, 65536 + BAD_CMP, text, sizeof text), 0);
    EXPECT_STREQ(text, "Unsupported compression scheme");
}

// What this program writes, libtiff reads with the tags it expects.
TEST(TifFiles, WrittenFilesReadByLibtiff) {
    TempDir dir;
    struct Case {
        Kind kind;
        int ftype;
        uint16_t comp, photo, bps, spp;
    } cases[] = {
        {Kind::Bits1, 3, COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISBLACK, 1, 1},
        {Kind::Bits1, 4, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 1, 1},
        {Kind::Gray8, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8, 1},
        {Kind::Pal8, 2, COMPRESSION_PACKBITS, PHOTOMETRIC_PALETTE, 8, 1},
        {Kind::Rgb24, 0, COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        kvtest::TestImage img;
        MakeImage(img, c.kind, 29, 11);
        // Black at index 0 and white at 1 fit the min-is-black tag expected of the file, so the
        // stored bits can be compared with the indices directly.
        if (c.kind == Kind::Bits1) {
            img.d.palette[0] = RGBQUAD{0, 0, 0, 0};
            img.d.palette[1] = RGBQUAD{255, 255, 255, 0};
        }
        std::string name = dir.file("out.tif");
        ASSERT_EQ(save_file(name.c_str(), &img.d, c.ftype), 0);
        TIFF* t = TIFFOpen(name.c_str(), "r");
        ASSERT_NE(t, nullptr);
        // TIFFGetField writes through untyped variable arguments, so the widths must match the
        // tags exactly: 16 bits for these four, 32 for the image size.
        uint16_t comp = 0, photo = 0, bps = 0, spp = 0;
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
        // The defaulted form supplies 1 when a file leaves this tag out.
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        EXPECT_EQ(comp, c.comp);
        EXPECT_EQ(photo, c.photo);
        EXPECT_EQ(bps, c.bps);
        EXPECT_EQ(spp, c.spp);
        EXPECT_EQ(w, 29u);
        EXPECT_EQ(h, 11u);
        std::vector<uint8_t> line((size_t)TIFFScanlineSize(t));
        // Differences are gathered in one flag, so a bad file gives one failure instead of one for
        // each sample.
        bool same = true;
        for (uint32_t y = 0; y < h; ++y) {
            ASSERT_GE(TIFFReadScanline(t, line.data(), y, 0), 0);
            for (uint32_t x = 0; x < w; ++x) {
                if (c.kind == Kind::Rgb24) {
                    // libtiff delivers red, green, blue while the image buffer holds blue first,
                    // so sample k is compared with channel 2 - k.
                    for (int k = 0; k < 3; ++k)
                        same &= line[3 * x + (size_t)k] == kvtest::Px(&img.d, (int)x, (int)y, 2 - k);
                } else {
                    same &= codec::get_index(line.data(), x, bps) == IndexAt(&img.d, (int)x, (int)y);
                }
            }
        }
        EXPECT_TRUE(same);
        TIFFClose(t);
    }
}

// A JPEG-compressed YCbCr file (compression 7, outside compList) loads as
// 24-bit through libtiff's colour conversion and is remembered as plain TIF.
TEST(TifFiles, JpegCompressedYCbCrFile) {
    TempDir dir;
    std::string name = dir.file("ycbcr.tif");
    const uint32_t w = 40, h = 24;
    TIFF* t = TIFFOpen(name.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The compression comes before the two JPEG settings below because libtiff knows those tags
    // only once the JPEG codec is selected.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // In this mode the lines are handed over as RGB and the codec converts them to YCbCr.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    // With libtiff's default 2 x 2 chroma subsampling, a JPEG strip must be a multiple of 16 rows
    // high; only the last, here 8 rows, may be shorter.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    auto colour = [](uint32_t x, uint32_t y, int c) { return (uint8_t)(40 + c * 50 + x * 2 + y * 3); };
    std::vector<uint8_t> line(3 * (size_t)w);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) line[3 * x + (size_t)c] = colour(x, y, c);
        ASSERT_GE(TIFFWriteScanline(t, line.data(), y, 0), 0);
    }
    TIFFClose(t);
    kvtest::TestImage img(4, 4, 8);
    WrFileType = -1;
    ASSERT_EQ(load_file(name.c_str(), &img.d), 0);
    EXPECT_EQ(WrFileType, 0);
    ASSERT_EQ(img_bpp(&img.d), 24);
    std::vector<uint8_t> want;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) want.push_back(colour(x, y, c));
    // JPEG is lossy, so the mean may be off by a little. Neighbouring channels are 50 apart, so
    // swapped ones would go far beyond 3.
    EXPECT_LT(MeanAbsDiff(Colours(&img.d, (int)w, (int)h), want), 3.0);
    std::string text = InfoText(name);
    EXPECT_NE(text.find("\nCompression: 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPhoto interp: 6, Planar config: 1\n"), std::string::npos) << text;
    // The 8 characters are the line break and "Class: " with its space, so the text must end
    // there, with no class name for YCbCr.
    EXPECT_EQ(text.substr(text.size() - 8), "\nClass: ");
}
