// The histogram drawing (see histo.h for the look).
#include "platform/imglib/histo.h"

#include <cstdlib>

#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/imglib/view.h"

namespace {

// Rasterises a histogram into a 32-bit pixel buffer and hands the result to a device context.
// renderhisto clears the buffer, finds one peak for the tables it draws, and lets curve join the
// 256 levels with line, whose pixels all go through plot. drawhisto renders into a temporary
// buffer, repacks it as a 24-bit image and passes that to viewimageex.
const uint32_t kWhite = 0x00FFFFFF;

// Points outside the buffer are dropped here, so line and curve need no clipping of their own.
void plot(uint32_t* out, int w, int h, int x, int y, uint32_t c) {
    if (x >= 0 && x < w && y >= 0 && y < h) out[(size_t)y * (size_t)w + (size_t)x] = c;
}

// Bresenham's line, both ends included.
void line(uint32_t* out, int w, int h, int x0, int y0, int x1, int y1, uint32_t c) {
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // dy is held negative, so err = dx + dy balances both axes; e2 is taken once per step so both
    // tests see the same error. From (0,0) to (2,1) this plots (0,0), (1,1), (2,1).
    int err = dx + dy;
    for (;;) {
        plot(out, w, h, x0, y0, c);
        if (x0 == x1 && y0 == y1) return;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

long count(const long* t, int i) { return t[i] > 0 ? t[i] : 0; }

void curve(uint32_t* out, int w, int h, const long* t, long top, uint32_t c) {
    int px = 0, py = 0;
    for (int i = 0; i < 256; ++i) {
        int x = (int)((long long)i * (w - 1) / 255);
        // With h = 100, top = 50 and a count of 25 the rise is 25 * 99 / 50 = 49, giving row 50. A
        // zero top skips the division and leaves the curve on the bottom row.
        int y = (h - 1) - (top > 0 ? (int)((long long)count(t, i) * (h - 1) / top) : 0);
        if (i == 0) plot(out, w, h, x, y, c);
        else line(out, w, h, px, py, x, y, c);
        px = x;
        py = y;
    }
}

}  // namespace

void renderhisto(uint32_t* out, int width, int height, int bits, const long* redtab, const long* grntab,
                 const long* blutab) {
    if (width <= 0 || height <= 0) return;
    for (size_t i = 0; i < (size_t)width * (size_t)height; ++i) out[i] = kWhite;
    const long* tabs[3] = {redtab, grntab, blutab};
    const uint32_t colour[3] = {0x00FF0000, 0x0000A000, 0x000000FF};
    const int n = bits == 24 ? 3 : 1;
    // One peak is shared by the tables drawn, which keeps the heights of the three colour curves
    // comparable.
    long top = 0;
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < 256; ++i)
            if (count(tabs[k], i) > top) top = count(tabs[k], i);
    if (n == 1) {
        curve(out, width, height, redtab, top, 0);
        return;
    }
    for (int k = 0; k < n; ++k) curve(out, width, height, tabs[k], top, colour[k]);
}

int drawhisto(HDC hdc, const RECT* rect, int bits, const long* redtab, const long* grntab, const long* blutab) {
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return NO_ERROR_CODE;
    size_t n;
    if (!kv_mul_ok((size_t)w, (size_t)h, &n)) return BAD_MEM;
    kv_ptr<uint32_t> px = kv_alloc<uint32_t>(n);
    if (!px) return BAD_MEM;
    imgdes img;
    zeroimgdes(&img);
    int rc = allocimage(&img, w, h, 24);
    if (rc) return rc;
    renderhisto(px.get(), w, h, bits, redtab, grntab, blutab);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = img_row(&img, (unsigned)y);
        const uint32_t* src = px.get() + (size_t)y * (size_t)w;
        for (int x = 0; x < w; ++x) {
            // Bytes go in blue, green, red order, the reverse of reading 0x00RRGGBB from the top.
            row[3 * x] = (unsigned char)(src[x] & 0xFF);
            row[3 * x + 1] = (unsigned char)((src[x] >> 8) & 0xFF);
            row[3 * x + 2] = (unsigned char)((src[x] >> 16) & 0xFF);
        }
    }
    HPALETTE pal = nullptr;
    rc = viewimageex(nullptr, hdc, &pal, 0, 0, &img, rect->left, rect->top, 1);
    freeimage(&img);
    return rc;
}
