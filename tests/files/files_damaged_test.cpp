// Damaged, truncated, misnamed and oversized TIF, JPG, BMP and PNG files
// through load_file and getInfoOnFile: each answers its format's code and,
// when the file is refused before the image is sized, leaves the image and
// the remembered file type as they were. Files whose data fail part-way
// count as loaded where the format allows it (TIF and JPG).
#include <zlib.h>

#include <cstring>

#include "tests/files/files_util.h"

using namespace kvf;

namespace {

uint32_t Get32(const Bytes& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}
void SetBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)(v >> (24 - 8 * i));
}

// An 8-bit gray uncompressed little-endian TIF laid out with its directory
// first, then strips of `rps` rows: a cut file keeps its directory and its
// first strips.
Bytes HandTiff(uint32_t w, uint32_t h, uint32_t rps) {
    const uint32_t strips = (h + rps - 1) / rps;
    const uint16_t n = 9;
    const uint32_t ifd = 8, arrays = ifd + 2 + n * 12 + 4, data = arrays + 8 * strips;
    Bytes b = {'I', 'I', 42, 0};
    Put32(b, ifd);
    Put16(b, n);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        Put16(b, tag);
        Put16(b, type);
        Put32(b, count);
        Put32(b, value);
    };
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    entry(273, 4, strips, strips == 1 ? data : arrays);
    entry(277, 3, 1, 1);
    entry(278, 4, 1, rps);
    entry(279, 4, strips, strips == 1 ? w * h : arrays + 4 * strips);
    Put32(b, 0);
    if (strips > 1) {
        for (uint32_t s = 0; s < strips; ++s) Put32(b, data + s * rps * w);
        for (uint32_t s = 0; s < strips; ++s) Put32(b, (s + 1 < strips ? rps : h - s * rps) * w);
    }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) b.push_back((uint8_t)(x * 9 + y * 5));
    return b;
}

// Offset of the value of `tag` in the directory of HandTiff's layout.
size_t TiffValueAt(const Bytes& b, uint16_t tag) {
    uint32_t ifd = Get32(b, 4);
    unsigned n = b[ifd] | b[ifd + 1] << 8;
    for (unsigned i = 0; i < n; ++i) {
        size_t e = ifd + 2 + 12 * (size_t)i;
        if ((b[e] | b[e + 1] << 8) == tag) return e + 8;
    }
    return 0;
}

// Offset of the first byte after the marker m (0xFFm) of a JPG.
size_t JpegMarker(const Bytes& b, uint8_t m) {
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == m) return i + 2;
    return 0;
}

Bytes Saved(int ftype, const char* ext, int bpp) {
    TempDir dir;
    kvtest::TestImage img(45, 40, bpp);
    kvtest::FillPhotoLike(&img.d, 4);
    std::string name = dir.file(std::string("good") + ext);
    EXPECT_EQ(save_file(name.c_str(), &img.d, ftype), 0);
    return ReadBytes(name);
}

struct Damage {
    const char* what;
    const char* ext;  // the name the file is given
    Bytes bytes;
    int code;         // of load_file and getInfoOnFile
    bool sized;       // refused only after the image was sized (the caller blanks it)
};

std::vector<Damage> Cases() {
    const Bytes tif = Saved(0, ".tif", 8), jpg = Saved(11, ".jpg", 24), bmp = Saved(9, ".bmp", 8),
                png = Saved(14, ".png", 24);
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<Damage> v;
    for (auto [ext, code] : {std::pair{".tif", BAD_TIFF}, {".jpg", BAD_JPEG}, {".bmp", BAD_BMP}, {".png", BAD_PNG}}) {
        v.push_back({"empty file", ext, {}, code, false});
        v.push_back({"not an image", ext, garbage, code, false});
    }
    v.push_back({"TIF cut in its header", ".tif", Bytes(tif.begin(), tif.begin() + 6), BAD_TIFF, false});
    v.push_back({"JPG cut before its first scan", ".jpg", Bytes(jpg.begin(), jpg.begin() + 100), BAD_JPEG, false});
    v.push_back({"BMP cut in its header", ".bmp", Bytes(bmp.begin(), bmp.begin() + 30), BAD_BMP, false});
    v.push_back({"PNG cut in its header", ".png", Bytes(png.begin(), png.begin() + 20), BAD_PNG, false});
    v.push_back({"JPG named .tif", ".tif", jpg, BAD_TIFF, false});
    v.push_back({"TIF named .jpg", ".jpg", tif, BAD_JPEG, false});
    v.push_back({"PNG named .bmp", ".bmp", png, BAD_BMP, false});
    v.push_back({"BMP named .png", ".png", bmp, BAD_PNG, false});
    v.push_back({"unknown extension", ".xyz", tif, BAD_FTPE, false});
    {
        Bytes b = HandTiff(45, 40, 4);
        Set32(b, 4, (uint32_t)b.size() + 100);
        v.push_back({"TIF directory beyond the end", ".tif", b, BAD_TIFF, false});
    }
    {
        Bytes b = HandTiff(45, 40, 40);
        Set32(b, TiffValueAt(b, 256), 0x7fffffff);
        Set32(b, TiffValueAt(b, 257), 0x7fffffff);
        Set32(b, TiffValueAt(b, 278), 0x7fffffff);  // one strip, as the strip tables say
        v.push_back({"TIF of 2^31 x 2^31 pixels", ".tif", b, BAD_MEM, false});
    }
    {
        Bytes b = HandTiff(45, 40, 40);
        Set32(b, TiffValueAt(b, 258), 7);
        v.push_back({"TIF of 7 bits per sample", ".tif", b, BAD_BPS, false});
    }
    {
        Bytes b = HandTiff(45, 40, 40);
        Set32(b, TiffValueAt(b, 273), 1u << 30);
        v.push_back({"TIF strip beyond the end", ".tif", b, BAD_TIFF, true});
    }
    {
        Bytes b = HandTiff(45, 40, 4);
        b.resize(b.size() * 6 / 10);
        v.push_back({"TIF cut in its strips", ".tif", b, NO_ERROR_CODE, true});
    }
    {
        Bytes b = jpg;
        size_t sof = JpegMarker(b, 0xC0);
        b[sof + 3] = 0xFF, b[sof + 4] = 0xDC, b[sof + 5] = 0xFF, b[sof + 6] = 0xDC;  // 65500 x 65500
        v.push_back({"JPG of 65500 x 65500 pixels", ".jpg", b, BAD_MEM, false});
        b = jpg;
        b[sof + 3] = 0, b[sof + 4] = 0;
        v.push_back({"JPG of no rows", ".jpg", b, BAD_JPEG, false});
        b = jpg;
        b[sof + 2] = 12;
        v.push_back({"JPG of 12-bit samples", ".jpg", b, BAD_JPEG, false});
        b = jpg;
        b[sof + 8 + 2] = 3;  // the first component's quantisation table is not defined
        v.push_back({"JPG naming an undefined table", ".jpg", b, BAD_JPEG, true});
        b = jpg;
        size_t sos = JpegMarker(b, 0xDA);
        for (size_t i = sos + 40; i < sos + 60; ++i) b[i] = 0x5a;
        v.push_back({"JPG with damaged scan data", ".jpg", b, NO_ERROR_CODE, true});
    }
    {
        Bytes b = png;
        SetBE32(b, 16, 1000000);
        SetBE32(b, 20, 1000000);
        SetBE32(b, 29, (uint32_t)crc32(0, b.data() + 12, 17));
        v.push_back({"PNG of 10^6 x 10^6 pixels", ".png", b, BAD_MEM, false});
    }
    return v;
}

}  // namespace

TEST(DamagedFiles, EachAnswersItsCodeAndLeavesTheImage) {
    TempDir dir;
    for (const Damage& d : Cases()) {
        SCOPED_TRACE(d.what);
        std::string name = dir.file(std::string("damaged") + d.ext);
        WriteBytes(name, d.bytes);
        kvtest::TestImage img(24, 13, 8);
        kvtest::FillPhotoLike(&img.d, 6);
        const std::vector<uint8_t> before = Snapshot(&img.d);
        WrFileType = 5;
        EXPECT_EQ(load_file(name.c_str(), &img.d), d.code);
        ASSERT_NE(img.d.ibuff, nullptr);
        if (d.code == 0) {
            EXPECT_NE(WrFileType, 5);
        } else {
            EXPECT_EQ(WrFileType, 5);
        }
        if (!d.sized) {
            EXPECT_EQ(img_width(&img.d), 24);
            EXPECT_EQ(Snapshot(&img.d), before);
        }
        std::string text = InfoText(name);
        if (!d.sized) {
            EXPECT_EQ(text, "code " + std::to_string(d.code));
        } else {
            EXPECT_EQ(text.rfind("File name: " + name + "\n", 0), 0u) << text;
        }
    }
}

// The library load calls refuse a damaged file before they touch the
// destination they are given, palette included.
TEST(DamagedFiles, LibraryLoadsLeaveTheDestination) {
    TempDir dir;
    struct Case {
        const char* what;
        Bytes bytes;
        int (*load)(const char*, imgdes*);
        int bpp, code;
    };
    Bytes strip = HandTiff(45, 40, 40);
    Set32(strip, TiffValueAt(strip, 273), 1u << 30);
    Bytes jpg = Saved(11, ".jpg", 24);
    Case cases[] = {
        {"TIF strip beyond the end", strip, loadtif, 8, BAD_TIFF},
        {"JPG cut before its scan", Bytes(jpg.begin(), jpg.begin() + 100), loadjpg, 24, BAD_JPEG},
        {"TIF into a buffer too small", HandTiff(45, 50, 8), loadtif, 8, BAD_IBUF},
        {"TIF into a buffer of another depth", HandTiff(45, 40, 8), loadtif, 24, BAD_BPP},
        {"JPG into a buffer of another depth", jpg, loadjpg, 8, BAD_BPP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = dir.file("lib.bin");
        WriteBytes(name, c.bytes);
        kvtest::TestImage img(45, 40, c.bpp);
        kvtest::FillPhotoLike(&img.d, 8);
        if (img.d.palette) img.d.palette[3] = RGBQUAD{1, 2, 3, 0};
        img.d.imgtype = 0;
        const std::vector<uint8_t> before = Snapshot(&img.d);
        EXPECT_EQ(c.load(name.c_str(), &img.d), c.code);
        EXPECT_EQ(Snapshot(&img.d), before);
    }
}

// A TIF whose strips end early keeps the rows of the strips that were read.
TEST(DamagedFiles, CutTifKeepsTheRowsRead) {
    TempDir dir;
    Bytes b = HandTiff(45, 40, 4);
    const size_t whole = b.size();
    b.resize(whole - 45 * 40 / 2);  // about half the rows
    std::string name = dir.file("cut.tif");
    WriteBytes(name, b);
    kvtest::TestImage img(45, 40, 8);
    EXPECT_EQ(loadtif(name.c_str(), &img.d), BAD_DATA_IN_FILE);
    bool same = true;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 45; ++x) same &= kvtest::Px(&img.d, x, y) == (uint8_t)(x * 9 + y * 5);
    EXPECT_TRUE(same);
    EXPECT_EQ(img.d.imgtype, 1);
}

// Work memory that cannot be had: -14, the destination untouched, no file
// left by a save.
TEST(DamagedFiles, AllocationFailures) {
    TempDir dir;
    std::string tif = dir.file("mem.tif"), jpg = dir.file("mem.jpg");
    WriteBytes(tif, HandTiff(45, 40, 8));
    kvtest::TestImage img(45, 40, 8);
    kvtest::FillPhotoLike(&img.d, 3);
    img.d.palette[7] = RGBQUAD{9, 9, 1, 0};
    const std::vector<uint8_t> before = Snapshot(&img.d);
    kv_fail_allocations_after(0);
    EXPECT_EQ(loadtif(tif.c_str(), &img.d), BAD_MEM);
    kv_fail_allocations_after(-1);
    EXPECT_EQ(Snapshot(&img.d), before);

    kvtest::TestImage pal;
    MakeImage(pal, Kind::Pal8, 21, 9);
    for (auto [save, name] : {std::pair{0, tif}, std::pair{11, jpg}}) {
        SCOPED_TRACE(name);
        std::remove(name.c_str());
        kv_fail_allocations_after(0);
        EXPECT_EQ(save_file(name.c_str(), &pal.d, save), BAD_MEM);
        kv_fail_allocations_after(-1);
        EXPECT_TRUE(ReadBytes(name).empty());
    }
}
