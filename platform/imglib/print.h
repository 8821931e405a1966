// Printing an image area on a printer device context: printimage.
//
// The imaging library lies below the window layer and does not link to it:
// the window layer registers the printer calls printimage goes through when
// it makes a printer device context (as for viewimageex).
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

struct KvPrintDevice {
    int (*getDeviceCaps)(HDC hdc, int index);
    // StartDoc with the document name; > 0 on success, as the Win32 calls.
    int (*startDoc)(HDC hdc, const char* docName);
    int (*startPage)(HDC hdc);
    int (*endPage)(HDC hdc);
    int (*endDoc)(HDC hdc);
    int (*abortDoc)(HDC hdc);
    // SetDIBitsToDevice of a whole top-down 24-bit DIB at (x, y).
    int (*setDIBits)(HDC hdc, int x, int y, int width, int height, const void* bits, const BITMAPINFOHEADER* header);
};
void kv_register_print_device(const KvPrintDevice* device);

// Device rows rendered per band at most: a band's raster stays near a
// megabyte whatever the printer's resolution.
int print_band_rows(int deviceWidth);

typedef int (*PRINTPROC)(int bandno);

// Prints the image area of `image` into `prtrc`, a rectangle in mils
// (thousandths of an inch, inclusive) from the top-left of the printable
// page, as one document named by hWnd's caption. The rectangle becomes the
// device pixels [left * dpi / 1000, (right + 1) * dpi / 1000) on each axis
// (integer division, clipped to the page). A frame of `frame` hundredths of
// an inch (rounded to whole device pixels) is drawn in black inside the
// rectangle and the area is scaled, each device pixel taking the image pixel
// under its centre, into what the frame leaves.
//
// Modes: 0 the image's colours; 1 black and white by a clustered-dot ordered
// dither (an 8 x 8 threshold matrix tiled over the page's device pixels);
// 2 black and white by error diffusion (Floyd-Steinberg weights, left to
// right, carried from band to band). The B/W modes print the gray level of
// the image's colours.
//
// The page is rendered in horizontal bands of at most print_band_rows
// rows; before band n (1, 2, ...) the callback gets n, and a non-zero answer
// aborts the document, so nothing reaches the printer, and returns 0 (a
// cancel is not a failure). Returns 0, BAD_IBUF (no image), BAD_BPP,
// BAD_RANGE (mode outside 0..2, a negative or empty rectangle, a frame
// below 0 or above 25), BAD_MEM, PRT_ERR (the device refused a call, or
// cannot take bitmaps).
int printimage(HWND hWnd, HDC hPrn, int mode, imgdes* image, RECT* prtrc, int frame, PRINTPROC callback);
