// Helpers shared by the file codecs.
#include "platform/imglib/codec_util.h"

#include <cstring>

#include "platform/imglib/codecs.h"

// Gives the file codecs their shared steps: bounding an image's size, reading a file whole,
// checking a destination, setting its palette and packing area rows for output. The size check
// works out the padded buffer size and holds it against the limit computed here, which is capped
// at 4 GiB even when more memory is allowed. Failures come back as error codes, and the
// destination check leaves the image untouched.
size_t file_image_limit() {
    const size_t four_gib = (size_t)1 << 32;
    size_t lim = kv_memory_limit();
    return lim < four_gib ? lim : four_gib;
}

int check_file_image_size(unsigned long long width, unsigned long long length, int bppixel) {
    if (width == 0 || length == 0) return BAD_RANGE;
    // Bounding both sides first keeps the 64-bit row arithmetic below from wrapping.
    if (width > 0x7fffffffull || length > 0x7fffffffull) return BAD_MEM;
    if (!kv_pixels_ok(width, length)) return BAD_MEM;
    // Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 240 bits, giving 32 bytes.
    unsigned long long bw = ((width * (unsigned)bppixel + 31) / 32) * 4;
    size_t bytes;
    if (!kv_mul_ok((size_t)bw, (size_t)length, &bytes)) return BAD_MEM;
    return bytes > file_image_limit() ? BAD_MEM : NO_ERROR_CODE;
}

namespace codec {

long long file_size(FILE* fp) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return -1;
    long long n = std::ftell(fp);
    if (std::fseek(fp, 0, SEEK_SET) != 0) return -1;
    return n;
}

int read_file(const char* fname, kv_ptr<uint8_t>* data, size_t* size) {
    File f(std::fopen(fname, "rb"));
    if (!f.fp) return BAD_OPN;
    long long n = file_size(f.fp);
    if (n < 0) return BAD_OPN;
    // The extra byte keeps the request above zero for an empty file; it is not counted in *size.
    kv_ptr<uint8_t> buf = kv_alloc<uint8_t>((size_t)n + 1);
    if (!buf) return BAD_MEM;
    // A short read counts as failure, and the outputs are set only after the full read.
    if (n > 0 && std::fread(buf.get(), 1, (size_t)n, f.fp) != (size_t)n) return BAD_OPN;
    *data = std::move(buf);
    *size = (size_t)n;
    return NO_ERROR_CODE;
}

int check_dest(const imgdes* des, unsigned width, unsigned length, int bpp) {
    if (!des || !des->bmh || !des->ibuff) return BAD_IBUF;
    if (des->bmh->biBitCount != bpp) return BAD_BPP;
    if (des->bmh->biWidth < (long)width || des->bmh->biHeight < (long)length) return BAD_IBUF;
    return NO_ERROR_CODE;
}

void set_palette(imgdes* des, const RGBQUAD* pal, int n) {
    if (!des->palette || des->colors <= 0) {
        des->imgtype = 0;
        return;
    }
    if (n > des->colors) n = des->colors;
    if (n < 0) n = 0;
    // With no entries given there is no ramp, so the whole palette turns black and imgtype is 0.
    bool ramp = n > 0;
    for (int i = 0; i < n; ++i) {
        des->palette[i] = pal[i];
        des->palette[i].rgbReserved = 0;
        if (pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i) ramp = false;
    }
    int bpp = des->bmh->biBitCount;
    for (int i = n; i < des->colors; ++i) {
        // An 8-bit image given only grays 0 to 15 gets 16, 17 and so on here, and still ends with
        // imgtype 1.
        BYTE v = (ramp && bpp == 8) ? (BYTE)i : 0;
        des->palette[i] = RGBQUAD{v, v, v, 0};
    }
    des->imgtype = (bpp == 8 && ramp) ? 1 : 0;
}

bool palette_is_gray_ramp(const imgdes* img) {
    if (img->bmh->biBitCount != 8 || !img->palette || img->colors < 256) return false;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = img->palette[i];
        if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) return false;
    }
    return true;
}

bool palette_is_black_white(const imgdes* img) {
    if (img->bmh->biBitCount != 1 || !img->palette || img->colors < 2) return false;
    const RGBQUAD& a = img->palette[0];
    const RGBQUAD& b = img->palette[1];
    return a.rgbRed == 0 && a.rgbGreen == 0 && a.rgbBlue == 0 && b.rgbRed == 255 && b.rgbGreen == 255 &&
           b.rgbBlue == 255;
}

void area_row(const imgdes* src, unsigned y, uint8_t* out) {
    int bpp = src->bmh->biBitCount;
    unsigned w = img_area_w(src);
    const uint8_t* row = img_row(src, src->sty + y);
    if (bpp >= 8) {
        size_t b = (size_t)bpp / 8;
        std::memcpy(out, row + (size_t)src->stx * b, (size_t)w * b);
        return;
    }
    size_t nbytes = ((size_t)w * (unsigned)bpp + 7) / 8;
    // A straight copy works only if the area starts on a byte boundary; at 4 bits, stx 3 is bit 12
    // and does not.
    if (((size_t)src->stx * (unsigned)bpp) % 8 == 0) {
        std::memcpy(out, row + (size_t)src->stx * (unsigned)bpp / 8, nbytes);
        unsigned used = (unsigned)(((size_t)w * (unsigned)bpp) % 8);
        // Clears neighbouring pixels past the area's right edge: 10 one-bit pixels leave used at
        // 2, so the mask is 0xc0.
        if (used) out[nbytes - 1] &= (uint8_t)(0xff00 >> used);
        return;
    }
    // put_index changes only its own pixel's bits, so the unused tail bits must be zeroed first.
    std::memset(out, 0, nbytes);
    for (unsigned x = 0; x < w; ++x) put_index(out, x, bpp, get_index(row, src->stx + x, bpp));
}

}  // namespace codec
