// Bounded memory for files that announce more than they hold: the pixel
// limit (KORVANE_MAX_PIXELS, default 2^30) refuses an image over it with -14
// before anything is touched, and headers that promise more data than their
// file can hold are refused by the information call, so the current image
// is never resized for them.
#include <zlib.h>

#include <cstring>

#include "tests/files/files_util.h"

using namespace kvf;

namespace {

struct EnvPixels {
    explicit EnvPixels(const char* v) {
        if (v) setenv("KORVANE_MAX_PIXELS", v, 1);
        else unsetenv("KORVANE_MAX_PIXELS");
    }
    ~EnvPixels() { unsetenv("KORVANE_MAX_PIXELS"); }
};

// The current image of a session: small, photo-like, its bytes remembered.
struct Current {
    kvtest::TestImage img{17, 13, 8};
    Bytes before;
    Current() {
        kvtest::FillPhotoLike(img.get(), 4);
        before = Snapshot(img.get());
    }
    void ExpectUntouched() {
        EXPECT_EQ(img_width(img.get()), 17);
        EXPECT_EQ(img_height(img.get()), 13);
        EXPECT_EQ(Snapshot(img.get()), before);
    }
};

}  // namespace

TEST(PixelLimit, AnImageOverTheLimitIsRefusedWithNothingTouched) {
    struct Case {
        const char* ext;
        int ftype, bpp;
    } cases[] = {{".tif", 1, 8}, {".pcx", 5, 24}, {".gif", 6, 8}, {".tga", 7, 24},
                 {".bmp", 10, 8}, {".jpg", 11, 24}, {".png", 14, 1}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        std::string name = dir.file(std::string("p") + c.ext);
        {
            kvtest::TestImage src(120, 100, c.bpp);
            if (c.bpp != 1) kvtest::FillPhotoLike(src.get(), 2);
            ASSERT_EQ(save_file(name.c_str(), src.get(), c.ftype), 0);
        }
        {
            EnvPixels limit("11999");
            Current cur;
            EXPECT_EQ(load_file(name.c_str(), cur.img.get()), BAD_MEM);
            cur.ExpectUntouched();
            char text[INFO_TEXT_SIZE];
            EXPECT_EQ(FileList[c.ftype].infofctn(name.c_str(), text), BAD_MEM);
        }
        // At the limit, and with values that are not a positive whole number
        // (the default then holds), the file loads.
        const char* values[] = {"12000", "", "abc", "0", "-5", "12000x", nullptr};
        for (const char* v : values) {
            SCOPED_TRACE(v ? v : "(unset)");
            EnvPixels limit(v);
            kvtest::TestImage img(16, 16, 8);
            EXPECT_EQ(load_file(name.c_str(), img.get()), 0);
            EXPECT_EQ(img_width(img.get()), 120);
            EXPECT_EQ(img_height(img.get()), 100);
        }
    }
}

TEST(PixelLimit, AllocimageKeepsToTheLimit) {
    EnvPixels limit("200");
    struct Case {
        int w, h, code;
    } cases[] = {{20, 10, 0}, {200, 1, 0}, {21, 10, BAD_MEM}, {1, 201, BAD_MEM}};
    for (const Case& c : cases) {
        imgdes d{};
        EXPECT_EQ(allocimage(&d, c.w, c.h, 8), c.code) << c.w << " x " << c.h;
        if (c.code == 0) freeimage(&d);
        EXPECT_EQ(d.ibuff, nullptr);
    }
}

namespace {

void Put16be(Bytes& b, unsigned v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
void Put32be(Bytes& b, uint32_t v) {
    Put16be(b, v >> 16);
    Put16be(b, v & 0xffff);
}

void PngChunk(Bytes& b, const char* kind, const Bytes& data) {
    Put32be(b, (uint32_t)data.size());
    Bytes body(kind, kind + 4);
    body.insert(body.end(), data.begin(), data.end());
    b.insert(b.end(), body.begin(), body.end());
    Put32be(b, (uint32_t)crc32(0, body.data(), (uInt)body.size()));
}

// A gray PNG announcing w x h whose data are `raw` zero bytes, deflated.
Bytes LyingPng(uint32_t w, uint32_t h, size_t raw) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    Put32be(ihdr, w);
    Put32be(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    Bytes zeros(raw, 0), packed(compressBound((uLong)raw));
    uLongf n = (uLongf)packed.size();
    compress2(packed.data(), &n, zeros.data(), (uLong)raw, 9);
    packed.resize(n);
    PngChunk(b, "IDAT", packed);
    PngChunk(b, "IEND", {});
    return b;
}

// A gray baseline JPG announcing w x h whose tables give every block two
// bits, followed by `scan` bytes of data.
Bytes LyingJpg(unsigned w, unsigned h, size_t scan) {
    Bytes b = {0xff, 0xd8};
    auto seg = [&](uint8_t marker, const Bytes& body) {
        b.insert(b.end(), {0xff, marker});
        Put16be(b, (unsigned)body.size() + 2);
        b.insert(b.end(), body.begin(), body.end());
    };
    Bytes dqt(65, 1);
    dqt[0] = 0;
    seg(0xdb, dqt);
    Bytes sof = {8};
    Put16be(sof, h);
    Put16be(sof, w);
    sof.insert(sof.end(), {1, 1, 0x11, 0});
    seg(0xc0, sof);
    Bytes one(16, 0);  // one code of one bit, for the symbol 0
    one[0] = 1;
    one.push_back(0);
    Bytes dht = {0x00};
    dht.insert(dht.end(), one.begin(), one.end());
    dht.push_back(0x10);
    dht.insert(dht.end(), one.begin(), one.end());
    seg(0xc4, dht);
    seg(0xda, {1, 1, 0, 0, 0x3f, 0});
    b.insert(b.end(), scan, 0);
    b.insert(b.end(), {0xff, 0xd9});
    return b;
}

Bytes LyingTga(unsigned w, unsigned h, int type, const Bytes& body) {
    Bytes b(18, 0);
    b[2] = (uint8_t)type;
    b[12] = (uint8_t)w;
    b[13] = (uint8_t)(w >> 8);
    b[14] = (uint8_t)h;
    b[15] = (uint8_t)(h >> 8);
    b[16] = 8;
    b[17] = 0x20;
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// n run-length packets of 128 gray pixels.
Bytes Packets(int n) {
    Bytes p;
    for (int i = 0; i < n; ++i) p.insert(p.end(), {0xff, 9});
    return p;
}

Bytes LyingPcx(unsigned w, unsigned h, size_t body) {
    Bytes b(128, 0);
    b[0] = 0x0a, b[1] = 5, b[2] = 1, b[3] = 8;
    b[8] = (uint8_t)(w - 1), b[9] = (uint8_t)((w - 1) >> 8);
    b[10] = (uint8_t)(h - 1), b[11] = (uint8_t)((h - 1) >> 8);
    b[65] = 1;
    unsigned bpl = w + (w & 1);
    b[66] = (uint8_t)bpl, b[67] = (uint8_t)(bpl >> 8);
    b.insert(b.end(), body, 0);
    return b;
}

}  // namespace

TEST(PixelLimit, HeadersThatPromiseMoreThanTheFileHoldsLeaveTheImage) {
    // Each is under the pixel limit; none can be whole.
    struct Case {
        const char* what;
        const char* ext;
        Bytes bytes;
        int code;
    } cases[] = {
        {"PNG 32768 x 32768 from 100 KB of zeros", ".png", LyingPng(32768, 32768, 100000), BAD_PNG},
        {"JPG 65500 x 16000 from 64 bytes of data", ".jpg", LyingJpg(65500, 16000, 64), BAD_JPEG},
        {"TGA 32768 x 32767 with 1 KB of pixels", ".tga", LyingTga(32768, 32767, 3, Bytes(1024, 7)), BAD_TGA},
        {"run-length TGA 32768 x 32767 with 4 KB of packets", ".tga", LyingTga(32768, 32767, 11, Packets(2048)),
         BAD_TGA},
        {"PCX 65534 x 16384 with 1 KB of data", ".pcx", LyingPcx(65534, 16384, 1024), BAD_PCX},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = dir.file(std::string("lie") + c.ext);
        WriteBytes(name, c.bytes);
        Current cur;
        WrFileType = 3;
        EXPECT_EQ(load_file(name.c_str(), cur.img.get()), c.code);
        cur.ExpectUntouched();
        EXPECT_EQ(WrFileType, 3);
    }
    // The same tables with data enough for their images load.
    struct Whole {
        const char* ext;
        Bytes bytes;
        int w, h;
    } whole[] = {{".png", LyingPng(64, 40, 40 * 65), 64, 40},
                 {".jpg", LyingJpg(64, 40, 64 * 40 / 64 / 4), 64, 40},
                 {".tga", LyingTga(256, 20, 11, Packets(256 * 20 / 128)), 256, 20}};
    for (const Whole& c : whole) {
        SCOPED_TRACE(c.ext);
        std::string name = dir.file(std::string("whole") + c.ext);
        WriteBytes(name, c.bytes);
        kvtest::TestImage img(16, 16, 8);
        EXPECT_EQ(load_file(name.c_str(), img.get()), 0);
        EXPECT_EQ(img_width(img.get()), c.w);
        EXPECT_EQ(img_height(img.get()), c.h);
    }
}

TEST(PixelLimit, BlankingSetsEveryPixelAndLeavesBytesAtTheLevelAlone) {
    // Rows whose bytes already hold the level are only read; every other
    // row, wherever its first differing byte lies, ends at the level.
    for (int bpp : {1, 4, 8, 24}) {
        SCOPED_TRACE(bpp);
        kvtest::TestImage img(37, 6, bpp);
        int stride = (int)img.get()->buffwidth;
        for (int y = 0; y < 6; ++y) std::memset(img_row(img.get(), y), 0, (size_t)stride);
        img_row(img.get(), 1)[0] = 0x5a;           // first byte
        img_row(img.get(), 2)[stride / 2] = 0x81;  // middle
        img_row(img.get(), 3)[((37 * bpp + 7) / 8) - 1] = 0x80;  // last byte of the area
        img_row(img.get(), 4)[stride - 1] = 0x77;  // padding, outside the area
        ASSERT_EQ(zeroimage(0, img.get()), 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 37; ++x)
                for (int k = 0; k < (bpp == 24 ? 3 : 1); ++k) {
                    int v = bpp >= 8 ? kvtest::Px(img.get(), x, y, k) : (int)IndexAt(img.get(), x, y);
                    ASSERT_EQ(v, 0) << x << "," << y;
                }
        EXPECT_EQ(img_row(img.get(), 4)[stride - 1], 0x77) << "padding is not the area's";
    }
}
