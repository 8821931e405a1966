// The imaging library: image descriptors and the core calls on them.
//
// An image is one packed DIB block: the 40-byte BITMAPINFOHEADER, the palette
// (`colors` RGBQUAD entries, none for 24-bit images) and the pixel rows,
// bottom row first, each `buffwidth` bytes long (the row rounded up to a
// multiple of 4 bytes). `bmh` points at the header, `palette` at the first
// palette entry, `ibuff` at the first pixel row and `hBitmap` at the block.
//
// Pixel (x, y), y = 0 being the top row, with b = biBitCount / 8 bytes per
// pixel starts at byte (biHeight - 1 - y) * buffwidth + x * b of ibuff; channel
// k (0 blue, 1 green, 2 red) of a 24-bit pixel is that byte + k.
//
// The image area stx..endx x sty..endy is inclusive at both ends. Every
// operation reads only the source's area and changes only the destination's
// area; pixels outside it keep their values.
//
// A freshly allocated 8-bit image is grayscale: palette entry i is (i, i, i)
// and imgtype is 1. 1-bit images get the palette black, white; 4-bit images a
// 16-step gray ramp; both have imgtype 0, as do 24-bit images.
#pragma once

#include <cstddef>

#include "platform/imglib/dibtypes.h"
#include "platform/imglib/errcodes.h"

struct imgdes {
    unsigned char* ibuff;
    unsigned stx;
    unsigned sty;
    unsigned endx;
    unsigned endy;
    unsigned buffwidth;
    RGBQUAD* palette;
    int colors;
    int imgtype;
    BITMAPINFOHEADER* bmh;
    HANDLE hBitmap;
};

// Descriptors. allocimage refuses an image of more pixels than
// kv_max_pixels() (memory.h) with -14, as it does one whose memory it cannot
// have.
int allocimage(imgdes* image, int width, int length, int bppixel);
void freeimage(imgdes* image);
void copyimgdes(const imgdes* src, imgdes* des);
void zeroimgdes(imgdes* image);
// Describes an existing packed DIB in place (no copy). Refuses compressed DIBs
// (-12) and depths other than 1, 4, 8, 24 (-26). `size` is the number of bytes
// the block holds; the header's claims are checked against it.
int setupimgdes(unsigned char* dib, size_t size, imgdes* des);
// Sets the area; -1 (nothing changed) when it is not inside the image or not
// in order.
int setimagearea(imgdes* des, unsigned stx, unsigned sty, unsigned endx, unsigned endy);
void imageareatorect(const imgdes* image, RECT* rect);
void recttoimagearea(const RECT* rect, imgdes* image);

// Pixels.
int zeroimage(int level, imgdes* des);              // every byte of the area's pixels = level
int copyimage(imgdes* src, imgdes* des);            // area pixels + palette and imgtype
int copyimagebits(imgdes* src, imgdes* des);        // area pixels only
int copyimagepalette(imgdes* src, imgdes* des);     // palette entries (min of both counts)

// Histograms of the area: 256 counters per table. 8-bit and lower depths count
// pixel values into `redtab` only (the other two are left untouched);
// 24-bit counts red, green and blue into their tables.
int calchisto(imgdes* src, long* redtab, long* grntab, long* blutab);
// Histograms of the colours: palette images count the red, green and blue of
// each pixel's palette entry; 24-bit images their bytes. `mode` is accepted
// and unused.
int calchistorgb(imgdes* src, long* redtab, long* grntab, long* blutab, int mode);

// Packed DIB exchange (the clipboard format). imagetodib makes a packed DIB of
// the area in a block from kv_calloc (the caller frees it with kv_free);
// *size receives its length when size is not null.
int imagetodib(imgdes* src, unsigned char** dib, size_t* size = nullptr);
// Makes a new image from a packed DIB of `size` bytes: uncompressed 1, 4, 8
// or 24 bits, bottom-up or top-down. -27 for a damaged block.
int dibtoimage(const unsigned char* dib, size_t size, imgdes* des);

// Helpers for routines that address pixels. A descriptor that holds no image
// (before start-up made one, or after a failed load) reads as 0 x 0 x 0.
inline int img_bpp(const imgdes* d) { return d->bmh ? d->bmh->biBitCount : 0; }
inline int img_width(const imgdes* d) { return d->bmh ? (int)d->bmh->biWidth : 0; }
inline int img_height(const imgdes* d) { return d->bmh ? (int)d->bmh->biHeight : 0; }
inline unsigned char* img_row(const imgdes* d, unsigned y) {
    return d->ibuff + (size_t)(d->bmh->biHeight - 1 - (long)y) * d->buffwidth;
}
inline unsigned img_buffwidth(int width, int bpp) {
    return (unsigned)((((unsigned long long)width * (unsigned)bpp + 31) / 32) * 4);
}
// True for an 8-bit grayscale image (imgtype 1) or any 24-bit image.
inline bool img_is_gray_or_rgb(const imgdes* d) {
    return (d->bmh->biBitCount == 8 && d->imgtype == 1) || d->bmh->biBitCount == 24;
}
// Area width and height.
inline unsigned img_area_w(const imgdes* d) { return d->endx - d->stx + 1; }
inline unsigned img_area_h(const imgdes* d) { return d->endy - d->sty + 1; }
inline bool img_area_is_whole(const imgdes* d) {
    return d->stx == 0 && d->sty == 0 && (long)d->endx == d->bmh->biWidth - 1 &&
           (long)d->endy == d->bmh->biHeight - 1;
}
