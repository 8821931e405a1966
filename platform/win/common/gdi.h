// Records of the GDI subset: pixel surfaces, device contexts and drawing
// objects (for the files of platform/win/common/, a backend, and the files
// under platform/win/ that make device contexts of their own, such as a
// printer's page).
//
// A surface is RGB32, rows top-down, one uint32_t per pixel as 0xFFRRGGBB
// (the layout of a QImage of Format_RGB32, so a desktop backend can show it
// without converting). Every window owns one the size of its client area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/win.h"

struct KvSurface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> px;  // width * height
    uint32_t* row(int y) { return px.data() + (size_t)y * (size_t)width; }
};

// Pixel of a surface from a COLORREF (0x00BBGGRR) and back.
inline uint32_t kvPixel(COLORREF c) {
    return 0xFF000000u | ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}
inline COLORREF kvColor(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

enum KvGdiKind { KV_BRUSH = 1, KV_PEN, KV_FONT, KV_PALETTE };

struct KvGdiObject {
    int kind = 0;
    bool stock = false;
    COLORREF color = 0;
    int style = 0;      // pen style; brushes: 1 for the hollow brush
    int width = 1;      // pen width
    int height = 0;     // font height as asked (negative: character height)
    int weight = FW_NORMAL;
    bool italic = false;
    std::string face;
    std::vector<PALETTEENTRY> entries;
};
struct KvBrush__ : KvGdiObject {};
struct KvPen__ : KvGdiObject {};
struct KvFont__ : KvGdiObject {};
struct KvPalette__ : KvGdiObject {};

// What GetDeviceCaps answers for a device context.
struct KvDeviceCaps {
    int width;   // HORZRES
    int height;  // VERTRES
    int bitsPerPixel;
    int dpiX;
    int dpiY;
    int rasterCaps;
};

struct KvDC__ {
    HWND hwnd = nullptr;          // window DCs; null for the screen and own surfaces
    bool paint = false;           // made by BeginPaint
    KvSurface* surface = nullptr;  // where drawing goes (null: nowhere)
    std::unique_ptr<KvSurface> own;  // the surface of a DC made by kvCreateSurfaceDC
    KvDeviceCaps caps{};
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
    RECT clip{};  // device coordinates, inside the surface
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    HPALETTE palette = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    POINT current{0, 0};
};

// Live DC, or null.
KvDC__* kvLiveDC(HDC hdc);
// A device context over a surface of its own (memory and printer pages):
// white, width x height pixels, answering GetDeviceCaps from caps. DeleteDC
// frees it. Null when the size is empty or too large to allocate.
HDC kvCreateSurfaceDC(const KvDeviceCaps& caps);
// A printer DC is going (printer.cpp): its open document is dropped.
void kvPrinterDCDeleted(HDC hdc);
// The surface a DC draws into (null for none).
KvSurface* kvDCSurface(HDC hdc);
// The window's surface, sized to its client area first (pixels kept where
// the old and new sizes overlap; new pixels get the window's background).
KvSurface* kvWindowSurface(HWND hwnd);
// Background colour of a window: its class brush, else the dialog face
// colour for dialogs and their controls (white for edits), else white.
COLORREF kvBackgroundColor(HWND hwnd);
// The colour of a brush handle, which may be a system colour index + 1 as
// Win32 allows for class backgrounds; false for the hollow brush or an
// unknown handle.
bool kvBrushColor(HBRUSH brush, COLORREF* color);
// Frees every device context (their windows are gone after a reset).
void kvResetGdi();

// Text: the font a DC has selected, and the backend's drawing of it.
struct KvFontInfo {
    const char* face;  // "" for the system font
    int height;        // pixels, 0 for the default
    int weight;
    bool italic;
};
KvFontInfo kvDCFont(HDC hdc);
// Live drawing object, or null.
const KvGdiObject* kvLiveObject(HGDIOBJ h);
// SetDIBitsToDevice with the header and the colour table apart (the imaging
// library keeps an image's palette beside its header).
int kvSetDIBits(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                UINT lines, const void* bits, const BITMAPINFOHEADER* header, const void* colors, UINT colorUse);
