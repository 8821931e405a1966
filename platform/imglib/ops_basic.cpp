// Negative, flip and mirror of the image area.
#include <cstring>
#include <vector>

#include "platform/imglib/imgops.h"

namespace {

bool depth_ok(const imgdes* d) {
    int b = img_bpp(d);
    return b == 1 || b == 8 || b == 24;
}

// Checks shared by the three: same depth, valid areas; the area operated on
// is the smaller of the two.
int prepare(imgdes* src, imgdes* des, unsigned* w, unsigned* h) {
    if (!src->bmh || !des->bmh || !src->ibuff || !des->ibuff) return BAD_IBUF;
    if (!depth_ok(src) || img_bpp(src) != img_bpp(des)) return BAD_BPP;
    if (src->stx > src->endx || src->sty > src->endy || (long)src->endx >= img_width(src) ||
        (long)src->endy >= img_height(src))
        return BAD_RANGE;
    if (des->stx > des->endx || des->sty > des->endy || (long)des->endx >= img_width(des) ||
        (long)des->endy >= img_height(des))
        return BAD_RANGE;
    *w = img_area_w(src) < img_area_w(des) ? img_area_w(src) : img_area_w(des);
    *h = img_area_h(src) < img_area_h(des) ? img_area_h(src) : img_area_h(des);
    return 0;
}

inline int get_bit(const unsigned char* row, unsigned x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void set_bit(unsigned char* row, unsigned x, int v) {
    unsigned char m = (unsigned char)(0x80 >> (x & 7));
    row[x >> 3] = v ? (unsigned char)(row[x >> 3] | m) : (unsigned char)(row[x >> 3] & ~m);
}

// Reads the area into a packed row-major copy (one byte per sample for 8/24,
// one byte per pixel for 1-bit), so that source and destination may share
// a buffer.
std::vector<unsigned char> read_area(const imgdes* s, unsigned w, unsigned h, unsigned* rowlen) {
    int bpp = img_bpp(s);
    unsigned n = bpp == 24 ? 3 * w : w;
    *rowlen = n;
    std::vector<unsigned char> v((size_t)n * h);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* r = img_row(s, s->sty + y);
        unsigned char* o = v.data() + (size_t)y * n;
        if (bpp == 1)
            for (unsigned x = 0; x < w; ++x) o[x] = (unsigned char)get_bit(r, s->stx + x);
        else
            std::memcpy(o, r + (size_t)s->stx * (bpp / 8), n);
    }
    return v;
}

void write_row(imgdes* d, unsigned y, const unsigned char* vals, unsigned w) {
    int bpp = img_bpp(d);
    unsigned char* r = img_row(d, d->sty + y);
    if (bpp == 1)
        for (unsigned x = 0; x < w; ++x) set_bit(r, d->stx + x, vals[x]);
    else
        std::memcpy(r + (size_t)d->stx * (bpp / 8), vals, (size_t)w * (bpp / 8));
}

}  // namespace

int negative(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h, n;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    std::vector<unsigned char> v = read_area(srcimg, w, h, &n);
    bool bits = img_bpp(srcimg) == 1;
    for (unsigned char& c : v) c = bits ? (unsigned char)(c ^ 1) : (unsigned char)(255 - c);
    for (unsigned y = 0; y < h; ++y) write_row(desimg, y, v.data() + (size_t)y * n, w);
    return NO_ERROR_CODE;
}

int flipimage(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h, n;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    std::vector<unsigned char> v = read_area(srcimg, w, h, &n);
    for (unsigned y = 0; y < h; ++y) write_row(desimg, y, v.data() + (size_t)(h - 1 - y) * n, w);
    return NO_ERROR_CODE;
}

int mirrorimage(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h, n;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    std::vector<unsigned char> v = read_area(srcimg, w, h, &n);
    unsigned b = img_bpp(srcimg) == 24 ? 3 : 1;
    std::vector<unsigned char> row(n);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* s = v.data() + (size_t)y * n;
        for (unsigned x = 0; x < w; ++x) std::memcpy(&row[(size_t)x * b], s + (size_t)(w - 1 - x) * b, b);
        write_row(desimg, y, row.data(), w);
    }
    return NO_ERROR_CODE;
}
