// The imaging library's PCX, GIF, TGA, BIF and EPS codecs.
//
// Information calls read only what they need of the file and fill a header
// record; `vbitcount` is the depth (1, 8 or 24) the image gets in memory. A
// file whose image has more pixels than kv_max_pixels() or would need a
// buffer above the file image limit (the smaller of kv_memory_limit() and
// 4 GiB) is refused with -14 by the information call, before anything is
// allocated.
//
// Load calls read into an EXISTING image: the file's image is placed at the
// top-left corner of the destination's image area and clipped to that area;
// pixels outside it keep their values. The destination must have the depth
// that the information call reports (-26 otherwise). 8-bit loads replace the
// palette (256 entries, entries the file lacks are black) and set imgtype to 1
// when the palette is the gray ramp (entry i = i, i, i), else 0. A 1-bit load
// takes the file's two colours.
//
// Save calls write the image area of the source through a SafeSave
// (safe_save.h), so a failed save leaves the file it was to replace as it
// was. Failures: -3 only when the system reports no space or an exhausted
// quota, -10 for any other failure to create or write the file, -26 for a
// depth the format cannot hold, -1 (before anything is written) for an area
// larger than the format holds (each format's limit is named below).
//
// Every decoder checks the header against the file before it touches the
// destination and never reads past the data it was given; a damaged or
// truncated file answers with the format's "Unreadable" code.
#pragma once

#include "platform/imglib/imglib.h"

struct PcxData {
    int PCXvers;
    unsigned width;
    unsigned length;
    int BPPixel;
    int Nplanes;
    int BytesPerLine;
    int PalInt;
    int vbitcount;
};

struct GifData {
    unsigned width;
    unsigned length;
    int BitsColRes;
    int BitsPPixel;
    int BckCol;     // transparent colour index of the first frame, -1 when none
    int Laceflag;   // 1 when the first frame is interlaced
    int Codesize;   // LZW minimum code size of the first frame
    int GIFvers;    // 87 or 89
    int vbitcount;
};

struct TgaData {
    int IDfieldchars;
    unsigned width;
    unsigned length;
    int ColorMapType;
    int ImageType;
    int ColorMapEntryBits;
    int Xorigin;
    int Yorigin;
    int BPerPix;
    int ABPerPix;      // attribute (alpha) bits per pixel, descriptor bits 0-3
    int ScreenOrigin;  // 0 lower-left (rows bottom-up), 1 upper-left
    int Interleave;    // descriptor bits 6-7; only 0 is read
    int vbitcount;
};

// PCX: 1-bit, 4-plane 1-bit (16 colours, loaded as 8-bit), 8-bit with the
// 256-colour palette after the 0x0C marker (gray ramp when the marker is
// missing), 24-bit as three (or four, the fourth dropped) 8-bit planes.
// Saves 1-, 8- and 24-bit images, version 5, run-length coded. Limit: 65536
// pixels a side and a line of at most PCX_MAX_LINE bytes (the header's
// 16-bit fields): 1-bit areas up to 65536 wide, 8- and 24-bit up to 65534.
#define PCX_MAX_SIDE 65536u
#define PCX_MAX_LINE 65535u
int pcxinfo(const char* fname, PcxData* info);
int loadpcx(const char* fname, imgdes* image);
int savepcx(const char* fname, imgdes* image);

// GIF: the first frame of the file, interlaced or not; 1-bit when its colour
// table has two entries, else 8-bit. A frame whose data ends early or whose
// code stream is damaged keeps the rows decoded so far and answers -62.
//
// savegifex(fname, image, savemode, transcolor) writes 1- and 8-bit images:
//   savemode bit 0 (1): rows in sequential order; clear: interlaced (four passes)
//   savemode bit 3 (8): "GIF89a" signature; clear: "GIF87a"
//   (other bits must be clear, else -1)
//   transcolor: -1 no transparent colour; 0 .. colours-1 marks that index
//   transparent in a graphic control extension (which makes the file GIF89a).
// So the GIF file type's options 9, -1 mean: GIF89a, not interlaced, no
// transparent colour. Limit: GIF_MAX_SIDE pixels a side (16-bit fields).
#define GIF_MAX_SIDE 65535u
int gifinfo(const char* fname, GifData* info);
int loadgif(const char* fname, imgdes* image);
int savegifex(const char* fname, imgdes* image, int savemode, int transcolor);

// TGA: colour-mapped (types 1, 9; 8-bit indices, 15/16/24/32-bit map
// entries), true colour (types 2, 10; 15/16/24/32 bits, alpha dropped) and
// gray (types 3, 11; 8 bits); either vertical origin and either horizontal
// direction. Run-length packets may run on into the next row (the format
// allows it) but never past the last pixel.
// savetga(fname, image, comp): comp 0 uncompressed, 1 run-length (packets
// end at each row's end); 24-bit as type 2/10, an 8-bit gray image with
// the gray-ramp palette as 3/11, any other 8-bit image as 1/9 with a 24-bit
// colour map; rows written bottom-up. Limit: TGA_MAX_SIDE pixels a side
// (16-bit fields).
#define TGA_MAX_SIDE 65535u
int tgainfo(const char* fname, TgaData* info);
int loadtga(const char* fname, imgdes* image);
int savetga(const char* fname, imgdes* image, int comp);

// BIF: raw 8-bit pixels without any header, rows top to bottom, each row
// exactly as many bytes as the image is wide. The file carries no size, so
// loadbif fits it to the existing 8-bit image: the bytes fill the rows of the
// destination's area in order, each row the area's width; it stops when the
// area is full or the file ends (a short file leaves the rest of the area as
// it was, the bytes of a longer one beyond the area are ignored). palette
// and imgtype are not changed: the bytes are indices into the image's own
// palette. savebif writes the area's rows. Both refuse other depths with -26.
// Without a header the format has no size limit.
int loadbif(const char* fname, imgdes* image);
int savebif(const char* fname, imgdes* image);

// EPS (written only): an Encapsulated PostScript file, one point per pixel,
// bounding box 0 0 width height of the area; a grayscale image (every
// palette entry the pixels use is a gray) as an 8-bit `image` (language
// level 1), any other 1-, 4-, 8- or 24-bit image as an RGB `colorimage`
// (level 2); samples in hexadecimal. The sizes are written as text: no limit.
int saveeps(const char* fname, imgdes* image);

// ---------------------------------------------------------------------------
// Helpers shared by the codecs above; not for other callers.
#include <cstdio>
#include <cstring>

#include "platform/imglib/codecs.h"
#include "platform/imglib/memory.h"
#include "platform/imglib/safe_save.h"

namespace kvc2 {

// The whole file in one work block. -4 when it cannot be opened or read,
// -14 when it is larger than a block may be.
struct FileData {
    kv_ptr<unsigned char> data;
    size_t size = 0;
};

inline int read_whole_file(const char* fname, FileData* out) {
    FILE* f = std::fopen(fname, "rb");
    if (!f) return BAD_OPN;
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    if (n < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return BAD_OPN;
    }
    if ((size_t)n >= kv_memory_limit()) {
        std::fclose(f);
        return BAD_MEM;
    }
    out->data = kv_alloc<unsigned char>((size_t)n + 1);
    if (!out->data) {
        std::fclose(f);
        return BAD_MEM;
    }
    out->size = std::fread(out->data.get(), 1, (size_t)n, f);
    bool err = std::ferror(f) != 0;
    std::fclose(f);
    return err ? BAD_OPN : NO_ERROR_CODE;
}

// Reads up to `n` bytes from the start of the file; *got receives the count.
// -4 when it cannot be opened or read.
inline int read_file_head(const char* fname, unsigned char* buf, size_t n, size_t* got,
                          long* file_size = nullptr) {
    FILE* f = std::fopen(fname, "rb");
    if (!f) return BAD_OPN;
    *got = std::fread(buf, 1, n, f);
    if (std::ferror(f)) {  // a folder opens but cannot be read
        std::fclose(f);
        return BAD_OPN;
    }
    if (file_size) {
        *file_size = -1;
        if (std::fseek(f, 0, SEEK_END) == 0) *file_size = std::ftell(f);
    }
    std::fclose(f);
    return NO_ERROR_CODE;
}

// Buffered output through a SafeSave: the first failure is kept and
// reported by close(), which then leaves the replaced file as it was.
struct Writer {
    SafeSave save;
    kv_ptr<unsigned char> buf;
    size_t used = 0;
    bool failed = false;
    static constexpr size_t kSize = 1 << 16;

    int open(const char* fname) {
        buf = kv_alloc<unsigned char>(kSize);
        if (!buf) return BAD_MEM;
        return safe_begin(&save, fname);
    }
    void flush() {
        if (used && !failed && !safe_write(&save, buf.get(), used)) failed = true;
        used = 0;
    }
    void put(const void* p, size_t n) {
        const unsigned char* s = static_cast<const unsigned char*>(p);
        while (n) {
            if (used == kSize) flush();
            size_t k = kSize - used < n ? kSize - used : n;
            std::memcpy(buf.get() + used, s, k);
            used += k;
            s += k;
            n -= k;
        }
    }
    void put8(unsigned v) {
        if (used == kSize) flush();
        buf[used++] = (unsigned char)v;
    }
    void put16(unsigned v) {
        put8(v & 0xff);
        put8((v >> 8) & 0xff);
    }
    void puts(const char* s) { put(s, std::strlen(s)); }
    // 0, -3 or -10 (safe_commit).
    int close() {
        flush();
        return safe_commit(&save);
    }
    // Abandons the file after an error found by the caller.
    void discard() { safe_discard(&save); }
};

inline unsigned rd16(const unsigned char* p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }

// imgtype of an 8-bit image after its palette was replaced: 1 for the gray ramp.
inline int gray_ramp_imgtype(const imgdes* image) {
    if (image->bmh->biBitCount != 8 || image->colors != 256) return 0;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = image->palette[i];
        if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) return 0;
    }
    return 1;
}

// Palette index of pixel (x, y) of a 1-, 4- or 8-bit image.
inline unsigned index_at(const unsigned char* row, int bpp, unsigned x) {
    switch (bpp) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (x & 1) ? (row[x >> 1] & 0x0f) : (row[x >> 1] >> 4);
        default: return row[x];
    }
}

// -14 when a width x length image of bppixel bits is above the pixel limit
// or would need a buffer above the file image limit (check_file_image_size).
// Information calls check it, so a load is refused before anything is
// allocated.
inline int image_size_check(unsigned long long width, unsigned long long length, int bppixel) {
    if (width == 0 || length == 0) return BAD_MEM;
    return check_file_image_size(width, length, bppixel);
}

inline bool area_ok(const imgdes* image) {
    return image && image->bmh && image->ibuff && image->stx <= image->endx &&
           image->sty <= image->endy && (long)image->endx < image->bmh->biWidth &&
           (long)image->endy < image->bmh->biHeight;
}

// Information call over the first `N` bytes of the file, parsed by
// parse(bytes, count, info), then checked against the file's length by
// fits(bytes, info, file_size): a header that promises more data than the
// file can hold is refused here, before anything is allocated for it.
template <size_t N, class Info, class Parse, class Fits>
int info_from_head(const char* fname, Info* info, Parse parse, Fits fits) {
    unsigned char h[N];
    size_t got = 0;
    long size = -1;
    int rc = read_file_head(fname, h, N, &got, &size);
    if (rc) return rc;
    Info d;
    rc = parse(h, got, &d);
    if (rc == 0 && size >= 0) rc = fits(h, d, (unsigned long long)size);
    if (rc == 0) *info = d;
    return rc;
}

// The common start of a load call: the whole file into `f`, its header
// parsed by parse(data, size, head), then the destination checked: a valid
// area (-42) at the depth the header announces in head->vbitcount (-26).
template <class Head, class Parse>
int begin_load(const char* fname, const imgdes* image, FileData* f, Head* head, Parse parse) {
    int rc = read_whole_file(fname, f);
    if (rc) return rc;
    rc = parse(f->data.get(), f->size, head);
    if (rc) return rc;
    if (!area_ok(image)) return BAD_IBUF;
    if (image->bmh->biBitCount != head->vbitcount) return BAD_BPP;
    return NO_ERROR_CODE;
}

}  // namespace kvc2
