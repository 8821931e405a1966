// File codecs of the imaging library: BMP, PNG, TIF and JPG.
//
// Every format has an information call that fills its header record, a load
// call that reads into a descriptor already allocated at the reported size
// and depth (allocimage), and a save call that writes the source's image area.
// Results: 0, or a negative code of errcodes.h — the format's "Unreadable"
// code for a damaged or lying file, -4 when the file cannot be opened, -14
// for an image that cannot be had in memory, -26 for a depth the call does
// not take.
//
// Saves write through a SafeSave (safe_save.h): a save that fails leaves the
// file it was to replace as it was. -3 only when the system reports no space
// or an exhausted quota; -10 for any other failure to create or write the
// file (a codec error included); -1, before anything is written, for an area
// larger than the format can hold (each format's limit is named below).
//
// Loads write the file's pixels into the top-left corner of the destination
// (whose buffer may be larger, sizes below 16 having been raised to 16) and
// set its palette, `colors` and `imgtype`: an 8-bit image whose palette is
// the gray ramp (entry i = i, i, i for every entry the file gives) is
// grayscale (imgtype 1), every other image has imgtype 0.
//
// Size limit. A file whose image has more pixels than kv_max_pixels() or
// whose image buffer would exceed file_image_limit() is refused with -14 by
// the information call, before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imglib/imglib.h"

// The largest pixel buffer a file may ask for: the smaller of
// kv_memory_limit() and 4 GiB (a bitmap header's image size is 32 bits).
size_t file_image_limit();
// -14 when a width x length image has more pixels than kv_max_pixels() or
// its buffer of bppixel bits exceeds file_image_limit(), else 0. Width and
// length must be positive.
int check_file_image_size(unsigned long long width, unsigned long long length, int bppixel);

// The first check of the save calls: an allocated source whose image area
// lies inside it. -42 or -1, else 0.
inline int check_save_source(const imgdes* src) {
    if (!src || !src->bmh || !src->ibuff) return BAD_IBUF;
    if (src->endx < src->stx || src->endy < src->sty || (long)src->endx >= src->bmh->biWidth ||
        (long)src->endy >= src->bmh->biHeight)
        return BAD_RANGE;
    return NO_ERROR_CODE;
}

// ---- BMP -------------------------------------------------------------------
// Information: the file's bitmap information header (a 12-byte OS/2 core
// header is widened to the 40-byte form).
int bmpinfo(const char* fname, BITMAPINFOHEADER* bdat);
// 1, 4, 8 and 24 bits uncompressed, RLE8 and RLE4, either row order; 16- and
// 32-bit files (bitfields or not) load as 24-bit.
int loadbmp(const char* fname, imgdes* des);
// comp 0 uncompressed, 1 RLE8 (8-bit images only; other depths are written
// uncompressed). Limit: 2^31 - 1 pixels a side (the header's signed 32-bit
// fields, which every image in memory respects); the 32-bit size fields of a
// file above 4 GiB are written 0.
int savebmp(const char* fname, imgdes* src, int comp);

// ---- PNG -------------------------------------------------------------------
struct PNGTRANSINFO {
    int isPresent;
    unsigned char data[6];
    int byteCount;
} __attribute__((packed));

struct PngData {
    uint32_t width;
    uint32_t length;
    int bitDepth;
    int vbitcount;
    int colorType;
    int interlaced;
    int imageId;
    int channels;
    int pixelDepth;
    uint32_t rowBytes;
    PNGTRANSINFO transData;
    PNGTRANSINFO backData;
    uint32_t igamma;      // gamma x 100000, 0 when absent
    uint32_t physXres;
    uint32_t physYres;
    uint32_t physUnits;
    unsigned char sigBit[4];
    uint32_t offsXoffset;
    uint32_t offsYoffset;
    unsigned char offsUnits;
} __attribute__((packed));
static_assert(sizeof(PngData) == 97, "PngData is byte-packed, 97 bytes");

// vbitcount: 1 for 1-bit gray, 24 for colour types 2 and 6, else 8.
int pnginfo(const char* fname, PngData* pdat);
// Every layout libpng reads: 16-bit samples are reduced to 8 bits, alpha is
// dropped, gray of 2 or 4 bits is expanded to 8-bit gray, palettes of any size
// give an 8-bit palette image.
int loadpng(const char* fname, imgdes* des);
// 1-bit -> 1-bit gray (or palette when the palette is not black, white),
// 8-bit grayscale -> 8-bit gray, other 8-bit -> palette, 24-bit -> RGB,
// 4-bit -> 4-bit palette. `comp` is accepted and unused (default compression).
// Limit: PNG_MAX_SIDE pixels a side (libpng's default user limit of a
// million pixels is raised to it for writing).
#define PNG_MAX_SIDE 0x7fffffffu
int savepng(const char* fname, imgdes* src, int comp);

// ---- TIF -------------------------------------------------------------------
struct TiffData {
    unsigned ByteOrder;      // 0x4949 little-endian, 0x4d4d big-endian
    unsigned width;
    unsigned length;
    unsigned BitsPSample;
    unsigned Comp;           // compression tag value
    unsigned SamplesPPixel;
    unsigned PhotoInt;
    unsigned PlanarCfg;
    int vbitcount;
};

// Describes the first page.
int tiffinfo(const char* fname, TiffData* tdat);
// Number of pages in *totalPages; the first arrayElems page numbers (0, 1,
// ...) go to pageArray when it is not null.
int tiffgetpageinfo(const char* fname, int* totalPages, int* pageArray, int arrayElems);
// The first page: 1-bit either photometric sense, 8-bit gray or palette
// (2- and 4-bit expanded to 8), 24-bit RGB contiguous or separate, 16 bits
// per sample reduced to 8, strips or tiles, every compression libtiff
// decodes. A page that fails part-way keeps the rows read and returns -62.
int loadtif(const char* fname, imgdes* des);
// comp 0 none, 1 LZW, 2 PackBits, 3 CCITT Group 3, 4 CCITT Group 4. The CCITT
// schemes take 1-bit images only (-9 otherwise); other values give -9.
// Limit: a classic TIFF file holds at most 4 GiB, so an uncompressed area
// whose pixel data exceed TIF_MAX_DATA bytes is refused with -1; a
// compressed file that still outgrows 4 GiB fails while written (-10).
#define TIF_MAX_DATA 0xfff00000ull
int savetif(const char* fname, imgdes* src, int comp);

// ---- JPG -------------------------------------------------------------------
struct JpegData {
    int ftype;          // frame type n of SOFn, -1 when unknown
    unsigned width;
    unsigned length;
    unsigned comps;
    unsigned precision;
    unsigned sampFac[4];  // horizontal factor << 4 | vertical factor
    int vbitcount;
};

struct JPEG_THUMB_DATA {
    int hasThumbNail;
    unsigned char width;
    unsigned char length;
    unsigned char bitcount;
    unsigned char coding;   // 0x10 jpeg, 0x11 palette, 0x13 rgb
};

struct JpegDataEx {
    int ftype;
    unsigned width;
    unsigned length;
    unsigned comps;
    unsigned precision;
    unsigned sampFac[4];
    int vbitcount;
    unsigned xres;
    unsigned yres;
    unsigned resunit;   // 0 none (aspect ratio), 1 dots per inch, 2 dots per cm
    JPEG_THUMB_DATA thumbNail;
};

int jpeginfo(const char* fname, JpegData* jdat);
int jpeginfoex(const char* fname, JpegDataEx* jdat);
// Gray files load as 8-bit grayscale, colour files (YCbCr, RGB, CMYK and
// YCCK, converted) as 24-bit. A file that ends early or holds damaged data
// keeps what decoded and returns -62.
int loadjpg(const char* fname, imgdes* des);
// quality 1..100 (else -1). mode 0: baseline with the standard Huffman
// tables; 1: progressive; 2: baseline with Huffman tables optimised for the
// image (smaller file, the same pixels as mode 0); other modes give -1.
// 8-bit grayscale images (imgtype 1 or the gray ramp) are written as gray,
// other 8-bit and 4-bit images through their palette as colour, 24-bit as
// colour; 1-bit images are refused with -26. Limit: JPG_MAX_SIDE pixels a
// side (libjpeg's largest dimension).
#define JPG_MAX_SIDE 65500u
int savejpgex(const char* fname, imgdes* src, int quality, int mode);
