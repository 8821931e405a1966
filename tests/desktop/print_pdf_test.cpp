// Printing through the desktop backend into a PDF (QPrinter's PDF output in
// place of the system's default printer): the PDF, rasterised by pdftoppm,
// shows the picture where and as large as asked, with its frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imglib/print.h"
#include "tests/desktop/desktop_fixture.h"

namespace {

// A binary PGM (P5, 8 bits) as pdftoppm writes it.
bool ReadPgm(const std::string& path, int* w, int* h, std::vector<unsigned char>* px) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = std::fscanf(f, "P5 %d %d %d", w, h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
    if (ok) {
        px->resize((size_t)*w * *h);
        ok = std::fread(px->data(), 1, px->size(), f) == px->size();
    }
    std::fclose(f);
    return ok;
}

class PrintPdf : public kvdesk::DesktopTest {};

TEST_F(PrintPdf, PictureLandsWhereAndAsLargeAsAsked) {
    std::string pdf = configDir_ + "/page.pdf";
    kvqt::SetPrintToPdf(pdf.c_str(), 300);
    HDC hdc = GetPrinterDC();
    ASSERT_NE(hdc, nullptr);
    EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSX), 300);
    EXPECT_TRUE(GetDeviceCaps(hdc, RASTERCAPS) & RC_BITBLT);
    // Left half black, right half mid-gray.
    imgdes img{};
    ASSERT_EQ(allocimage(&img, 200, 100, 8), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) img.ibuff[(size_t)y * img.buffwidth + x] = x < 100 ? 0 : 128;
    RECT rc{1000, 500, 2999, 1499};  // 2 x 1 inches at (1, 0.5) inches
    EXPECT_EQ(printimage(nullptr, hdc, 0, &img, &rc, 3, nullptr), 0);
    DeleteDC(hdc);
    kvqt::SetPrintToPdf(nullptr, 0);
    freeimage(&img);

    std::string out = configDir_ + "/page";
    std::string cmd = "pdftoppm -r 100 -gray -singlefile '" + pdf + "' '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    ASSERT_TRUE(ReadPgm(out + ".pgm", &w, &h, &px));
    // The bounding box of what is not paper: 200 x 100 pixels at (100, 50),
    // give or take a device pixel.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[(size_t)y * w + x] < 240) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_NEAR(left, 100, 1);
    EXPECT_NEAR(top, 50, 1);
    EXPECT_NEAR(right - left + 1, 200, 1);
    EXPECT_NEAR(bottom - top + 1, 100, 1);
    auto at = [&](int x, int y) { return (int)px[(size_t)y * w + x]; };
    // The frame (3 hundredths of an inch) is black on the gray side too; the
    // picture's halves meet in the middle.
    EXPECT_LT(at(left + 1, 100), 40);
    EXPECT_LT(at(right - 1, 100), 40);
    EXPECT_LT(at(250, top + 1), 40);
    EXPECT_LT(at(150, 100), 40);
    EXPECT_NEAR(at(250, 100), 128, 20);
}

}  // namespace
