// BIF files: raw 8-bit pixels, no header, rows top to bottom, each row as
// many bytes as the image is wide.
//
// The file carries no size, so loadbif fits it to the existing image: byte
// k of the file goes to pixel (k mod w, k div w) of the image area, w being
// the area's width. It stops where the area or the file ends: a shorter file
// leaves the rest of the area as it was, the bytes of a longer one beyond the
// area are ignored. The bytes are read into a work block first, so a read
// failure leaves the image untouched.
#include <cstring>

#include "platform/imglib/codecs2.h"

int loadbif(const char* fname, imgdes* image) {
    if (!kvc2::area_ok(image)) return BAD_IBUF;
    if (image->bmh->biBitCount != 8) return BAD_BPP;
    unsigned w = img_area_w(image), h = img_area_h(image);
    size_t want = (size_t)w * h;
    auto block = kv_alloc<unsigned char>(want);
    if (!block) return BAD_MEM;
    FILE* f = std::fopen(fname, "rb");
    if (!f) return BAD_OPN;
    size_t got = std::fread(block.get(), 1, want, f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return BAD_OPN;
    for (unsigned y = 0; y < h && (size_t)y * w < got; ++y) {
        size_t n = got - (size_t)y * w < w ? got - (size_t)y * w : w;
        std::memcpy(img_row(image, image->sty + y) + image->stx, block.get() + (size_t)y * w, n);
    }
    return NO_ERROR_CODE;
}

int savebif(const char* fname, imgdes* image) {
    if (!kvc2::area_ok(image)) return BAD_IBUF;
    if (image->bmh->biBitCount != 8) return BAD_BPP;
    kvc2::Writer out;
    int rc = out.open(fname);
    if (rc) return rc;
    unsigned w = img_area_w(image), h = img_area_h(image);
    for (unsigned y = 0; y < h; ++y) out.put(img_row(image, image->sty + y) + image->stx, w);
    return out.close();
}
