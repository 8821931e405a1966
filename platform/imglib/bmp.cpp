// BMP codec: information, load and save of Windows bitmap files.
//
// Reads 1-, 4-, 8-, 16-, 24- and 32-bit files, uncompressed (bitfields
// included), RLE8 and RLE4, bottom-up or top-down, with a 40-byte (or longer)
// or a 12-byte core header. Writes 1-, 4-, 8- and 24-bit files, 8-bit ones
// uncompressed or RLE8.
//
// Damaged files are refused with -27 before the destination is touched where
// that can be known in advance (header, palette, data length); a run-length
// stream is checked as it is decoded: a run past the end of a row, a move
// outside the image, a pixel index beyond the palette or a stream that ends
// before its end code give -27.
#include <cstring>

#include "platform/imglib/codec_util.h"
#include "platform/imglib/codecs.h"
#include "platform/imglib/safe_save.h"

namespace {

using codec::File;

// Assembling the value byte by byte gives little-endian order on any host and needs no alignment
// of p.
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
void wr16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// What the headers of a file say, checked.
struct BmpLayout {
    // Keeps the signed height as the file gives it; width and height below are the positive sizes
    // the decoders use.
    BITMAPINFOHEADER bih;
    unsigned width, height;
    bool topdown;
    int bpp, comp, vbits;
    size_t offbits, paloff, palentry;
    // Zero for files above 8 bits, whose palette, if there is one, is not read.
    int ncol;
    uint32_t masks[3];
};

// Bytes of the header part that bmpinfo reads: file header, the longest info
// header, bitfield masks.
const size_t kHeadBytes = 14 + 124 + 12;

// `d` holds the first `n` bytes of a file of `fsize` bytes. Checks needing
// bytes beyond `n` are made by the caller when it has them.
int parse_bmp(const uint8_t* d, size_t n, unsigned long long fsize, BmpLayout* L) {
    // The fields set only in some branches, such as ncol and masks, rely on this zeroing.
    std::memset(L, 0, sizeof *L);
    if (n < 14 + 12 || d[0] != 'B' || d[1] != 'M') return BAD_BMP;
    L->offbits = rd32(d + 10);
    uint32_t bisize = rd32(d + 14);
    BITMAPINFOHEADER& h = L->bih;
    long long width, height;
    // The 12-byte core header has unsigned 16-bit sizes, so it can never be top-down, and its
    // palette entries take three bytes, not four.
    if (bisize == 12) {
        h.biSize = 12;
        width = rd16(d + 18);
        height = rd16(d + 20);
        h.biPlanes = rd16(d + 22);
        h.biBitCount = rd16(d + 24);
        h.biCompression = BI_RGB;
        L->palentry = 3;
    } else if (bisize >= 40 && bisize <= 124) {
        if (n < 14 + 40) return BAD_BMP;
        const uint8_t* q = d + 14;
        h.biSize = bisize;
        width = (int32_t)rd32(q + 4);
        height = (int32_t)rd32(q + 8);
        h.biPlanes = rd16(q + 12);
        h.biBitCount = rd16(q + 14);
        h.biCompression = rd32(q + 16);
        h.biSizeImage = rd32(q + 20);
        h.biXPelsPerMeter = (int32_t)rd32(q + 24);
        h.biYPelsPerMeter = (int32_t)rd32(q + 28);
        h.biClrUsed = rd32(q + 32);
        h.biClrImportant = rd32(q + 36);
        L->palentry = 4;
    } else {
        return BAD_BMP;
    }
    h.biWidth = (LONG)width;
    h.biHeight = (LONG)height;
    // A height of INT32_MIN is refused because its magnitude, 2^31, does not fit the int that
    // load_bmp passes on.
    if (width <= 0 || height == 0 || height == (long long)INT32_MIN) return BAD_BMP;
    if (h.biPlanes != 1) return BAD_BMP;
    L->bpp = h.biBitCount;
    L->comp = (int)h.biCompression;
    L->topdown = height < 0;
    L->width = (unsigned)width;
    L->height = (unsigned)(height < 0 ? -height : height);
    switch (L->bpp) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return BAD_BMP;
    }
    switch (L->comp) {
        case BI_RGB: break;
        // Run-length data is accepted only bottom-up, which load_rle relies on when it turns its
        // row counter into an image row.
        case BI_RLE8: if (L->bpp != 8 || L->topdown) return BAD_BMP; break;
        case BI_RLE4: if (L->bpp != 4 || L->topdown) return BAD_BMP; break;
        case 3: if (L->bpp != 16 && L->bpp != 32) return BAD_BMP; break;  // bitfields
        default: return BAD_BMP;
    }
    // 16- and 32-bit pixels are expanded to three bytes each; the lower depths stay as they are.
    L->vbits = L->bpp < 16 ? L->bpp : 24;
    if (L->bpp <= 8) {
        unsigned maxcol = 1u << L->bpp;
        // A core header has no colour count, and a count of 0 in the longer ones also means a full
        // palette: 2, 16 or 256 entries.
        unsigned used = h.biSize == 12 ? maxcol : h.biClrUsed;
        if (used == 0) used = maxcol;
        // Besides refusing a damaged header, this limit keeps ncol within the 256-entry array of
        // loadbmp.
        if (used > maxcol) return BAD_BMP;
        L->ncol = (int)used;
    }
    L->paloff = 14 + bisize;
    if (L->comp == 3) {
        const uint8_t* m;
        if (bisize >= 52) {
            m = d + 14 + 40;
        } else {
            if (n < 14 + 40 + 12) return BAD_BMP;
            m = d + 14 + 40;
            // Here the masks lie between the header and the palette, so after a 40-byte header the
            // palette offset moves from 54 to 66.
            L->paloff += 12;
        }
        for (int i = 0; i < 3; ++i) L->masks[i] = rd32(m + 4 * i);
    } else if (L->bpp == 16) {
        // Without bitfields a 16-bit pixel holds five bits per channel, red highest and the top
        // bit unused.
        L->masks[0] = 0x7c00; L->masks[1] = 0x03e0; L->masks[2] = 0x001f;
    } else if (L->bpp == 32) {
        L->masks[0] = 0xff0000; L->masks[1] = 0xff00; L->masks[2] = 0xff;
    }
    // For a 40-byte header and 256 colours this is 54 + 256 * 4 = 1078, the earliest place the
    // pixels can start.
    unsigned long long palend = L->paloff + (unsigned long long)L->ncol * L->palentry;
    if (palend > fsize) return BAD_BMP;
    // Some writers leave the data offset 0 or point it into the palette.
    if (L->offbits < palend) L->offbits = (size_t)palend;
    if (L->offbits > fsize) return BAD_BMP;
    int rc = check_file_image_size(L->width, L->height, L->vbits);
    if (rc) return rc;
    if (L->comp == BI_RGB || L->comp == 3) {
        // Rows are padded to four bytes. The wide type is needed because a stride near 2^33 times
        // a height near 2^31 would reach the limit of 64 bits.
        unsigned __int128 stride = (((unsigned __int128)L->width * (unsigned)L->bpp + 31) / 32) * 4;
        unsigned __int128 last = ((unsigned __int128)L->width * (unsigned)L->bpp + 7) / 8;
        // The last row may lack its padding: at 24 bits a row five pixels wide has a stride of 16
        // bytes, but the last one needs only 15.
        unsigned __int128 need = (unsigned __int128)L->offbits + stride * (L->height - 1) + last;
        if (need > fsize) return BAD_BMP;
    } else if ((unsigned long long)L->offbits + 2 > fsize) {
        // The length of run-length data does not follow from the image size, so only room for the
        // first two-byte code is demanded here; load_rle checks the rest.
        return BAD_BMP;
    }
    return NO_ERROR_CODE;
}

// Needs the whole file in d, not just the head that bmpinfo reads. parse_bmp has already checked
// that the palette ends inside the file. Entries are stored blue, green, red, and a fourth byte is
// dropped.
int read_palette(const uint8_t* d, const BmpLayout& L, RGBQUAD* pal) {
    for (int i = 0; i < L.ncol; ++i) {
        const uint8_t* p = d + L.paloff + (size_t)i * L.palentry;
        pal[i] = RGBQUAD{p[0], p[1], p[2], 0};
    }
    return NO_ERROR_CODE;
}

// Channel extraction of 16- and 32-bit pixels.
struct Field {
    int shift = 0, bits = 0;
    uint32_t mask = 0;
    explicit Field(uint32_t m) : mask(m) {
        if (!m) return;
        // The shift is the number of zero bits below the mask and bits is its span: 0x03e0 gives a
        // shift of 5 and 32 - 22 - 5 = 5 bits.
        shift = __builtin_ctz(m);
        bits = 32 - __builtin_clz(m) - shift;
    }
    uint8_t get(uint32_t v) const {
        if (!bits) return 0;
        uint32_t x = (v & mask) >> shift;
        // Wider channels keep their top eight bits.
        if (bits >= 8) return (uint8_t)(x >> (bits - 8));
        uint32_t maxv = (1u << bits) - 1;
        // Narrow channels are scaled with rounding so that the largest value becomes 255. For five
        // bits, 16 gives (16 * 255 + 15) / 31 = 132 and 31 gives 255.
        return (uint8_t)((x * 255 + maxv / 2) / maxv);
    }
};

int load_uncompressed(const uint8_t* d, const BmpLayout& L, imgdes* des) {
    size_t stride = (((size_t)L.width * (unsigned)L.bpp + 31) / 32) * 4;
    size_t rowbytes = ((size_t)L.width * (unsigned)L.bpp + 7) / 8;
    // With a full palette no index can be too large, so the check of each pixel is skipped.
    bool check_index = L.bpp <= 8 && L.ncol < (1 << L.bpp);
    Field fr(L.masks[0]), fg(L.masks[1]), fb(L.masks[2]);
    for (unsigned r = 0; r < L.height; ++r) {
        const uint8_t* s = d + L.offbits + (size_t)r * stride;
        unsigned y = L.topdown ? r : L.height - 1 - r;
        uint8_t* o = img_row(des, y);
        if (L.bpp <= 8) {
            // The row is checked before it is copied, so a bad index never reaches the image; rows
            // copied earlier stay there.
            if (check_index)
                for (unsigned x = 0; x < L.width; ++x)
                    if ((int)codec::get_index(s, x, L.bpp) >= L.ncol) return BAD_BMP;
            std::memcpy(o, s, rowbytes);
            unsigned used = (unsigned)(((size_t)L.width * (unsigned)L.bpp) % 8);
            // Clears the bits after the last pixel, which the file may have filled with anything.
            // Three pixels at 1 bit leave used = 3 and the mask 0xe0.
            if (used) o[rowbytes - 1] &= (uint8_t)(0xff00 >> used);
        } else if (L.bpp == 24) {
            std::memcpy(o, s, (size_t)L.width * 3);
        } else {
            for (unsigned x = 0; x < L.width; ++x) {
                uint32_t v = L.bpp == 16 ? rd16(s + 2 * (size_t)x) : rd32(s + 4 * (size_t)x);
                // The image stores blue first, the same order as 24-bit files, which is why those
                // rows are copied unchanged above.
                o[3 * (size_t)x] = fb.get(v);
                o[3 * (size_t)x + 1] = fg.get(v);
                o[3 * (size_t)x + 2] = fr.get(v);
            }
        }
    }
    return NO_ERROR_CODE;
}

// Each pass reads a two-byte code: a count above 0 repeats a value, a count of 0 makes the second
// byte an escape. Every pass moves p forward, so the loop ends at the latest with the data. Pixels
// passed over by a move or an early line end are not written.
int load_rle(const uint8_t* d, size_t fsize, const BmpLayout& L, imgdes* des) {
    const bool rle8 = L.comp == BI_RLE8;
    const int bpp = rle8 ? 8 : 4;
    size_t p = L.offbits;
    unsigned x = 0, y = 0;  // y counts rows from the bottom
    auto put = [&](unsigned v) -> bool {
        // The palette size is tested here for every pixel, as later code may use the value as an
        // index without a check. Extra line ends can take y past the height; that is an error only
        // when a pixel follows.
        if (y >= L.height || x >= L.width || (int)v >= L.ncol) return false;
        codec::put_index(img_row(des, L.height - 1 - y), x, bpp, v);
        ++x;
        return true;
    };
    for (;;) {
        // Data that stop without an end code are accepted if every row has been closed by then.
        if (p + 2 > fsize) return y >= L.height ? NO_ERROR_CODE : BAD_BMP;
        unsigned c = d[p], v = d[p + 1];
        p += 2;
        if (c > 0) {
            if (x + c > L.width) return BAD_BMP;
            // In RLE4 the two nibbles alternate, high one first: count 5 with value 0x12 gives 1 2
            // 1 2 1.
            for (unsigned i = 0; i < c; ++i)
                if (!put(rle8 ? v : ((i & 1) ? (v & 15) : (v >> 4)))) return BAD_BMP;
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            ++y;
        } else if (v == 1) {  // end of bitmap
            return NO_ERROR_CODE;
        } else if (v == 2) {  // move right and up
            if (p + 2 > fsize) return BAD_BMP;
            x += d[p];
            y += d[p + 1];
            p += 2;
            // Equality is allowed, since a move may stop just behind the last pixel or row; put
            // refuses to write there.
            if (x > L.width || y > L.height) return BAD_BMP;
        } else {  // v literal pixels, padded to a word
            // Five RLE4 pixels take three bytes and are padded to four.
            size_t bytes = rle8 ? v : (v + 1) / 2;
            size_t padded = (bytes + 1) & ~(size_t)1;
            // Only the real bytes must be present. If the final pad byte is missing, p ends one
            // past the data and the test at the top of the loop ends the decoding.
            if (p + bytes > fsize || x + v > L.width) return BAD_BMP;
            for (unsigned i = 0; i < v; ++i) {
                unsigned pix = rle8 ? d[p + i] : ((i & 1) ? (d[p + i / 2] & 15) : (d[p + i / 2] >> 4));
                if (!put(pix)) return BAD_BMP;
            }
            p += padded;
        }
    }
}

// RLE8 coding of one row, followed by the end-of-line code.
size_t encode_rle8_row(const uint8_t* s, unsigned w, uint8_t* out) {
    size_t o = 0;
    unsigned i = 0;
    while (i < w) {
        unsigned j = i + 1;
        while (j < w && s[j] == s[i] && j - i < 255) ++j;
        // A pair at this point costs two bytes as a run, so it is taken. The run length stops at
        // 255 because the count is a single byte.
        if (j - i >= 2) {
            out[o++] = (uint8_t)(j - i);
            out[o++] = s[i];
            i = j;
            continue;
        }
        // Literal stretch up to the start of a run of three.
        unsigned k = i;
        // The first pixel differs from its neighbour or is the last, so the stretch takes at least
        // one pixel and the outer loop always advances. A pair inside the stretch stays literal,
        // as breaking off for it would save nothing.
        while (k < w && k - i < 255) {
            if (k + 2 < w && s[k] == s[k + 1] && s[k + 1] == s[k + 2]) break;
            ++k;
        }
        unsigned lit = k - i;
        // Literal counts 0, 1 and 2 are the codes for line end, bitmap end and move, so shorter
        // stretches go out as runs of one: 7 9 becomes 01 07 01 09.
        if (lit < 3) {
            for (unsigned t = i; t < k; ++t) {
                out[o++] = 1;
                out[o++] = s[t];
            }
        } else {
            out[o++] = 0;
            out[o++] = (uint8_t)lit;
            std::memcpy(out + o, s + i, lit);
            o += lit;
            // Literal data are padded to an even length, as load_rle expects: 1 2 3 3 4 becomes 00
            // 05 01 02 03 03 04 00.
            if (lit & 1) out[o++] = 0;
        }
        i = k;
    }
    out[o++] = 0;
    out[o++] = 0;
    return o;
}

}  // namespace

int bmpinfo(const char* fname, BITMAPINFOHEADER* bdat) {
    File f(std::fopen(fname, "rb"));
    if (!f.fp) return BAD_OPN;
    long long fsize = codec::file_size(f.fp);
    if (fsize < 0) return BAD_OPN;
    uint8_t head[kHeadBytes];
    // Only the head is read; the palette and data lengths are checked against the file size alone.
    // A short read is fine, as parse_bmp gets the real count n.
    size_t n = std::fread(head, 1, sizeof head, f.fp);
    BmpLayout L;
    int rc = parse_bmp(head, n, (unsigned long long)fsize, &L);
    if (rc) return rc;
    *bdat = L.bih;
    return NO_ERROR_CODE;
}

int loadbmp(const char* fname, imgdes* des) {
    kv_ptr<uint8_t> data;
    size_t size = 0;
    int rc = codec::read_file(fname, &data, &size);
    if (rc) return rc;
    BmpLayout L;
    rc = parse_bmp(data.get(), size, size, &L);
    if (rc) return rc;
    // The destination must be checked before the palette or any pixel is stored. Damage found
    // later in the pixel data leaves the rows decoded so far in the image.
    rc = codec::check_dest(des, L.width, L.height, L.vbits);
    if (rc) return rc;
    if (L.bpp <= 8) {
        RGBQUAD pal[256];
        read_palette(data.get(), L, pal);
        codec::set_palette(des, pal, L.ncol);
    } else {
        des->imgtype = 0;
    }
    if (L.comp == BI_RLE8 || L.comp == BI_RLE4) return load_rle(data.get(), size, L, des);
    return load_uncompressed(data.get(), L, des);
}

int savebmp(const char* fname, imgdes* src, int comp) {
    if (!src || !src->bmh || !src->ibuff) return BAD_IBUF;
    const int bpp = src->bmh->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    if (int rc = check_save_source(src)) return rc;
    const unsigned w = img_area_w(src), h = img_area_h(src);
    // RLE8 is used for 8-bit images only; a request for it at another depth writes uncompressed
    // data without an error.
    const bool rle = comp == 1 && bpp == 8;
    int ncol = 0;
    if (bpp <= 8) {
        ncol = src->colors > 0 ? src->colors : 0;
        if (ncol > (1 << bpp)) ncol = 1 << bpp;
        if (!src->palette) ncol = 0;
    }
    const size_t stride = (((size_t)w * (unsigned)bpp + 31) / 32) * 4;
    kv_ptr<uint8_t> row = kv_alloc<uint8_t>(stride + 4);
    if (!row) return BAD_MEM;

    kv_ptr<uint8_t> packed;
    size_t datasize = 0;
    // The header carries the data size and goes out first, so all rows are packed in memory
    // beforehand. This also means that a lack of memory is reported before any output is begun.
    if (rle) {
        // The costliest mix is a literal of three followed by a run of three, 8 bytes for 6
        // pixels, which w + w / 2 covers. The other terms cover the codes of long stretches and
        // the line end.
        size_t per_row = (size_t)w + 2 * ((size_t)w / 255 + 1) + (size_t)w / 2 + 8;
        size_t cap;
        if (!kv_mul_ok(per_row, h, &cap)) return BAD_MEM;
        packed = kv_alloc<uint8_t>(cap + 2);
        if (!packed) return BAD_MEM;
        for (unsigned r = 0; r < h; ++r) {
            // Rows are taken from the bottom of the area up, the order a positive height stands
            // for.
            codec::area_row(src, h - 1 - r, row.get());
            datasize += encode_rle8_row(row.get(), w, packed.get() + datasize);
        }
        // The end-of-bitmap code; the two extra bytes in the allocation are for it.
        packed[datasize++] = 0;
        packed[datasize++] = 1;
    } else {
        datasize = stride * h;
    }

    uint8_t head[14 + 40];
    std::memset(head, 0, sizeof head);
    const size_t offbits = sizeof head + (size_t)ncol * 4;
    head[0] = 'B';
    head[1] = 'M';
    unsigned long long total = offbits + (unsigned long long)datasize;
    // A size too large for the 32-bit field is written as 0. parse_bmp does not use this field,
    // nor does it check anything against the data size further on.
    wr32(head + 2, total > 0xffffffffull ? 0 : (uint32_t)total);
    wr32(head + 10, (uint32_t)offbits);
    wr32(head + 14, 40);
    wr32(head + 18, w);
    wr32(head + 22, h);
    wr16(head + 26, 1);
    wr16(head + 28, (uint16_t)bpp);
    wr32(head + 30, rle ? BI_RLE8 : BI_RGB);
    wr32(head + 34, datasize > 0xffffffffull ? 0 : (uint32_t)datasize);
    wr32(head + 46, (uint32_t)ncol);

    SafeSave out;
    if (int rc = safe_begin(&out, fname)) return rc;
    bool ok = safe_write(&out, head, sizeof head);
    for (int i = 0; ok && i < ncol; ++i) {
        const RGBQUAD& q = src->palette[i];
        uint8_t e[4] = {q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
        ok = safe_write(&out, e, 4);
    }
    if (rle) {
        ok = ok && safe_write(&out, packed.get(), datasize);
    } else {
        for (unsigned r = 0; ok && r < h; ++r) {
            // The buffer is reused, so it is cleared first to keep padding bytes from carrying
            // over parts of an earlier row.
            std::memset(row.get(), 0, stride);
            codec::area_row(src, h - 1 - r, row.get());
            ok = safe_write(&out, row.get(), stride);
        }
    }
    return safe_commit(&out);
}
