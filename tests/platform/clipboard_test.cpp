// The clipboard of the window layer over the headless backend's store, and
// the palette exchange of the imaging library.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"
#include "platform/imglib/winpal.h"
#include "platform/win/common/clipformats.h"
#include "platform/win/headless.h"

namespace {

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        headless::SetClipboardContent({});
    }
    void TearDown() override { headless::Reset(); }
};

// A global block holding a packed DIB of a 6 x 3 image.
HGLOBAL DibBlock(int bpp, KvBytes* copy) {
    imgdes img{};
    EXPECT_EQ(allocimage(&img, 6, 3, bpp), 0);
    for (int y = 0; y < 3; ++y)
        for (unsigned k = 0; k < img.buffwidth; ++k) img_row(&img, (unsigned)y)[k] = (uint8_t)(40 * y + k);
    unsigned char* dib = nullptr;
    size_t n = 0;
    EXPECT_EQ(imagetodib(&img, &dib, &n), 0);
    copy->assign(dib, dib + n);
    HGLOBAL h = GlobalAlloc(GHND, n);
    std::memcpy(GlobalLock(h), dib, n);
    GlobalUnlock(h);
    kv_free(dib);
    freeimage(&img);
    return h;
}

const std::vector<uint8_t>* Mime(const char* type) {
    for (const auto& [m, b] : headless::ClipboardContent())
        if (m == type) return &b;
    return nullptr;
}

TEST_F(Clipboard, PutDibAndPaletteThenReadThemBack) {
    KvBytes dib;
    HGLOBAL block = DibBlock(8, &dib);
    LOGPALETTE lp{0x300, 1, {{10, 20, 30, 0}}};
    HPALETTE pal = CreatePalette(&lp);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));  // one opening at a time
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_DIB, block), block);
    EXPECT_EQ(SetClipboardData(CF_PALETTE, pal), pal);
    ASSERT_TRUE(CloseClipboard());
    // Another program sees a BMP file, a PNG file and the palette record.
    ASSERT_NE(Mime("image/bmp"), nullptr);
    ASSERT_NE(Mime("image/png"), nullptr);
    ASSERT_NE(Mime(kClipPaletteMime), nullptr);
    EXPECT_EQ((*Mime("image/bmp"))[0], 'B');
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_PALETTE));

    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL got = GetClipboardData(CF_DIB);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(GlobalSize(got), dib.size());
    EXPECT_EQ(0, std::memcmp(GlobalLock(got), dib.data(), dib.size()));
    GlobalUnlock(got);
    HPALETTE back = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
    ASSERT_NE(back, nullptr);
    PALETTEENTRY e{};
    ASSERT_EQ(GetPaletteEntries(back, 0, 1, &e), 1u);
    EXPECT_EQ(e.peRed, 10);
    EXPECT_EQ(e.peBlue, 30);
    ASSERT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, AnotherProgramsPngIsADib) {
    KvBytes dib, png;
    HGLOBAL block = DibBlock(24, &dib);
    GlobalFree(block);
    ASSERT_TRUE(kv_clip_dib_to_png(dib.data(), dib.size(), &png));
    headless::SetClipboardContent({{"text/plain", {'h', 'i'}}, {"image/png", png}});
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_PALETTE));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL got = GetClipboardData(CF_DIB);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(0, std::memcmp(GlobalLock(got), dib.data(), dib.size()));
    EXPECT_EQ(GetClipboardData(CF_PALETTE), nullptr);
    ASSERT_TRUE(CloseClipboard());
    // Reading left the other program's content as it was.
    EXPECT_EQ(headless::ClipboardContent().size(), 2u);
}

TEST_F(Clipboard, DamagedDataCountsAsAbsent) {
    headless::SetClipboardContent({{"image/bmp", {'B', 'M', 1, 2, 3}}, {kClipPaletteMime, {0, 3, 200, 0, 1, 2}}});
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
    EXPECT_EQ(GetClipboardData(CF_PALETTE), nullptr);
    ASSERT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, EachCallCanFail) {
    KvBytes dib;
    headless::FailNextClipboard("open");
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(OpenClipboard(nullptr));  // once only
    headless::FailNextClipboard("empty");
    EXPECT_FALSE(EmptyClipboard());
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = DibBlock(8, &dib);
    headless::FailNextClipboard("set");
    EXPECT_EQ(SetClipboardData(CF_DIB, block), nullptr);
    GlobalFree(block);
    headless::FailNextClipboard("close");
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());  // it is closed all the same
    // Nothing can be set without emptying first.
    ASSERT_TRUE(OpenClipboard(nullptr));
    block = DibBlock(8, &dib);
    EXPECT_EQ(SetClipboardData(CF_DIB, block), nullptr);
    GlobalFree(block);
    CloseClipboard();
}

TEST_F(Clipboard, PaletteExchangeOfTheImagingLibrary) {
    imgdes img{}, rgb{};
    ASSERT_EQ(allocimage(&img, 4, 4, 8), 0);
    ASSERT_EQ(allocimage(&rgb, 4, 4, 24), 0);
    HPALETTE hpal = nullptr;
    // The commands open the clipboard before they convert a palette; that
    // is where the window layer lends the library its palette calls.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(CloseClipboard());
    // Any palette image gives its palette, a 24-bit image none.
    ASSERT_EQ(imgtowinpal(&rgb, &hpal), 0);
    EXPECT_EQ(hpal, nullptr);
    ASSERT_EQ(imgtowinpal(&img, &hpal), 0);
    ASSERT_NE(hpal, nullptr);
    EXPECT_EQ(GetPaletteEntries(hpal, 0, 0, nullptr), 256u);
    DeleteObject(hpal);

    // A palette with more entries than the image has: only the image's own
    // number of entries are taken.
    imgdes one{};
    ASSERT_EQ(allocimage(&one, 8, 2, 1), 0);
    std::vector<uint8_t> raw(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(raw.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = PALETTEENTRY{(BYTE)i, 7, (BYTE)(255 - i), 0};
    hpal = CreatePalette(lp);
    ASSERT_EQ(wintoimgpal(hpal, &one), 0);
    EXPECT_EQ(one.colors, 2);
    EXPECT_EQ(one.palette[1].rgbRed, 1);
    EXPECT_EQ(one.palette[1].rgbBlue, 254);
    EXPECT_EQ(wintoimgpal(hpal, &rgb), BAD_BPP);
    EXPECT_EQ(wintoimgpal(nullptr, &img), BAD_DATA);
    DeleteObject(hpal);
    freeimage(&img);
    freeimage(&rgb);
    freeimage(&one);
}

}  // namespace
