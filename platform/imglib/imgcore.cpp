// Image descriptors, area handling, copies, histograms and packed DIB exchange.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace {

// Builds and handles images described by an imgdes: a header, an optional palette, pixel rows
// stored bottom-up and a rectangular area with inclusive ends. allocimage makes one owned block
// laid out as a packed DIB, while setupimgdes only points into a caller's block; hBitmap records
// which of the two holds. Copying, filling and counting work on the area alone and check it first,
// and the byte-wide work is split into row bands over the cores. imagetodib and dibtoimage build
// on allocimage to convert to and from packed DIBs.
int palette_entries(int bpp) {
    switch (bpp) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

// Gives a gray ramp from black to white: 4-bit entries step by 17, so entry 15 is 15 * 17 = 255.
// At 24 bits there are no entries and nothing is written, which matters because pal then points at
// the pixels.
void fill_default_palette(RGBQUAD* pal, int bpp) {
    int n = palette_entries(bpp);
    for (int i = 0; i < n; ++i) {
        BYTE v = (BYTE)(bpp == 1 ? i * 255 : bpp == 4 ? i * 17 : i);
        pal[i].rgbBlue = pal[i].rgbGreen = pal[i].rgbRed = v;
        pal[i].rgbReserved = 0;
    }
}

// The ends are inclusive, so endx and endy must stay below the width and height. Start beyond end
// is refused, since the unsigned area sizes computed later would wrap.
bool area_valid(const imgdes* d) {
    return d->bmh && d->stx <= d->endx && d->sty <= d->endy && (long)d->endx < d->bmh->biWidth &&
           (long)d->endy < d->bmh->biHeight;
}

// Bytes of a row span covering columns x0..x1 for a depth (whole bytes for
// sub-byte depths, used only for same-alignment copies).
void copy_area_rows(const imgdes* src, imgdes* des, unsigned w, unsigned h) {
    int bpp = img_bpp(src);
    if (bpp >= 8) {
        size_t b = (size_t)bpp / 8;
        size_t n = (size_t)w * b;
        if (src->ibuff != des->ibuff) {
            // Bands of rows of about 1 MB each: one core does not reach the
            // memory bandwidth of the machine, and the copy of a large area
            // (an undo backup of every command) is on the user's wait.
            int grain = (int)std::max<size_t>(1, ((size_t)1 << 20) / std::max<size_t>(n, 1));
            // Each destination row belongs to exactly one band, so the bands need no lock. For
            // 1000 pixels of 24 bits, n is 3000 and a band holds 1048576 / 3000 = 349 rows.
            par::for_range(0, (int)h, grain, [&](int lo, int hi) {
                for (int y = lo; y < hi; ++y)
                    std::memcpy(img_row(des, des->sty + (unsigned)y) + (size_t)des->stx * b,
                                img_row(src, src->sty + (unsigned)y) + (size_t)src->stx * b, n);
            });
            return;
        }
        // One buffer: through a copy, so that overlapping areas read the
        // source as it was.
        std::vector<unsigned char> tmp(n * h);
        for (unsigned y = 0; y < h; ++y)
            std::memcpy(tmp.data() + (size_t)y * n, img_row(src, src->sty + y) + (size_t)src->stx * b, n);
        for (unsigned y = 0; y < h; ++y)
            std::memcpy(img_row(des, des->sty + y) + (size_t)des->stx * b, tmp.data() + (size_t)y * n, n);
        return;
    }
    // 1- and 4-bit: bit by bit, through a copy so that overlapping areas of one
    // buffer read the source as it was.
    std::vector<unsigned char> vals((size_t)w * h);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* s = img_row(src, src->sty + y);
        for (unsigned x = 0; x < w; ++x) {
            unsigned sx = src->stx + x;
            unsigned char v;
            if (bpp == 1)
                v = (s[sx >> 3] >> (7 - (sx & 7))) & 1;
            else
                v = (sx & 1) ? (s[sx >> 1] & 0x0f) : (s[sx >> 1] >> 4);
            vals[(size_t)y * w + x] = v;
        }
    }
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* d = img_row(des, des->sty + y);
        for (unsigned x = 0; x < w; ++x) {
            unsigned dx = des->stx + x;
            unsigned char v = vals[(size_t)y * w + x];
            if (bpp == 1) {
                // The leftmost pixel is the highest bit: column 10 lies in byte 1 under mask 0x80
                // >> 2 = 0x20. Only that bit changes, so neighbours outside the area that share
                // the byte survive.
                unsigned char m = (unsigned char)(0x80 >> (dx & 7));
                d[dx >> 3] = v ? (d[dx >> 3] | m) : (d[dx >> 3] & ~m);
            } else if (dx & 1) {
                d[dx >> 1] = (unsigned char)((d[dx >> 1] & 0xf0) | v);
            } else {
                d[dx >> 1] = (unsigned char)((d[dx >> 1] & 0x0f) | (v << 4));
            }
        }
    }
}

}  // namespace

// Header, palette and pixels share one block owned through hBitmap. The descriptor is written only
// once everything has succeeded, so a failure leaves it as it was. A block it already held is not
// freed here; the caller must do that first.
int allocimage(imgdes* image, int width, int length, int bppixel) {
    if (bppixel != 1 && bppixel != 4 && bppixel != 8 && bppixel != 24) return BAD_BPP;
    if (width <= 0 || length <= 0) return BAD_RANGE;
    if (!kv_pixels_ok((unsigned)width, (unsigned)length)) return BAD_MEM;
    size_t bw = img_buffwidth(width, bppixel);
    size_t pixels;
    if (!kv_mul_ok(bw, (size_t)length, &pixels)) return BAD_MEM;
    int ncol = palette_entries(bppixel);
    size_t head = sizeof(BITMAPINFOHEADER) + (size_t)ncol * sizeof(RGBQUAD);
    if (pixels > ((size_t)1 << 62)) return BAD_MEM;
    unsigned char* block = static_cast<unsigned char*>(kv_calloc(head + pixels, 1));
    if (!block) return BAD_MEM;
    auto* bmh = reinterpret_cast<BITMAPINFOHEADER*>(block);
    bmh->biSize = sizeof(BITMAPINFOHEADER);
    bmh->biWidth = width;
    bmh->biHeight = length;
    bmh->biPlanes = 1;
    bmh->biBitCount = (WORD)bppixel;
    bmh->biCompression = BI_RGB;
    // The field has 32 bits, so a larger pixel size is stored as 0, which the format allows for
    // uncompressed data. Code here computes sizes from buffwidth and height instead.
    bmh->biSizeImage = (DWORD)(pixels > 0xffffffffu ? 0 : pixels);
    bmh->biClrUsed = (DWORD)ncol;
    bmh->biClrImportant = 0;
    auto* pal = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
    fill_default_palette(pal, bppixel);
    image->bmh = bmh;
    image->palette = ncol ? pal : nullptr;
    image->colors = ncol;
    image->ibuff = block + head;
    image->buffwidth = (unsigned)bw;
    image->stx = image->sty = 0;
    image->endx = (unsigned)width - 1;
    image->endy = (unsigned)length - 1;
    // An 8-bit image starts with the identity gray palette, the same condition under which
    // setupimgdes and dibtoimage set imgtype to 1.
    image->imgtype = bppixel == 8 ? 1 : 0;
    image->hBitmap = block;
    return NO_ERROR_CODE;
}

// Frees only an owned block; a descriptor from setupimgdes has a null hBitmap and is merely
// cleared. Clearing also makes a second call on the same descriptor do nothing more.
void freeimage(imgdes* image) {
    if (image->hBitmap) kv_free(image->hBitmap);
    zeroimgdes(image);
}

// Copies the pointers, not the pixels, hBitmap included. Both descriptors then name the same
// block, so only one of them may be passed to freeimage, and the other must not be used
// afterwards.
void copyimgdes(const imgdes* src, imgdes* des) { *des = *src; }

void zeroimgdes(imgdes* image) { std::memset(image, 0, sizeof *image); }

// Describes a packed DIB in place without copying: palette and pixels point into dib, so the block
// must outlive des, and writes through des change it. des is filled only after every check has
// passed.
int setupimgdes(unsigned char* dib, size_t size, imgdes* des) {
    if (!dib || size < sizeof(BITMAPINFOHEADER)) return BAD_DIB;
    auto* bmh = reinterpret_cast<BITMAPINFOHEADER*>(dib);
    if (bmh->biSize != sizeof(BITMAPINFOHEADER)) return BAD_DIB;
    if (bmh->biCompression != BI_RGB) return BAD_DIB;
    int bpp = bmh->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    // Only bottom-up blocks can be described in place.
    if (bmh->biWidth <= 0 || bmh->biHeight <= 0) return BAD_DIB;
    int ncol = 0;
    if (bpp <= 8) {
        ncol = bmh->biClrUsed ? (int)bmh->biClrUsed : (1 << bpp);
        if (ncol > (1 << bpp)) return BAD_DIB;
    }
    size_t head = sizeof(BITMAPINFOHEADER) + (size_t)ncol * sizeof(RGBQUAD);
    size_t bw = img_buffwidth(bmh->biWidth, bpp);
    size_t pixels;
    // The size must cover header, palette and all rows; the last test catches a sum that wrapped
    // round.
    if (!kv_mul_ok(bw, (size_t)bmh->biHeight, &pixels) || head + pixels > size || head + pixels < head)
        return BAD_DIB;
    des->bmh = bmh;
    des->palette = ncol ? reinterpret_cast<RGBQUAD*>(dib + sizeof(BITMAPINFOHEADER)) : nullptr;
    des->colors = ncol;
    des->ibuff = dib + head;
    des->buffwidth = (unsigned)bw;
    des->stx = des->sty = 0;
    des->endx = (unsigned)bmh->biWidth - 1;
    des->endy = (unsigned)bmh->biHeight - 1;
    des->imgtype = 0;
    // imgtype becomes 1 only for a full palette whose entry i is the gray (i, i, i). A gray
    // palette in another order, such as an inverted one, gives 0.
    if (bpp == 8 && ncol == 256) {
        bool gray = true;
        for (int i = 0; i < 256 && gray; ++i) {
            const RGBQUAD& q = des->palette[i];
            gray = q.rgbRed == i && q.rgbGreen == i && q.rgbBlue == i;
        }
        des->imgtype = gray ? 1 : 0;
    }
    des->hBitmap = nullptr;  // not owned
    return NO_ERROR_CODE;
}

// A refused area leaves the previous one in force, because the fields are assigned only after all
// the tests.
int setimagearea(imgdes* des, unsigned stx, unsigned sty, unsigned endx, unsigned endy) {
    if (!des->bmh || stx > endx || sty > endy || (long)endx >= des->bmh->biWidth ||
        (long)endy >= des->bmh->biHeight)
        return BAD_RANGE;
    des->stx = stx;
    des->sty = sty;
    des->endx = endx;
    des->endy = endy;
    return NO_ERROR_CODE;
}

// right and bottom receive the last column and row inside the area, not one past them, so the
// width is right - left + 1. recttoimagearea expects the same convention.
void imageareatorect(const imgdes* image, RECT* rect) {
    rect->left = (LONG)image->stx;
    rect->top = (LONG)image->sty;
    rect->right = (LONG)image->endx;
    rect->bottom = (LONG)image->endy;
}

// Stores the corners unchecked; zeroimage, copyimagebits, calchisto and imagetodib test the area
// before touching pixels, while setimagearea tests it at once.
void recttoimagearea(const RECT* rect, imgdes* image) {
    image->stx = (unsigned)rect->left;
    image->sty = (unsigned)rect->top;
    image->endx = (unsigned)rect->right;
    image->endy = (unsigned)rect->bottom;
}

// Fills the area with the low byte of level. At 24 bits all three channels get that value; 4-bit
// pixels take its low four bits and 1-bit pixels its lowest bit, so level 255 fills at every depth
// with the highest pixel value.
int zeroimage(int level, imgdes* des) {
    if (!des->bmh || !area_valid(des)) return BAD_RANGE;
    int bpp = img_bpp(des);
    unsigned w = img_area_w(des), h = img_area_h(des);
    unsigned char v = (unsigned char)level;
    if (bpp >= 8) {
        // Bytes already at the level are only read: the rows of a fresh
        // image that a failed load never reached stay pages the system has
        // not had to give. Rows are independent: bands on all cores, the
        // scan sixteen bytes at a time.
        const size_t b = (size_t)bpp / 8, n = (size_t)w * b;
        const __m128i vv = _mm_set1_epi8((char)v);
        // Aims at about 128 KB per band, held between 1 and 256 rows: n = 3000 gives 43 rows,
        // while n = 100 would give 1310 and is cut to 256.
        const int grain = (int)std::max<size_t>(1, std::min<size_t>(256, ((size_t)1 << 17) / (n ? n : 1)));
        par::for_range(0, (int)h, grain, [&](int y0, int y1) {
            for (int y = y1 - 1; y >= y0; --y) {  // in memory order (rows lie bottom-up)
                unsigned char* p = img_row(des, des->sty + y) + des->stx * b;
                size_t i = 0;
                while (i + 16 <= n &&
                       _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), vv)) ==
                           0xffff)
                    i += 16;
                while (i < n && p[i] == v) ++i;
                // i is now the first byte that differs, or n when the row already matches, in
                // which case the row is not written at all.
                if (i < n) std::memset(p + i, v, n - i);
            }
        });
        return NO_ERROR_CODE;
    }
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = img_row(des, des->sty + y);
        for (unsigned x = des->stx; x <= des->endx; ++x) {
            unsigned char* byte = bpp == 1 ? &row[x >> 3] : &row[x >> 1];
            unsigned char nv;
            if (bpp == 1) {
                unsigned char m = (unsigned char)(0x80 >> (x & 7));
                nv = (v & 1) ? (*byte | m) : (*byte & ~m);
            } else if (x & 1) {
                nv = (unsigned char)((*byte & 0xf0) | (v & 0x0f));
            } else {
                nv = (unsigned char)((*byte & 0x0f) | ((v & 0x0f) << 4));
            }
            if (nv != *byte) *byte = nv;
        }
    }
    return NO_ERROR_CODE;
}

// Areas of different size are aligned at their top left corners and the smaller width and height
// are used: 100 x 50 copied into 80 x 60 moves 80 x 50 pixels, and the rest of the destination
// stays as it was.
int copyimagebits(imgdes* src, imgdes* des) {
    if (!src->bmh || !des->bmh) return BAD_IBUF;
    if (img_bpp(src) != img_bpp(des)) return BAD_BPP;
    if (!area_valid(src) || !area_valid(des)) return BAD_RANGE;
    unsigned w = img_area_w(src) < img_area_w(des) ? img_area_w(src) : img_area_w(des);
    unsigned h = img_area_h(src) < img_area_h(des) ? img_area_h(src) : img_area_h(des);
    copy_area_rows(src, des, w, h);
    return NO_ERROR_CODE;
}

// A missing palette, as in 24-bit images, counts as success. Only the entries both sides have are
// copied, so extra destination entries keep their colours.
int copyimagepalette(imgdes* src, imgdes* des) {
    if (!src->palette || !des->palette) return NO_ERROR_CODE;
    if (src->palette == des->palette) return NO_ERROR_CODE;
    int n = src->colors < des->colors ? src->colors : des->colors;
    std::memmove(des->palette, src->palette, (size_t)n * sizeof(RGBQUAD));
    return NO_ERROR_CODE;
}

// The bits go first because only that step can fail; on an error the destination's palette and
// imgtype are still untouched.
int copyimage(imgdes* src, imgdes* des) {
    int rc = copyimagebits(src, des);
    if (rc) return rc;
    copyimagepalette(src, des);
    des->imgtype = src->imgtype;
    return NO_ERROR_CODE;
}

// Below 24 bits this counts palette indices, not colours, and puts them in redtab alone. grntab
// and blutab are then never touched and may be null, as calchistorgb relies on. The tables are
// cleared first, so counts do not accumulate over calls.
int calchisto(imgdes* src, long* redtab, long* grntab, long* blutab) {
    if (!src->bmh) return BAD_IBUF;
    if (!area_valid(src)) return BAD_RANGE;
    int bpp = img_bpp(src);
    std::memset(redtab, 0, 256 * sizeof(long));
    if (bpp == 24) {
        std::memset(grntab, 0, 256 * sizeof(long));
        std::memset(blutab, 0, 256 * sizeof(long));
    }
    if (bpp != 24 && bpp != 8 && bpp != 4 && bpp != 1) return BAD_BPP;
    // Bands of rows counted over the cores into tables of their own, then
    // added up: whole-number counts, the same on any split.
    const unsigned w = img_area_w(src);
    // About 256 K samples per band: a 24-bit area 1000 wide gives 262144 / 3000 = 87 rows. The
    // lower limit of 1 covers rows longer than that.
    const int grain = (int)std::max<size_t>(1, ((size_t)1 << 18) / ((size_t)w * (bpp == 24 ? 3 : 1)));
    std::mutex sum;
    par::for_range((int)src->sty, (int)src->endy + 1, grain, [&](int lo, int hi) {
        long t[3][256] = {};
        for (unsigned y = (unsigned)lo; y < (unsigned)hi; ++y) {
            const unsigned char* row = img_row(src, y);
            if (bpp == 24) {
                for (const unsigned char *p = row + 3 * (size_t)src->stx, *e = p + 3 * (size_t)w; p < e; p += 3) {
                    // Pixel bytes lie blue, green, red, so t[0] is blue and t[2] is red. Indexed
                    // depths also count into t[2], which lets the merge below add t[2] to redtab
                    // for every depth.
                    t[0][p[0]]++;
                    t[1][p[1]]++;
                    t[2][p[2]]++;
                }
            } else if (bpp == 8) {
                for (unsigned x = src->stx; x <= src->endx; ++x) t[2][row[x]]++;
            } else {
                for (unsigned x = src->stx; x <= src->endx; ++x)
                    t[2][bpp == 4 ? ((x & 1) ? (row[x >> 1] & 0x0f) : (row[x >> 1] >> 4))
                                  : ((row[x >> 3] >> (7 - (x & 7))) & 1)]++;
            }
        }
        // Taken once per band, after its counting is done, so the cores do not contend for the
        // lock while reading pixels.
        std::lock_guard<std::mutex> lock(sum);
        for (int v = 0; v < 256; ++v) {
            redtab[v] += t[2][v];
            if (bpp == 24) {
                grntab[v] += t[1][v];
                blutab[v] += t[0][v];
            }
        }
    });
    return NO_ERROR_CODE;
}

int calchistorgb(imgdes* src, long* redtab, long* grntab, long* blutab, int) {
    if (!src->bmh) return BAD_IBUF;
    int bpp = img_bpp(src);
    if (bpp == 24) return calchisto(src, redtab, grntab, blutab);
    // Counting the indices first means each palette entry is looked up once instead of once per
    // pixel. An entry (10, 20, 30) used 5 times adds 5 to redtab[10], grntab[20] and blutab[30].
    long idx[256];
    int rc = calchisto(src, idx, nullptr, nullptr);
    if (rc) return rc;
    std::memset(redtab, 0, 256 * sizeof(long));
    std::memset(grntab, 0, 256 * sizeof(long));
    std::memset(blutab, 0, 256 * sizeof(long));
    for (int i = 0; i < 256; ++i) {
        if (!idx[i]) continue;
        // An index without a palette entry is counted as black, at level 0 of all three tables.
        RGBQUAD q{};
        if (src->palette && i < src->colors) q = src->palette[i];
        redtab[q.rgbRed] += idx[i];
        grntab[q.rgbGreen] += idx[i];
        blutab[q.rgbBlue] += idx[i];
    }
    return NO_ERROR_CODE;
}

// Packs just the area, as an image of its own size. On success the caller owns the block in *dib,
// which came from allocimage and so must be released with kv_free; size may be null.
int imagetodib(imgdes* src, unsigned char** dib, size_t* size) {
    if (!src->bmh) return BAD_IBUF;
    if (!area_valid(src)) return BAD_RANGE;
    imgdes tmp{};
    int rc = allocimage(&tmp, (int)img_area_w(src), (int)img_area_h(src), img_bpp(src));
    if (rc) return rc;
    rc = copyimage(src, &tmp);
    if (rc) {
        freeimage(&tmp);
        return rc;
    }
    // tmp has the full palette for its depth, even if the source had fewer colours; the entries
    // the source lacks hold the default gray ramp and count in the size.
    size_t head = sizeof(BITMAPINFOHEADER) + (size_t)tmp.colors * sizeof(RGBQUAD);
    if (size) *size = head + (size_t)tmp.buffwidth * (size_t)img_height(&tmp);
    *dib = static_cast<unsigned char*>(tmp.hBitmap);  // the image block is a packed DIB
    return NO_ERROR_CODE;
}

// Copies a packed DIB into a newly allocated image, so dib may be released afterwards. Unlike
// setupimgdes it takes headers longer than 40 bytes and top-down rows. *des is replaced only on
// success, and a block it already owned is not freed.
int dibtoimage(const unsigned char* dib, size_t size, imgdes* des) {
    if (!dib || size < sizeof(BITMAPINFOHEADER)) return BAD_BMP;
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size) return BAD_BMP;
    if (h.biCompression != BI_RGB) return BAD_DIB;
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    // A negative height marks top-down rows; INT32_MIN is refused because its magnitude does not
    // fit the int passed to allocimage.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return BAD_BMP;
    bool topdown = h.biHeight < 0;
    long height = topdown ? -(long)h.biHeight : h.biHeight;
    int ncol = 0;
    if (bpp <= 8) {
        ncol = h.biClrUsed ? (int)h.biClrUsed : (1 << bpp);
        if (h.biClrUsed > (DWORD)(1 << bpp)) return BAD_BMP;
    }
    size_t head = h.biSize + (size_t)ncol * sizeof(RGBQUAD);
    size_t bw = img_buffwidth(h.biWidth, bpp);
    size_t pixels;
    // head is compared with size first, so size - head in the last test cannot wrap below zero.
    if (!kv_mul_ok(bw, (size_t)height, &pixels) || head > size || pixels > size - head) return BAD_BMP;
    imgdes img{};
    int rc = allocimage(&img, h.biWidth, (int)height, bpp);
    if (rc) return rc;
    const RGBQUAD* pal = reinterpret_cast<const RGBQUAD*>(dib + h.biSize);
    // The palette starts after biSize bytes, not after a fixed 40. If the DIB has fewer colours
    // than its depth allows, the remaining entries keep the gray ramp from allocimage.
    if (ncol) std::memcpy(img.palette, pal, (size_t)ncol * sizeof(RGBQUAD));
    if (!topdown) {
        kv_copy_bytes(img.ibuff, dib + head, pixels);
    } else {
        // Reverses the row order into bottom-up storage: with height 3, source row 0 goes to slot
        // 2 and row 2 to slot 0. Row lengths agree because both come from the same width and
        // depth.
        for (long r = 0; r < height; ++r)
            std::memcpy(img.ibuff + (size_t)(height - 1 - r) * img.buffwidth, dib + head + (size_t)r * bw, bw);
    }
    if (bpp == 8) {
        bool gray = ncol == 256;
        for (int i = 0; i < ncol && gray; ++i)
            gray = pal[i].rgbRed == i && pal[i].rgbGreen == i && pal[i].rgbBlue == i;
        img.imgtype = gray ? 1 : 0;
    }
    *des = img;
    return NO_ERROR_CODE;
}
