// printimage: an image area rendered in bands onto a printer device context
// (contract in print.h).
#include "platform/imglib/print.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/imglib/memory.h"

namespace {

// Only the pointer is kept, so the registered record must outlive every print. While it is null,
// printimage answers PRT_ERR.
const KvPrintDevice* g_device;

// Clustered-dot order of an 8 x 8 cell: cells ranked by their distance from
// the cell's centre (ties by angle), so that a gray level prints as one round
// dot per cell that grows from the centre with the darkness.
struct Cluster {
    unsigned char rank[8][8];
    Cluster() {
        int order[64];
        for (int k = 0; k < 64; ++k) order[k] = k;
        auto key = [](int k, double* d, double* a) {
            double dx = (k % 8) - 3.5, dy = (k / 8) - 3.5;
            *d = dx * dx + dy * dy;
            *a = std::atan2(dy, dx);
        };
        // Squared distances here are exact in binary (0.5 at the four centre cells, 24.5 at the
        // corners), so equal ones really compare equal and the angle settles them, giving a strict
        // order.
        std::sort(order, order + 64, [&key](int p, int q) {
            double dp, ap, dq, aq;
            key(p, &dp, &ap);
            key(q, &dq, &aq);
            return dp != dq ? dp < dq : ap < aq;
        });
        // Turns the sorted list round: a cell's position in it becomes its rank, 0 to 63.
        for (int r = 0; r < 64; ++r) rank[order[r] / 8][order[r] % 8] = (unsigned char)r;
    }
};
const Cluster kCluster;

// Members follow the byte order of a 24-bit DIB pixel.
struct Rgb {
    unsigned char b, g, r;
};

// Rows are stored bottom-up, so y = 0 reads the last row in memory. The coordinates are not
// checked here; a palette index with no entry gives black.
Rgb image_pixel(const imgdes* im, int x, int y) {
    int bpp = img_bpp(im);
    const unsigned char* row = im->ibuff + (size_t)(img_height(im) - 1 - y) * im->buffwidth;
    if (bpp == 24) return Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    int idx = bpp == 8 ? row[x] : bpp == 4 ? (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15 : (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (!im->palette || idx >= im->colors) return Rgb{0, 0, 0};
    const RGBQUAD& q = im->palette[idx];
    return Rgb{q.rgbBlue, q.rgbGreen, q.rgbRed};
}

int gray_of(Rgb c) { return (c.r * 30 + c.g * 59 + c.b * 11 + 50) / 100; }

// Truncates: at 300 dpi, 1999 mils give 599 pixels.
long long scale(long long mils, int dpi) { return mils * dpi / 1000; }

}  // namespace

void kv_register_print_device(const KvPrintDevice* device) { g_device = device; }

// A width of 2400 gives 1048576 / 7200 = 145 rows. The result stays within 1 to 4096, so the band
// loop always advances.
int print_band_rows(int deviceWidth) {
    long long rows = (1LL << 20) / ((long long)(deviceWidth > 0 ? deviceWidth : 1) * 3);
    return rows < 1 ? 1 : rows > 4096 ? 4096 : (int)rows;
}

int printimage(HWND hWnd, HDC hPrn, int mode, imgdes* image, RECT* prtrc, int frame, PRINTPROC callback) {
    if (!image || !image->bmh || !image->ibuff) return BAD_IBUF;
    int bpp = img_bpp(image);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    if (mode < 0 || mode > 2 || !prtrc || frame < 0 || frame > 25) return BAD_RANGE;
    if (prtrc->left < 0 || prtrc->top < 0 || prtrc->right < prtrc->left || prtrc->bottom < prtrc->top)
        return BAD_RANGE;
    const KvPrintDevice* d = g_device;
    if (!d || !hPrn || !(d->getDeviceCaps(hPrn, RASTERCAPS) & RC_BITBLT)) return PRT_ERR;
    int dpiX = d->getDeviceCaps(hPrn, LOGPIXELSX), dpiY = d->getDeviceCaps(hPrn, LOGPIXELSY);
    int pageW = d->getDeviceCaps(hPrn, HORZRES), pageH = d->getDeviceCaps(hPrn, VERTRES);
    if (dpiX <= 0 || dpiY <= 0 || pageW <= 0 || pageH <= 0) return PRT_ERR;
    // Device rectangle [x0, x1) x [y0, y1), clipped to the page.
    long long x0 = scale(prtrc->left, dpiX), x1 = scale((long long)prtrc->right + 1, dpiX);
    long long y0 = scale(prtrc->top, dpiY), y1 = scale((long long)prtrc->bottom + 1, dpiY);
    long long fx = ((long long)frame * dpiX + 50) / 100, fy = ((long long)frame * dpiY + 50) / 100;
    // The picture inside the frame keeps its place when the page clips it.
    long long ix0 = x0 + fx, ix1 = x1 - fx, iy0 = y0 + fy, iy1 = y1 - fy;
    if (x1 > pageW) x1 = pageW;
    if (y1 > pageH) y1 = pageH;
    // A thin rectangle can vanish in the rounding: left = right = 1 at 300 dpi gives pixels 0 to
    // 0, which is refused.
    if (x0 >= x1 || y0 >= y1) return BAD_RANGE;
    int width = (int)(x1 - x0);
    long long areaW = img_area_w(image), areaH = img_area_h(image);

    const char* name = "KORVANE";
    char caption[256];
    if (hWnd && GetWindowText(hWnd, caption, sizeof caption) > 0) name = caption;
    if (d->startDoc(hPrn, name) <= 0) return PRT_ERR;
    // Once startDoc has succeeded, every early exit before endDoc must go through abortDoc.
    if (d->startPage(hPrn) <= 0) {
        d->abortDoc(hPrn);
        return PRT_ERR;
    }
    int bandRows = print_band_rows(width);
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored in 16.
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    kv_ptr<unsigned char> band = kv_alloc<unsigned char>(stride * (size_t)bandRows);
    // Error diffusion: the errors for the current and the next row.
    std::vector<int> err(mode == 2 ? (size_t)width + 2 : 0), next(err.size());
    if (!band) {
        d->abortDoc(hPrn);
        return BAD_MEM;
    }
    int bandno = 0;
    for (long long top = y0; top < y1; top += bandRows) {
        if (callback && callback(++bandno)) {
            d->abortDoc(hPrn);
            return 0;
        }
        int rows = (int)(y1 - top < bandRows ? y1 - top : bandRows);
        for (int r = 0; r < rows; ++r) {
            // Counted from the top of the page, not the band, so the dither cells join across
            // bands.
            long long y = top + r;
            unsigned char* out = band.get() + (size_t)r * stride;
            bool frameRow = y < iy0 || y >= iy1;
            // Samples at pixel centres: 100 image rows over 300 device rows map the first to 1 *
            // 100 / 600 = 0 and the last to 599 * 100 / 600 = 99, never past the area. If the
            // frame leaves no height, frameRow is true throughout and the zero divisor is not
            // reached.
            long long sy = frameRow ? 0 : image->sty + (2 * (y - iy0) + 1) * areaH / (2 * (iy1 - iy0));
            if (mode == 2) {
                std::swap(err, next);
                std::fill(next.begin(), next.end(), 0);
            }
            for (int c = 0; c < width; ++c) {
                long long x = x0 + c;
                // A pixel the test below skips stays black, which is what draws the frame.
                Rgb px{0, 0, 0};
                bool black = true;
                if (!frameRow && x >= ix0 && x < ix1) {
                    long long sx = image->stx + (2 * (x - ix0) + 1) * areaW / (2 * (ix1 - ix0));
                    px = image_pixel(image, (int)sx, (int)sy);
                    if (mode == 1) {
                        // Gray 128 gives (127 * 64 + 127) / 255 = 32, so ranks 0 to 31 print
                        // black. White gives 0 and black 64, the whole cell.
                        int dark = ((255 - gray_of(px)) * 64 + 127) / 255;  // black cells of 64
                        black = kCluster.rank[y & 7][x & 7] < dark;
                    } else if (mode == 2) {
                        // Errors are held in sixteenths, with column c in slot c + 1. The spare
                        // slot at each end takes what spills over the edge and is never read.
                        int v = gray_of(px) + err[(size_t)c + 1] / 16;
                        black = v < 128;
                        int e = v - (black ? 0 : 255);
                        err[(size_t)c + 2] += e * 7;
                        next[(size_t)c] += e * 3;
                        next[(size_t)c + 1] += e * 5;
                        next[(size_t)c + 2] += e;
                    }
                    if (mode != 0) px = black ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                }
                out[3 * c] = px.b;
                out[3 * c + 1] = px.g;
                out[3 * c + 2] = px.r;
            }
        }
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = width;
        h.biHeight = -rows;  // top-down
        h.biPlanes = 1;
        h.biBitCount = 24;
        h.biCompression = BI_RGB;
        // A count other than the band's full rows is treated as failure.
        if (d->setDIBits(hPrn, (int)x0, (int)top, width, rows, band.get(), &h) != rows) {
            d->abortDoc(hPrn);
            return PRT_ERR;
        }
    }
    if (d->endPage(hPrn) <= 0) {
        d->abortDoc(hPrn);
        return PRT_ERR;
    }
    if (d->endDoc(hPrn) <= 0) return PRT_ERR;
    return 0;
}
