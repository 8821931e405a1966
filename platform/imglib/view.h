// Showing an image in a window: viewimageex draws the part of an image that
// a device context's clip box shows.
//
// The imaging library lies below the window layer and does not link to it:
// the window layer registers the two device calls it draws through when it
// makes its first device context, so every DC handed to viewimageex can be
// drawn on.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

struct KvViewDevice {
    // GetClipBox: the clip box in logical coordinates; 0 for an invalid DC.
    int (*clipBox)(HDC hdc, RECT* rect);
    // SetDIBitsToDevice with the colour table given apart from the header.
    int (*setDIBits)(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                     UINT startScan, UINT lines, const void* bits, const BITMAPINFOHEADER* header,
                     const void* colors);
};
void kv_register_view_device(const KvViewDevice* device);

// Draws `image` scrolled to (xpos, ypos): its pixel (xpos, ypos) lands at
// the logical point (xdest, ydest) of hdc, and only the pixels inside the
// DC's clip box are converted (the paint's update box), so a huge image
// repaints in the time its visible part takes. Every depth (1, 4 and 8 bits
// with their palettes, 24 bits). The screens are true colour: no palette is
// made or realised, *hpal is set to null, and `mode` (0 optimised palette, 1
// dither, 2 scatter, the choices for screens of 8 bits or less) only has to
// be one of those. Returns 0, BAD_IBUF for a descriptor without an image,
// BAD_BPP for another depth, BAD_RANGE for another mode, BAD_DATA for a DC
// that cannot be drawn on.
int viewimageex(HWND hwnd, HDC hdc, HPALETTE* hpal, int xpos, int ypos, imgdes* image, int xdest, int ydest,
                int mode);
