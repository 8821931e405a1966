// The GDI subset on the pixel surfaces, read back through the headless
// backend: inversion, clipping to the update box, origins, scrolling, DIBs of
// every depth, lines, rectangles, text, and viewimageex.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imglib/imglib.h"
#include "platform/imglib/view.h"
#include "platform/win/headless.h"

namespace {

// The client area in pixels. The tests also use kW as the row length of the vector from
// headless::Pixels, so pixel (x, y) sits at y * kW + x.
const int kW = 64, kH = 48;

// No two pixels of the window collide: x adds at most 63 * 977 = 61551, less than the 131071 of
// one row step, and the largest value, 6234233, fits in 24 bits, so the mask cuts nothing. A
// larger window or other factors would need this sum checked again.
uint32_t Pattern(int x, int y) { return (uint32_t)((x * 977 + y * 131071 + 12345) & 0x00FFFFFF); }
// Surface pixels read 0xRRGGBB while a COLORREF keeps red in its low byte, so the channels are
// taken apart and repacked: 0x123456 becomes the COLORREF 0x563412.
COLORREF AsColor(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// Gives each test its own visible window on a freshly reset backend. Resetting at both ends means
// a test that stops early at an ASSERT leaves nothing for the next one.
class Gdi : public ::testing::Test {
protected:
    HWND wnd = nullptr;
    void SetUp() override {
        headless::Reset();
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "KvTestGdi";
        RegisterClass(&wc);
        wnd = CreateWindow("KvTestGdi", "g", WS_OVERLAPPED | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr, nullptr,
                           nullptr);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // wnd without checking it.
        ASSERT_NE(wnd, nullptr);
    }
    void TearDown() override { headless::Reset(); }
    // Every pixel distinct, so that a shift or a stray write shows.
    void FillPattern() {
        HDC dc = GetDC(wnd);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetPixel(dc, x, y, AsColor(Pattern(x, y)));
        ReleaseDC(wnd, dc);
    }
    // Lists the pattern row by row from the top, the order of headless::Pixels, so that an
    // untouched surface can be compared as one vector.
    std::vector<uint32_t> PatternPixels() {
        std::vector<uint32_t> v;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) v.push_back(Pattern(x, y));
        return v;
    }
    // Right and bottom are exclusive, as in Win32: a RECT from 10 to 30 holds columns 10 to 29.
    static bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
};

// The selection outline as the view draws it: four inverted strips of a
// rectangle given in image coordinates, through a DC whose origin is moved
// to the scroll position.
void InvertOutline(HDC dc, const RECT& r) {
    // The top and bottom strips take the corners, and the sides start one row lower and are two
    // rows shorter. For {10, 5, 30, 20} these are rows 5 and 19 and sides over rows 6 to 18. An
    // overlap would invert a corner twice and make it vanish. The rectangle must be at least two
    // pixels each way: at height 1 the top and bottom strips are the same row and cancel out.
    PatBlt(dc, r.left, r.top, r.right - r.left, 1, DSTINVERT);
    PatBlt(dc, r.left, r.bottom - 1, r.right - r.left, 1, DSTINVERT);
    PatBlt(dc, r.left, r.top + 1, 1, r.bottom - r.top - 2, DSTINVERT);
    PatBlt(dc, r.right - 1, r.top + 1, 1, r.bottom - r.top - 2, DSTINVERT);
}

TEST_F(Gdi, AnOutlineInvertedTwiceIsNeutralAndAppearsAtOnceOutsideAPaint) {
    FillPattern();
    const RECT frame{10, 5, 30, 20};  // image coordinates
    const POINT scroll{4, 3};
    HDC dc = GetDC(wnd);
    // Device = logical + viewport origin, so the frame's image corner (10, 5) lands on window
    // pixel (6, 2).
    SetViewportOrgEx(dc, -scroll.x, -scroll.y, nullptr);
    InvertOutline(dc, frame);
    // Drawn at once: the surface shows it before the DC is released.
    std::vector<uint32_t> once = headless::Pixels(wnd);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The loop runs over window pixels and adds the scroll position back to ask whether
            // the image point lies on the frame.
            int ix = x + scroll.x, iy = y + scroll.y;
            bool edge = Inside(frame, ix, iy) &&
                        (ix == frame.left || ix == frame.right - 1 || iy == frame.top || iy == frame.bottom - 1);
            // DSTINVERT flips the 24 colour bits, which is the same as this XOR; a second XOR with
            // the same value gives the first pixel back.
            uint32_t want = edge ? Pattern(x, y) ^ 0x00FFFFFF : Pattern(x, y);
            ASSERT_EQ(once[(size_t)y * kW + x], want) << x << "," << y;
        }
    InvertOutline(dc, frame);
    ReleaseDC(wnd, dc);
    EXPECT_EQ(headless::Pixels(wnd), PatternPixels());
}

TEST_F(Gdi, BeginPaintClipsEveryCallToTheUpdateBox) {
    FillPattern();
    ValidateRect(wnd, nullptr);  // the window was shown: all of it awaited painting
    const RECT box{8, 6, 40, 30};
    // With the window validated first, the update region is exactly this box. FALSE asks for no
    // background erase, so the pattern around and under it stays.
    InvalidateRect(wnd, &box, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    EXPECT_EQ(ps.rcPaint.left, box.left);
    EXPECT_EQ(ps.rcPaint.bottom, box.bottom);
    SetWindowOrgEx(dc, 5, 2, nullptr);  // logical = device + (5, 2)
    RECT clip;
    EXPECT_EQ(GetClipBox(dc, &clip), SIMPLEREGION);
    EXPECT_EQ(clip.left, box.left + 5);
    EXPECT_EQ(clip.top, box.top + 2);
    // Larger than the window on all sides, so nothing but the clip can hold the fill inside the
    // box.
    RECT all{-100, -100, 200, 200};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    // Logical row 20 is device row 18 after the origin shift of 2, which is the blue row expected
    // below. Both ends of the line lie outside the box.
    MoveToEx(dc, -50, 20, nullptr);
    LineTo(dc, 100, 20);
    // The pen has to leave the DC before DeleteObject, which refuses an object that is still
    // selected.
    SelectObject(dc, old);
    // Logical (50, 40) is device (45, 38), to the right of and below the box that ends at (40,
    // 30).
    TextOut(dc, 50, 40, "clipped", 7);  // outside the box
    EndPaint(wnd, &ps);
    DeleteObject(pen);
    DeleteObject(red);
    std::vector<uint32_t> px = headless::Pixels(wnd);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t want = !Inside(box, x, y) ? Pattern(x, y) : (y == 18 ? 0x0000FF : 0xFF0000);
            ASSERT_EQ(px[(size_t)y * kW + x], want) << x << "," << y;
        }
}

TEST_F(Gdi, ScrollWindowShiftsThePixelsAndLeavesTheUncoveredStripToPaint) {
    struct Shift {
        int dx, dy;
        RECT strip;  // the update box afterwards
    };
    // The strip is what the shift leaves without a source: moving up by 10 uncovers rows 38 to 47,
    // moving right by 5 uncovers columns 0 to 4. The diagonal shift uncovers three columns on the
    // left and four rows at the bottom, and the box around both is the whole window.
    const Shift shifts[] = {
        {0, -10, {0, kH - 10, kW, kH}}, {0, 7, {0, 0, kW, 7}},  {5, 0, {0, 0, 5, kH}},
        {-9, 0, {kW - 9, 0, kW, kH}},   {3, -4, {0, 0, kW, kH}},  // two strips: their bounding box
    };
    for (const Shift& s : shifts) {
        SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy));
        FillPattern();
        // Empties the update region, so that what BeginPaint reports later comes from the scroll
        // alone.
        ValidateRect(wnd, nullptr);
        ScrollWindow(wnd, s.dx, s.dy, nullptr, nullptr);
        std::vector<uint32_t> px = headless::Pixels(wnd);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A pixel now at (x, y) came from (x - dx, y - dy): after a shift of -10 rows, row
                // 0 shows the old row 10. Where that source lies outside the window the pixel
                // waits to be painted, and its colour is not checked.
                int sx = x - s.dx, sy = y - s.dy;
                bool moved = sx >= 0 && sx < kW && sy >= 0 && sy < kH;
                if (moved) {
                    ASSERT_EQ(px[(size_t)y * kW + x], Pattern(sx, sy)) << x << "," << y;
                }
            }
        PAINTSTRUCT ps;
        // BeginPaint hands over the update box and also clears it, so the next shift starts with
        // an empty one.
        BeginPaint(wnd, &ps);
        EXPECT_EQ(ps.rcPaint.left, s.strip.left);
        EXPECT_EQ(ps.rcPaint.top, s.strip.top);
        EXPECT_EQ(ps.rcPaint.right, s.strip.right);
        EXPECT_EQ(ps.rcPaint.bottom, s.strip.bottom);
        EndPaint(wnd, &ps);
    }
}

TEST_F(Gdi, ScrollWindowWithARectangleKeepsPixelsOutsideIt) {
    FillPattern();
    RECT part{10, 10, 30, 30};
    ScrollWindow(wnd, 0, 4, &part, nullptr);
    std::vector<uint32_t> px = headless::Pixels(wnd);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Rows 14 to 29 of the part show the old rows 10 to 25. Rows 10 to 13 have no source
            // inside the part and still hold their old pixels, and the old rows 26 to 29 are
            // dropped instead of spilling below row 30.
            bool in = Inside(part, x, y) && y >= part.top + 4;
            ASSERT_EQ(px[(size_t)y * kW + x], in ? Pattern(x, y - 4) : Pattern(x, y)) << x << "," << y;
        }
}

// ---- DIBs --------------------------------------------------------------------------

struct Dib {
    std::vector<uint8_t> block;  // header, palette, rows
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(block.data()); }
    // Points into block. Moving a Dib keeps it valid, but in a copy it still refers to the block
    // of the original.
    uint8_t* bits;
};

// The test palette: entry i = (i * 37, 255 - i, i * 5) mod 256.
RGBQUAD PaletteEntry(int i) { return RGBQUAD{(BYTE)(i * 5), (BYTE)(255 - i), (BYTE)(i * 37), 0}; }
// The palette colour as the surface reports it, 0xRRGGBB: index 3 has red 111, green 252 and blue
// 15, giving 0x6FFC0F.
uint32_t IndexColour(int i) {
    RGBQUAD q = PaletteEntry(i);
    return ((uint32_t)q.rgbRed << 16) | ((uint32_t)q.rgbGreen << 8) | q.rgbBlue;
}
// Each channel follows its own formula, so swapped channels or a shifted row or column show up.
// Pixel (3, 2) has red 5, green 14 and blue 9: 0x050E09.
uint32_t RgbPattern(int x, int y) {
    return ((uint32_t)((x + y) & 0xFF) << 16) | ((uint32_t)((y * 7) & 0xFF) << 8) | ((x * 3) & 0xFF);
}

// Row y of a test picture: 24 bits the RGB pattern, else palette index
// index(x, y) mod the number of colours, packed as the depth packs it.
void WriteRow(uint8_t* row, int width, int y, int bpp, int (*index)(int x, int y)) {
    // At 4 and 1 bits the pixels are ORed into their byte, so the caller must hand over a zeroed
    // row. At 24 bits index is not called.
    for (int x = 0; x < width; ++x) {
        if (bpp == 24) {
            uint32_t p = RgbPattern(x, y);
            // A 24-bit DIB stores blue first: 0x050E09 is written as the bytes 09 0E 05.
            row[x * 3] = (uint8_t)p;
            row[x * 3 + 1] = (uint8_t)(p >> 8);
            row[x * 3 + 2] = (uint8_t)(p >> 16);
            continue;
        }
        int v = index(x, y) % (1 << bpp);
        if (bpp == 8) row[x] = (uint8_t)v;
        // The left pixel of a pair takes the high half: 5 followed by 7 gives the byte 0x57.
        if (bpp == 4) row[x / 2] |= (uint8_t)(x % 2 ? v : v << 4);
        // The leftmost pixel is the top bit: x = 0 goes to bit 7 of byte 0, x = 9 to bit 6 of byte
        // 1.
        if (bpp == 1) row[x / 8] |= (uint8_t)(v << (7 - x % 8));
    }
}

int DibIndex(int x, int y) { return x + 2 * y; }
// Differs from DibIndex in both directions. At one bit it makes a checkerboard, since 3x + y is
// odd exactly where x + y is.
int ImageIndex(int x, int y) { return x * 3 + y; }

// A width x height DIB of `bpp` bits with the test palette.
Dib MakeDib(int width, int height, int bpp, bool topDown) {
    // The palette has 2, 16 or 256 entries; a 24-bit DIB has none, and its rows follow the header
    // directly.
    int colors = bpp <= 8 ? 1 << bpp : 0;
    // Rows are padded to whole 32-bit units: 21 pixels take 4 bytes at 1 bit, and at 24 bits their
    // 63 bytes become 64.
    size_t stride = ((size_t)width * bpp + 31) / 32 * 4;
    Dib d;
    d.block.assign(sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD) + stride * height, 0);
    BITMAPINFOHEADER* h = &d.info()->bmiHeader;
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    // A negative height is how a DIB says that its first stored row is the top one.
    h->biHeight = topDown ? -height : height;
    h->biPlanes = 1;
    h->biBitCount = (WORD)bpp;
    for (int i = 0; i < colors; ++i) d.info()->bmiColors[i] = PaletteEntry(i);
    // Taken after block has its final size, since a later resize could move the storage and leave
    // this pointer dangling.
    d.bits = d.block.data() + sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD);
    // Both orders hold the same picture, so tests can share one expectation. In a bottom-up DIB of
    // 13 rows, picture row 0 is stored as row 12.
    for (int y = 0; y < height; ++y)
        WriteRow(d.bits + stride * (size_t)(topDown ? y : height - 1 - y), width, y, bpp, DibIndex);
    return d;
}

// The colour the screen should show for picture pixel (x, y), worked out by the same formulas
// WriteRow stores.
uint32_t DibPixel(int bpp, int x, int y) {
    return bpp == 24 ? RgbPattern(x, y) : IndexColour(DibIndex(x, y) % (1 << bpp));
}

TEST_F(Gdi, SetDIBitsToDeviceDrawsEveryDepthBottomUpAndTopDown) {
    for (int bpp : {1, 4, 8, 24})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bpp) + (topDown ? " top-down" : " bottom-up"));
            FillPattern();
            // An odd width ends rows inside a byte at 1 and 4 bits and brings in padding. The
            // source column 3 also starts in the middle of a byte at those depths.
            Dib d = MakeDib(21, 13, bpp, topDown);
            // The source rectangle 15 x 9 at column 3, rows 2..10 from the
            // top: ySrc counts from the DIB's origin (the bottom for bottom-up).
            int ySrc = topDown ? 2 : 13 - 2 - 9;
            HDC dc = GetDC(wnd);
            // The result counts the scan lines handed over, 13, and not the 9 rows that are drawn.
            EXPECT_EQ(SetDIBitsToDevice(dc, 5, 4, 15, 9, 3, ySrc, 0, 13, d.bits, d.info(), DIB_RGB_COLORS), 13);
            ReleaseDC(wnd, dc);
            std::vector<uint32_t> px = headless::Pixels(wnd);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    bool in = x >= 5 && x < 20 && y >= 4 && y < 13;
                    // Undoes the placement: window pixel (5, 4) shows picture pixel (3, 2).
                    uint32_t want = in ? DibPixel(bpp, x - 5 + 3, y - 4 + 2) : Pattern(x, y);
                    ASSERT_EQ(px[(size_t)y * kW + x], want) << x << "," << y;
                }
        }
}

TEST_F(Gdi, SetDIBitsToDeviceDrawsOnlyTheScanLinesItWasGiven) {
    FillPattern();
    // Ten 8-bit pixels are padded to a stride of 12 bytes, hence the 12 in the offset below. Scan
    // 4 from the bottom is picture row 9 - 4 = 5.
    Dib d = MakeDib(10, 10, 8, false);
    // Scans 4..6 from the bottom (rows 3..5 from the top), the buffer
    // starting at scan 4.
    const uint8_t* part = d.bits + 4 * 12;
    HDC dc = GetDC(wnd);
    SetDIBitsToDevice(dc, 0, 0, 10, 10, 0, 0, 4, 3, part, d.info(), DIB_RGB_COLORS);
    ReleaseDC(wnd, dc);
    // The whole DIB is placed at (0, 0), so window row y is picture row y; the rows whose scans
    // were not supplied must keep the window's pattern. One column is enough to tell them apart.
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(headless::Pixel(wnd, 2, y), y >= 3 && y <= 5 ? DibPixel(8, 2, y) : Pattern(2, y)) << y;
}

TEST_F(Gdi, StretchDIBitsSamplesTheNearestPixelAndMirrors) {
    FillPattern();
    Dib d = MakeDib(8, 6, 24, false);
    HDC dc = GetDC(wnd);
    // Doubling turns each source pixel into a 2 x 2 block: window pixel (5, 3) shows source (2,
    // 1). The result is the number of source lines, 6, not the 12 drawn.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 16, 12, 0, 0, 8, 6, d.bits, d.info(), DIB_RGB_COLORS, SRCCOPY), 6);
    // A negative width draws leftwards from x = 28, covering columns 20 to 27 mirrored, so column
    // 20 shows source column 7.
    EXPECT_EQ(StretchDIBits(dc, 20 + 8, 0, -8, 6, 0, 0, 8, 6, d.bits, d.info(), DIB_RGB_COLORS, SRCCOPY), 6);
    // This raster operation is turned down: the result is 0 and the pixel checked at the end keeps
    // the pattern.
    EXPECT_EQ(StretchDIBits(dc, 40, 0, 8, 6, 0, 0, 8, 6, d.bits, d.info(), DIB_RGB_COLORS, PATINVERT), 0);
    ReleaseDC(wnd, dc);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(headless::Pixel(wnd, x, y), DibPixel(24, x / 2, y / 2)) << x << "," << y;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(headless::Pixel(wnd, 20 + x, y), DibPixel(24, 7 - x, y));
    EXPECT_EQ(headless::Pixel(wnd, 41, 1), Pattern(41, 1));
}

TEST_F(Gdi, DamagedDibHeadersDrawNothing) {
    FillPattern();
    Dib d = MakeDib(8, 8, 8, false);
    HDC dc = GetDC(wnd);
    struct Damage {
        const char* what;
        void (*apply)(BITMAPINFOHEADER*);
    };
    // Each entry spoils one field, so a refusal can be put down to that field.
    const Damage damages[] = {
        {"compressed", [](BITMAPINFOHEADER* h) { h->biCompression = BI_RLE8; }},
        {"16 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 16; }},
        {"no width", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }},
        {"no height", [](BITMAPINFOHEADER* h) { h->biHeight = 0; }},
        {"short header", [](BITMAPINFOHEADER* h) { h->biSize = 12; }},
    };
    for (const Damage& dm : damages) {
        // A fresh copy per case keeps one damage from adding to the next. The pixels still come
        // from d, so only the header is bad.
        Dib bad = d;
        dm.apply(&bad.info()->bmiHeader);
        EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 8, 8, 0, 0, 0, 8, d.bits, bad.info(), DIB_RGB_COLORS), 0) << dm.what;
    }
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 8, 8, 0, 0, 0, 8, nullptr, d.info(), DIB_RGB_COLORS), 0);
    ReleaseDC(wnd, dc);
    EXPECT_EQ(headless::Pixels(wnd), PatternPixels());
}

// ---- lines, rectangles, text ----------------------------------------------------------

TEST_F(Gdi, LinesStopBeforeTheirEndPointAndRectanglesFillInsideTheirPen) {
    HDC dc = GetDC(wnd);
    RECT all{0, 0, kW, kH};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    POINT pts[] = {{2, 2}, {12, 2}, {12, 8}};
    // The end point (12, 8) stays white, while the corner (12, 2) is black because the second
    // segment starts there.
    Polyline(dc, pts, 3);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(dc, green);
    // Right and bottom are exclusive: the black frame is columns 20 and 29 and rows 10 and 15, and
    // the green brush fills what lies between.
    Rectangle(dc, 20, 10, 30, 16);
    // Selecting another brush takes the green one out of the DC, without which DeleteObject below
    // would refuse it.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 40, 10, 50, 16);  // neither pen nor brush: nothing
    EXPECT_TRUE(DeleteObject(green));  // no longer selected
    ReleaseDC(wnd, dc);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(headless::Pixel(wnd, x, 2), x >= 2 && x <= 12 ? 0u : 0xFFFFFFu) << x;
    for (int y = 0; y < 10; ++y) EXPECT_EQ(headless::Pixel(wnd, 12, y), y >= 2 && y < 8 ? 0u : 0xFFFFFFu) << y;
    // Starts and ends one pixel outside the rectangle to catch drawing beyond its edges.
    for (int y = 9; y < 17; ++y)
        for (int x = 19; x < 31; ++x) {
            bool in = x >= 20 && x < 30 && y >= 10 && y < 16;
            bool edge = in && (x == 20 || x == 29 || y == 10 || y == 15);
            ASSERT_EQ(headless::Pixel(wnd, x, y), !in ? 0xFFFFFFu : edge ? 0u : 0x00FF00u) << x << "," << y;
        }
    EXPECT_EQ(headless::Pixel(wnd, 40, 10), 0xFFFFFFu);
}

// Bounding box of the pixels of a colour, or an empty box.
RECT BoxOf(HWND wnd, uint32_t colour) {
    // Starts inside out, so the first match sets all four sides: a single pixel at (5, 7) gives
    // {5, 7, 6, 8}. With no match, right stays 0 and left stays kW, which the callers test for.
    RECT b{kW, kH, 0, 0};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (headless::Pixel(wnd, x, y) == colour) {
                b.left = std::min<LONG>(b.left, x);
                b.top = std::min<LONG>(b.top, y);
                b.right = std::max<LONG>(b.right, x + 1);
                b.bottom = std::max<LONG>(b.bottom, y + 1);
            }
    return b;
}

TEST_F(Gdi, TextIsDrawnInItsCellsAndDrawTextPlacesAndMeasuresIt) {
    HDC dc = GetDC(wnd);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    SIZE sz;
    ASSERT_TRUE(GetTextExtentPoint32(dc, "Abc", 3, &sz));
    // The font has a fixed pitch, so all the widths expected below are a number of characters
    // times cw.
    EXPECT_EQ(sz.cx, 3 * tm.tmAveCharWidth);
    EXPECT_EQ(sz.cy, tm.tmHeight);

    struct Placed {
        const char* text;
        UINT format;
        RECT rect;
        RECT cells;  // where the text's ink must lie
    };
    const int cw = tm.tmAveCharWidth, ch = tm.tmHeight;
    // The rectangle's centre is (32, 22) and "Hi" is 2 * cw wide, so centred ink lies between 32 -
    // cw and 32 + cw. The extra pixel above and below allows for rounding when the height is odd.
    const Placed cases[] = {
        {"Hi", DT_LEFT | DT_TOP, {4, 4, 60, 40}, {4, 4, 4 + 2 * cw, 4 + ch}},
        {"Hi", DT_CENTER | DT_VCENTER | DT_SINGLELINE, {4, 4, 60, 40}, {32 - cw, 22 - ch / 2 - 1, 32 + cw, 22 + ch / 2 + 1}},
        {"Hi", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, {4, 4, 60, 40}, {60 - 2 * cw, 40 - ch, 60, 40}},
        {"a\nb", DT_LEFT, {4, 4, 60, 40}, {4, 4, 4 + cw, 4 + 2 * ch}},
    };
    for (const Placed& c : cases) {
        SCOPED_TRACE(c.text);
        RECT all{0, 0, kW, kH};
        FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
        SetTextColor(dc, RGB(0, 0, 128));
        SetBkMode(dc, TRANSPARENT);
        RECT r = c.rect;
        EXPECT_GT(DrawText(dc, c.text, -1, &r, c.format), 0);
        RECT ink = BoxOf(wnd, 0x000080);
        // Has to stop the test here: the empty box {64, 48, 0, 0} would pass all four bounds
        // checks that follow.
        ASSERT_LT(ink.left, ink.right) << "nothing drawn";
        EXPECT_GE(ink.left, c.cells.left);
        EXPECT_GE(ink.top, c.cells.top);
        EXPECT_LE(ink.right, c.cells.right);
        EXPECT_LE(ink.bottom, c.cells.bottom);
    }
    // The mnemonic is underlined and not shown; DT_CALCRECT measures only.
    RECT all{0, 0, kW, kH};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    RECT calc{2, 2, 2, 2};
    // The rectangle starts empty and is grown to the text. The ampersand takes no cell, so "&File"
    // measures four characters.
    EXPECT_EQ(DrawText(dc, "&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE), ch);
    EXPECT_EQ(calc.right, 2 + 4 * cw);
    EXPECT_EQ(calc.bottom, 2 + ch);
    EXPECT_EQ(BoxOf(wnd, 0x000080).right, 0);  // nothing drawn
    RECT r{0, 0, kW, kH};
    DrawText(dc, "&File", -1, &r, DT_SINGLELINE);
    // The underline lies one row below the ascent and spans the first cell, that of the F. Column
    // cw + 1 is under the next letter and must stay white.
    int underline = tm.tmAscent + 1;
    for (int x = 0; x < cw - 1; ++x) EXPECT_EQ(headless::Pixel(wnd, x, underline), 0x000080u) << x;
    EXPECT_EQ(headless::Pixel(wnd, cw + 1, underline), 0xFFFFFFu);
    // An opaque background fills the cells.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 0));
    // Spaces have no ink, so any yellow comes from the background of the two cells.
    TextOut(dc, 10, 30, "  ", 2);
    EXPECT_EQ(BoxOf(wnd, 0xFFFF00).right - BoxOf(wnd, 0xFFFF00).left, 2 * cw);
    ReleaseDC(wnd, dc);
}

TEST_F(Gdi, DeviceCapsDescribeATrueColourScreen) {
    headless::SetScreenSize(1280, 1024);
    HDC dc = GetDC(wnd);
    struct Cap {
        int index;
        int value;
    };
    // With 32 bits per pixel there is no system palette, so its size is 0, and NUMCOLORS reports
    // -1 as it does for devices of more than 8 bits per pixel.
    for (Cap c : {Cap{HORZRES, 1280}, Cap{VERTRES, 1024}, Cap{BITSPIXEL, 32}, Cap{LOGPIXELSX, 96},
                  Cap{LOGPIXELSY, 96}, Cap{SIZEPALETTE, 0}, Cap{NUMCOLORS, -1}})
        EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value) << c.index;
    int raster = GetDeviceCaps(dc, RASTERCAPS);
    EXPECT_TRUE(raster & RC_BITBLT);
    EXPECT_TRUE(raster & RC_DIBTODEV);
    EXPECT_FALSE(raster & RC_PALETTE);
    ReleaseDC(wnd, dc);
}

TEST_F(Gdi, StaleHandlesAreRefusedWithoutHarm) {
    HDC dc = GetDC(wnd);
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    SelectObject(dc, b);
    // The refusal must leave the brush alive, as the deletion after it is deselected has to
    // succeed, once.
    EXPECT_FALSE(DeleteObject(b));  // selected into a live DC
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(ReleaseDC(wnd, dc), 1);
    EXPECT_EQ(ReleaseDC(wnd, dc), 0);
    EXPECT_FALSE(PatBlt(dc, 0, 0, 4, 4, DSTINVERT));
    // A DC taken before its window is destroyed can no longer draw, but it is still on loan and
    // its release still counts.
    HDC held = GetDC(wnd);
    DestroyWindow(wnd);
    EXPECT_FALSE(PatBlt(held, 0, 0, 4, 4, DSTINVERT));  // its window is gone
    EXPECT_EQ(ReleaseDC(wnd, held), 1);
    // Keeps the fixture from holding the handle of a destroyed window.
    wnd = nullptr;
}

// ---- viewimageex ------------------------------------------------------------------------

// An image of the test picture (indices ImageIndex) with the test palette.
imgdes MakeImage(int width, int height, int bpp) {
    // The caller owns the buffer and must hand the image to freeimage. EXPECT is used here since
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    imgdes img{};
    EXPECT_EQ(allocimage(&img, width, height, bpp), 0);
    for (int i = 0; i < img.colors; ++i) img.palette[i] = PaletteEntry(i);
    img.imgtype = 0;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = img_row(&img, (unsigned)y);
        // WriteRow ORs the packed depths into place, so the row must be cleared first.
        std::memset(row, 0, img.buffwidth);
        WriteRow(row, width, y, bpp, ImageIndex);
    }
    return img;
}

uint32_t ImagePixel(int bpp, int x, int y) {
    return bpp == 24 ? RgbPattern(x, y) : IndexColour(ImageIndex(x, y) % (1 << bpp));
}

TEST_F(Gdi, ViewimageexPaintsTheScrolledImageInsideTheUpdateBoxForEveryDepth) {
    struct View {
        int bpp;
        int imgW, imgH;
        int xpos, ypos;
        RECT update;
    };
    // Scrolls of 13 columns at 1 bit and 3 at 4 bits begin inside a byte. The position (36, 42) is
    // the far corner of the image: 36 + 64 = 100 and 42 + 48 = 90.
    const View views[] = {
        {1, 100, 90, 0, 0, {0, 0, kW, kH}},  {1, 100, 90, 13, 40, {5, 7, 50, 33}},
        {4, 100, 90, 3, 1, {0, 0, kW, kH}},  {8, 100, 90, 36, 42, {0, 0, kW, kH}},
        {8, 30, 20, 0, 0, {0, 0, kW, kH}},  // smaller than the window: the rest untouched
        {24, 100, 90, 21, 9, {10, 0, 20, kH}},
    };
    for (const View& v : views) {
        SCOPED_TRACE(std::to_string(v.bpp) + " bits at " + std::to_string(v.xpos) + "," + std::to_string(v.ypos));
        imgdes img = MakeImage(v.imgW, v.imgH, v.bpp);
        FillPattern();
        ValidateRect(wnd, nullptr);
        // Together with the ValidateRect before it, this makes the update box exactly v.update.
        InvalidateRect(wnd, &v.update, FALSE);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        // A value that is not null, so that the null expected afterwards proves the call wrote it.
        HPALETTE pal = (HPALETTE)1;
        EXPECT_EQ(viewimageex(wnd, dc, &pal, v.xpos, v.ypos, &img, 0, 0, 1), 0);
        EXPECT_EQ(pal, nullptr);
        EndPaint(wnd, &ps);
        std::vector<uint32_t> px = headless::Pixels(wnd);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                int ix = x + v.xpos, iy = y + v.ypos;
                // A pixel changes if it is in the update box and the image reaches it; the 30 x 20
                // image leaves the window's pattern from column 30 and from row 20 on.
                bool drawn = Inside(v.update, x, y) && ix < v.imgW && iy < v.imgH;
                ASSERT_EQ(px[(size_t)y * kW + x], drawn ? ImagePixel(v.bpp, ix, iy) : Pattern(x, y)) << x << "," << y;
            }
        freeimage(&img);
    }
}

TEST_F(Gdi, ViewimageexRefusesWhatItCannotShow) {
    imgdes none{};
    imgdes img = MakeImage(8, 8, 8);
    HDC dc = GetDC(wnd);
    // Each call has a single thing wrong: a zeroed image, then a last argument out of range, and
    // at the end a DC already released.
    EXPECT_EQ(viewimageex(wnd, dc, nullptr, 0, 0, &none, 0, 0, 0), BAD_IBUF);
    EXPECT_EQ(viewimageex(wnd, dc, nullptr, 0, 0, &img, 0, 0, 3), BAD_RANGE);
    ReleaseDC(wnd, dc);
    EXPECT_EQ(viewimageex(wnd, dc, nullptr, 0, 0, &img, 0, 0, 0), BAD_DATA);  // released DC
    freeimage(&img);
}

}  // namespace

// A negative extent reaches back from the start point, [x + width, x), as
// the selection outline's strips from the far corner need.
TEST_F(Gdi, PatBltWithNegativeExtentsReachesBackFromTheStart) {
    struct Case {
        int x, y, cx, cy;
        RECT covered;  // right and bottom exclusive; empty when nothing
    };
    // Start 5 with width -3 covers columns 2 to 4, leaving out the start column itself. Start 1
    // with width -4 would cover -3 to 0, of which column 0 is left after clipping. A zero extent
    // draws nothing but still has to succeed.
    const Case cases[] = {
        {5, 5, 3, 2, {5, 5, 8, 7}},    {5, 5, -3, 2, {2, 5, 5, 7}}, {5, 5, 2, -3, {5, 2, 7, 5}},
        {5, 5, -2, -2, {3, 3, 5, 5}},  {5, 5, 0, 3, {0, 0, 0, 0}},  {5, 5, -1, 0, {0, 0, 0, 0}},
        {1, 1, -4, 1, {0, 1, 1, 2}},  // clipped at the left edge
    };
    for (const Case& c : cases) {
        // The expectation is built from what the window shows now, so no pattern is needed.
        const std::vector<uint32_t> before = headless::Pixels(wnd);
        HDC dc = GetDC(wnd);
        ASSERT_TRUE(PatBlt(dc, c.x, c.y, c.cx, c.cy, DSTINVERT));
        ReleaseDC(wnd, dc);
        const std::vector<uint32_t> after = headless::Pixels(wnd);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool in = x >= c.covered.left && x < c.covered.right && y >= c.covered.top &&
                                y < c.covered.bottom;
                const size_t i = (size_t)y * kW + (size_t)x;
                EXPECT_EQ(after[i], in ? before[i] ^ 0x00FFFFFF : before[i])
                    << c.x << "," << c.y << " " << c.cx << "x" << c.cy << " at " << x << "," << y;
            }
        // Inverting the same area again must restore it, which also gives the next case the same
        // start.
        dc = GetDC(wnd);
        PatBlt(dc, c.x, c.y, c.cx, c.cy, DSTINVERT);
        ReleaseDC(wnd, dc);
        EXPECT_EQ(headless::Pixels(wnd), before);
    }
}

// ---- the standard controls paint themselves ------------------------------------------------

namespace controls {

// The order here is the tab order: the two check boxes, OK, Cancel, then the edit. The label has
// no tab stop and is passed over.
const DLGITEM kItems[] = {
    {"BUTTON", "Checked", 11, BS_AUTOCHECKBOX | WS_TABSTOP, 4, 4, 60, 12},
    {"BUTTON", "Clear", 12, BS_AUTOCHECKBOX | WS_TABSTOP, 4, 18, 60, 12},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 70, 4, 40, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 70, 20, 40, 14},
    {"EDIT", "12", 3, WS_TABSTOP, 4, 34, 40, 12},
    {"STATIC", "Label", 4, SS_LEFT, 4, 50, 40, 10},
};
// The last number is the length of kItems and must change with it.
const DLGRES kDlg = {9200, "Paint", WS_POPUP, 0, 0, 120, 64, "Helv", 8, kItems, 6};

// Checks box 11 and leaves 12 clear, so the tests have one of each. Returning false for the other
// messages leaves them to the dialog's default handling.
INT_PTR Proc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) CheckDlgButton(dlg, 11, BST_CHECKED);
    return msg == WM_INITDIALOG;
}

// Runs until the queue is empty, so that pending paint messages are carried out before pixels are
// read.
void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Takes the control's own client coordinates, right and bottom exclusive; each comparison adds 1
// or 0.
int CountColour(HWND c, uint32_t colour, RECT within) {
    int n = 0;
    for (int y = within.top; y < within.bottom; ++y)
        for (int x = within.left; x < within.right; ++x) n += headless::Pixel(c, x, y) == colour;
    return n;
}

}  // namespace controls

TEST_F(Gdi, StandardControlsShowTheirStateInTheirPixels) {
    using namespace controls;
    HWND dlg = CreateDialogIndirectParam(nullptr, &kDlg, nullptr, Proc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    Pump();
    const uint32_t ink = 0x000000, gray = 0x6D6D6D, face = 0xF0F0F0;
    // Kept narrow because the caption beside the square is drawn in the same black and would be
    // counted as a check mark.
    const RECT box{0, 0, 13, 18};  // the check box's square and around it
    EXPECT_GT(CountColour(GetDlgItem(dlg, 11), ink, box), 0);
    EXPECT_EQ(CountColour(GetDlgItem(dlg, 12), ink, box), 0);
    headless::Click(dlg, 12);
    Pump();
    EXPECT_GT(CountColour(GetDlgItem(dlg, 12), ink, box), 0);
    // The default button has a frame two pixels thick.
    EXPECT_EQ(headless::Pixel(GetDlgItem(dlg, IDOK), 1, 1), ink);
    EXPECT_EQ(headless::Pixel(GetDlgItem(dlg, IDCANCEL), 1, 1), face);
    EXPECT_EQ(headless::Pixel(GetDlgItem(dlg, IDCANCEL), 0, 0), ink);
    // Text in black on white; disabled, grey on the face colour.
    HWND edit = GetDlgItem(dlg, 3), label = GetDlgItem(dlg, 4);
    RECT er, lr;
    GetClientRect(edit, &er);
    GetClientRect(label, &lr);
    // Two pixels in from each side, so that the edit's border does not count as text.
    RECT inside{2, 2, er.right - 2, er.bottom - 2};
    EXPECT_GT(CountColour(edit, ink, inside), 0);
    EXPECT_GT(CountColour(label, ink, lr), 0);
    EnableWindow(edit, FALSE);
    EnableWindow(label, FALSE);
    // The disabled look reaches the pixels when the controls repaint, so the queue is run before
    // they are read.
    Pump();
    EXPECT_EQ(CountColour(edit, ink, inside), 0);
    EXPECT_GT(CountColour(edit, gray, inside), 0);
    EXPECT_EQ(headless::Pixel(edit, er.right / 2, 2), face);
    EXPECT_EQ(CountColour(label, ink, lr), 0);
    EXPECT_GT(CountColour(label, gray, lr), 0);
    DestroyWindow(dlg);
}

TEST(EditControl, TypingAfterTheFocusArrivesReplacesTheTextAndAClickAppends) {
    using namespace controls;
    // This test does not use the fixture, so it resets the backend itself, here and at the end.
    headless::Reset();
    HWND dlg = CreateDialogIndirectParam(nullptr, &kDlg, nullptr, Proc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    // Cancel comes just before the edit in the tab order, so the first Tab moves into the edit.
    SetFocus(GetDlgItem(dlg, IDCANCEL));
    struct Step {
        enum { Tab, Key, Click } action;
        int vkey;
        const char* text;  // the edit's text afterwards
    };
    // Arriving by Tab selects the text, so 5 replaces "12" and 6 then appends. Five more Tabs go
    // round the two check boxes, OK and Cancel back to the edit, where the text is selected again
    // and Backspace clears all of "56". After 7, the click leaves the text alone and 8 goes behind
    // it.
    const Step steps[] = {
        {Step::Tab, 0, "12"},  {Step::Key, '5', "5"},   {Step::Key, '6', "56"}, {Step::Tab, 0, "56"},
        {Step::Tab, 0, "56"},  {Step::Tab, 0, "56"},   {Step::Tab, 0, "56"},  {Step::Tab, 0, "56"},
        {Step::Key, VK_BACK, ""}, {Step::Key, '7', "7"}, {Step::Click, 0, "7"}, {Step::Key, '8', "78"},
    };
    for (const Step& s : steps) {
        if (s.action == Step::Tab) headless::PressKey(VK_TAB);
        if (s.action == Step::Key) headless::PressKey(s.vkey);
        // Sent straight to the edit, with the left button down at its client point (0, 0).
        if (s.action == Step::Click) SendMessage(GetDlgItem(dlg, 3), WM_LBUTTONDOWN, 1, 0);
        MSG m;
        // IsDialogMessage must see each message first, since it is what turns Tab into a move of
        // the focus. What it declines goes through TranslateMessage, which makes characters out of
        // key presses.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessage(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        EXPECT_EQ(headless::ItemText(dlg, 3), s.text);
    }
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 3));
    headless::Reset();
}
