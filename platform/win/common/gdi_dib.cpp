// Window core: drawing packed device-independent bitmaps (SetDIBitsToDevice,
// StretchDIBits) of 1, 4, 8, 24 and 32 bits, uncompressed.
//
// - Rows of a DIB with a positive biHeight are stored bottom-up: its origin
//   is the lower-left corner, so ySrc counts from the bottom and the source
//   rectangle's top row is row ySrc + height - 1 from the bottom. A negative
//   biHeight is top-down, origin upper-left.
// - SetDIBitsToDevice: the buffer holds `lines` scan lines from `startScan`
//   (scan 0 the first row in memory); rows the buffer does not hold are not
//   drawn.
// - Only the destination pixels inside the DC's clip box are converted, so
//   a huge image repaints in the time its visible part takes.
// - StretchDIBits samples the nearest source pixel (the centre of each
//   destination pixel mapped back); negative sizes mirror; SRCCOPY only.
// - Palettes: up to 2^bits entries (biClrUsed when it is smaller and not
//   0); an index beyond them is black. DIB_PAL_COLORS entries are indices
//   into the DC's palette.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/common/gdi.h"
#include "platform/win/common/gdi_util.h"
#include "platform/win/common/internal.h"

namespace {

struct DibSource {
    int width = 0;
    int height = 0;  // rows, positive
    int bpp = 0;
    bool bottomUp = true;
    const uint8_t* bits = nullptr;
    size_t stride = 0;
    UINT startScan = 0;
    UINT lines = 0;
    uint32_t pal[256] = {};

    // Row `fromTop` (0 the image's top row), or null when the buffer does not hold it.
    const uint8_t* row(int fromTop) const {
        if (fromTop < 0 || fromTop >= height) return nullptr;
        long long scan = bottomUp ? (long long)height - 1 - fromTop : fromTop;
        if (scan < (long long)startScan || scan >= (long long)startScan + lines) return nullptr;
        return bits + (size_t)(scan - startScan) * stride;
    }

    uint32_t pixel(const uint8_t* r, int x) const {
        switch (bpp) {
        case 1: return pal[(r[x >> 3] >> (7 - (x & 7))) & 1];
        case 4: return pal[(r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        case 8: return pal[r[x]];
        case 24: {
            const uint8_t* p = r + (size_t)x * 3;
            return 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
        }
        default: {
            const uint8_t* p = r + (size_t)x * 4;
            return 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
        }
        }
    }

    // n pixels of a row from column x into out; the fast loops for whole bytes.
    void convert(const uint8_t* r, int x, int n, uint32_t* out) const {
        if (bpp == 8) {
            for (int i = 0; i < n; ++i) out[i] = pal[r[x + i]];
        } else if (bpp == 24) {
            const uint8_t* p = r + (size_t)x * 3;
            for (int i = 0; i < n; ++i, p += 3)
                out[i] = 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
        } else {
            for (int i = 0; i < n; ++i) out[i] = pixel(r, x + i);
        }
    }
};

bool setup(DibSource* s, KvDC__* dc, const BITMAPINFOHEADER* h, const void* colors, UINT colorUse,
           const void* bits, UINT startScan, UINT lines) {
    if (!h || !bits || h->biSize < sizeof(BITMAPINFOHEADER) || h->biCompression != BI_RGB) return false;
    int bpp = h->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    if (h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN) return false;
    s->width = h->biWidth;
    s->bottomUp = h->biHeight > 0;
    s->height = std::abs(h->biHeight);
    s->bpp = bpp;
    s->bits = static_cast<const uint8_t*>(bits);
    s->stride = (((size_t)s->width * (size_t)bpp + 31) / 32) * 4;
    s->startScan = startScan;
    s->lines = lines;
    if (bpp <= 8) {
        int n = 1 << bpp;
        if (h->biClrUsed && (int)h->biClrUsed < n) n = (int)h->biClrUsed;
        for (int i = 0; i < 256; ++i) s->pal[i] = 0xFF000000u;
        if (colorUse == DIB_PAL_COLORS) {
            const WORD* idx = static_cast<const WORD*>(colors);
            const KvGdiObject* p = kvLiveObject(dc->palette);
            for (int i = 0; i < n; ++i) {
                if (!p || idx[i] >= p->entries.size()) continue;
                const PALETTEENTRY& e = p->entries[idx[i]];
                s->pal[i] = kvPixel(RGB(e.peRed, e.peGreen, e.peBlue));
            }
        } else {
            const RGBQUAD* q = static_cast<const RGBQUAD*>(colors);
            for (int i = 0; i < n; ++i) s->pal[i] = kvPixel(RGB(q[i].rgbRed, q[i].rgbGreen, q[i].rgbBlue));
        }
    }
    return true;
}

// Row of the source rectangle (j from its top) as a row of the image from
// its top: the source rectangle starts ySrc rows from the DIB's origin.
int sourceRow(const DibSource& s, int ySrc, int srcHeight, int j) {
    return s.bottomUp ? s.height - ySrc - srcHeight + j : ySrc + j;
}

}  // namespace

int kvSetDIBits(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                UINT lines, const void* bits, const BITMAPINFOHEADER* header, const void* colors, UINT colorUse) {
    KvDraw d(hdc);
    if (!kvLiveDC(hdc)) return 0;
    DibSource s;
    if (!setup(&s, kvLiveDC(hdc), header, colors, colorUse, bits, startScan, lines)) return 0;
    if (!d.ok() || width == 0 || height == 0) return (int)lines;
    int w = (int)std::min<DWORD>(width, 1u << 30), h = (int)std::min<DWORD>(height, 1u << 30);
    RECT r = d.device(RECT{xDest, yDest, xDest + w, yDest + h});
    // Columns whose source lies outside the DIB are not drawn.
    int left = std::max((int)r.left, xDest + d.ox - xSrc);
    int right = std::min((int)r.right, xDest + d.ox - xSrc + s.width);
    if (right <= left || r.bottom <= r.top) return (int)lines;
    for (int dy = r.top; dy < r.bottom; ++dy) {
        const uint8_t* row = s.row(sourceRow(s, ySrc, h, dy - (yDest + d.oy)));
        if (!row) continue;
        int sx = xSrc + (left - (xDest + d.ox));
        s.convert(row, sx, right - left, d.s->row(dy) + left);
        d.touch(RECT{left, dy, right, dy + 1});
    }
    return (int)lines;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT colorUse) {
    if (!info) return 0;
    const uint8_t* colors = reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize;
    return kvSetDIBits(hdc, xDest, yDest, width, height, xSrc, ySrc, startScan, lines, bits, &info->bmiHeader,
                       colors, colorUse);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT colorUse, DWORD rop) {
    KvDraw d(hdc);
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc || !info || rop != SRCCOPY) return 0;
    DibSource s;
    const uint8_t* colors = reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize;
    if (!setup(&s, dc, &info->bmiHeader, colors, colorUse, bits, 0, (UINT)s.height)) return 0;
    s.lines = (UINT)s.height;
    if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return 0;
    // Mirroring: a negative size on one side only flips that axis.
    bool flipX = (destWidth < 0) != (srcWidth < 0), flipY = (destHeight < 0) != (srcHeight < 0);
    if (destWidth < 0) {
        xDest += destWidth;
        destWidth = -destWidth;
    }
    if (destHeight < 0) {
        yDest += destHeight;
        destHeight = -destHeight;
    }
    if (srcWidth < 0) {
        xSrc += srcWidth;
        srcWidth = -srcWidth;
    }
    if (srcHeight < 0) {
        ySrc += srcHeight;
        srcHeight = -srcHeight;
    }
    if (!d.ok()) return srcHeight;
    RECT r = d.device(RECT{xDest, yDest, xDest + destWidth, yDest + destHeight});
    if (r.right <= r.left || r.bottom <= r.top) return srcHeight;
    std::vector<int> srcX((size_t)(r.right - r.left));
    for (int dx = r.left; dx < r.right; ++dx) {
        long long i = dx - (xDest + d.ox);
        if (flipX) i = destWidth - 1 - i;
        srcX[(size_t)(dx - r.left)] = xSrc + (int)((2 * i + 1) * srcWidth / (2LL * destWidth));
    }
    for (int dy = r.top; dy < r.bottom; ++dy) {
        long long j = dy - (yDest + d.oy);
        if (flipY) j = destHeight - 1 - j;
        int sj = (int)((2 * j + 1) * srcHeight / (2LL * destHeight));
        const uint8_t* row = s.row(sourceRow(s, ySrc, srcHeight, sj));
        if (!row) continue;
        uint32_t* out = d.s->row(dy);
        for (int dx = r.left; dx < r.right; ++dx) {
            int sx = srcX[(size_t)(dx - r.left)];
            if (sx >= 0 && sx < s.width) out[dx] = s.pixel(row, sx);
        }
        d.touch(RECT{r.left, dy, r.right, dy + 1});
    }
    return srcHeight;
}
