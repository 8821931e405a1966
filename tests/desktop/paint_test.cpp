// What the program draws into a window's surface is what the widget shows,
// and text is drawn and measured in the real font.
#include <QFontMetrics>

#include "tests/desktop/desktop_fixture.h"

namespace kvdesk {
namespace {

class DesktopPaint : public DesktopTest {};

TEST_F(DesktopPaint, TheWidgetShowsTheSurfaceAsDrawn) {
    HWND w = Top(100, 100, 120, 80);
    HDC dc = GetDC(w);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT a{0, 0, 60, 80}, b{60, 0, 120, 80};
    FillRect(dc, &a, red);
    FillRect(dc, &b, blue);
    PatBlt(dc, 10, 10, 20, 1, DSTINVERT);  // an outline strip, inverted at once
    ReleaseDC(w, dc);
    DeleteObject(red);
    DeleteObject(blue);
    QImage shown = ViewOf(w)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(120, 80));
    struct Probe {
        int x, y;
        QRgb rgb;
    };
    for (const Probe& p : {Probe{5, 5, qRgb(255, 0, 0)}, Probe{100, 70, qRgb(0, 0, 255)},
                           Probe{15, 10, qRgb(0, 255, 255)}, Probe{15, 11, qRgb(255, 0, 0)}})
        EXPECT_EQ(shown.pixel(p.x, p.y) & 0xFFFFFF, p.rgb & 0xFFFFFF) << p.x << "," << p.y;
}

TEST_F(DesktopPaint, TextIsDrawnAndMeasuredInTheDialogFont) {
    HWND w = Top(100, 100, 200, 60);
    HDC dc = GetDC(w);
    RECT all{0, 0, 200, 60};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(dc, "Window width:", 13, &size));
    QFont font = kvqt::DialogFont(nullptr, 8);
    EXPECT_EQ(size.cx, QFontMetrics(font).horizontalAdvance("Window width:"));
    EXPECT_EQ(size.cy, QFontMetrics(font).height());
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 4, 4, "Window width:", 13);
    ReleaseDC(w, dc);
    QImage img = kvqt::SurfaceImage(w);
    int inkLeft = 1000, inkRight = -1, inkTop = 1000, inkBottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    // The ink lies in the text's cell, and spans most of its width.
    EXPECT_GE(inkLeft, 4);
    EXPECT_LE(inkRight, 4 + size.cx);
    EXPECT_GT(inkRight - inkLeft, size.cx * 3 / 4);
    EXPECT_GE(inkTop, 4);
    EXPECT_LE(inkBottom, 4 + size.cy);
}

}  // namespace
}  // namespace kvdesk
