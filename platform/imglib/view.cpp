// viewimageex: the visible part of an image into a device context.
#include "platform/imglib/view.h"

#include <algorithm>

namespace {
const KvViewDevice* g_device = nullptr;
}  // namespace

void kv_register_view_device(const KvViewDevice* device) { g_device = device; }

int viewimageex(HWND hwnd, HDC hdc, HPALETTE* hpal, int xpos, int ypos, imgdes* image, int xdest, int ydest,
                int mode) {
    if (hpal) *hpal = nullptr;
    if (!image || !image->bmh || !image->ibuff) return BAD_IBUF;
    int bpp = image->bmh->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    if (mode < 0 || mode > 2) return BAD_RANGE;
    RECT box;
    if (!g_device || !g_device->clipBox(hdc, &box)) return BAD_DATA;
    long long w = image->bmh->biWidth, h = image->bmh->biHeight;
    // Logical position of the image's pixel (0, 0).
    long long x0 = (long long)xdest - xpos, y0 = (long long)ydest - ypos;
    long long left = std::max<long long>(box.left, x0), right = std::min<long long>(box.right, x0 + w);
    long long top = std::max<long long>(box.top, y0), bottom = std::min<long long>(box.bottom, y0 + h);
    if (right <= left || bottom <= top) return NO_ERROR_CODE;
    // The palette lies beside the header: the header handed on counts
    // exactly the entries the image has, and an image without them is gray.
    BITMAPINFOHEADER header = *image->bmh;
    RGBQUAD gray[256];
    const RGBQUAD* colors = image->palette;
    int ncolors = bpp <= 8 ? std::min(image->colors, 1 << bpp) : 0;
    if (bpp <= 8 && (!colors || ncolors <= 0)) {
        ncolors = 1 << bpp;
        for (int i = 0; i < ncolors; ++i) {
            BYTE v = (BYTE)(i * 255 / (ncolors - 1));
            gray[i] = RGBQUAD{v, v, v, 0};
        }
        colors = gray;
    }
    header.biClrUsed = (DWORD)ncolors;
    header.biCompression = BI_RGB;
    long long srcTop = top - y0;  // image row of the first drawn row
    int rows = (int)(bottom - top);
    int ySrc = (int)(h - (srcTop + rows));  // from the bottom, as a bottom-up DIB counts
    g_device->setDIBits(hdc, (int)left, (int)top, (DWORD)(right - left), (DWORD)rows, (int)(left - x0), ySrc, 0,
                        (UINT)h, image->ibuff, &header, colors);
    return NO_ERROR_CODE;
}
