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
#include "tests/desktop/pdf_raster.h"

namespace {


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

    kvdesk::Raster r;
    ASSERT_TRUE(kvdesk::RasterisePdf(pdf, configDir_ + "/page", &r));
    EXPECT_NEAR(r.left, 100, 1);
    EXPECT_NEAR(r.top, 50, 1);
    EXPECT_NEAR(r.right - r.left + 1, 200, 1);
    EXPECT_NEAR(r.bottom - r.top + 1, 100, 1);
    auto at = [&r](int x, int y) { return r.At(x, y); };
    // The frame (3 hundredths of an inch) is black on the gray side too; the
    // picture's halves meet in the middle.
    EXPECT_LT(at(r.left + 1, 100), 40);
    EXPECT_LT(at(r.right - 1, 100), 40);
    EXPECT_LT(at(250, r.top + 1), 40);
    EXPECT_LT(at(150, 100), 40);
    EXPECT_NEAR(at(250, 100), 128, 20);
}

}  // namespace
