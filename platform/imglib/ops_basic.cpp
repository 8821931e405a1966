// Negative, flip and mirror of the image area.
#include <algorithm>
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

// Reads row y of the area into a packed copy: one byte per sample for 8 and
// 24 bits, one byte per pixel for 1 bit.
void read_row(const imgdes* s, unsigned y, unsigned w, unsigned char* o) {
    int bpp = img_bpp(s);
    const unsigned char* r = img_row(s, s->sty + y);
    if (bpp == 1)
        for (unsigned x = 0; x < w; ++x) o[x] = (unsigned char)get_bit(r, s->stx + x);
    else
        std::memcpy(o, r + (size_t)s->stx * (bpp / 8), (size_t)w * (bpp / 8));
}

void write_row(imgdes* d, unsigned y, const unsigned char* vals, unsigned w) {
    int bpp = img_bpp(d);
    unsigned char* r = img_row(d, d->sty + y);
    if (bpp == 1)
        for (unsigned x = 0; x < w; ++x) set_bit(r, d->stx + x, vals[x]);
    else
        std::memcpy(r + (size_t)d->stx * (bpp / 8), vals, (size_t)w * (bpp / 8));
}

unsigned row_len(const imgdes* s, unsigned w) { return img_bpp(s) == 24 ? 3 * w : w; }

// Source rows are read before any destination row that could hold them is
// written: row by row when the two areas are one (or lie in different
// buffers), through a copy of the whole area when one buffer holds two
// different areas that may overlap.
bool needs_area_copy(const imgdes* s, const imgdes* d) {
    return s->ibuff == d->ibuff && (s->stx != d->stx || s->sty != d->sty);
}

std::vector<unsigned char> read_area(const imgdes* s, unsigned w, unsigned h) {
    unsigned n = row_len(s, w);
    std::vector<unsigned char> v((size_t)n * h);
    for (unsigned y = 0; y < h; ++y) read_row(s, y, w, v.data() + (size_t)y * n);
    return v;
}

// Applies fn to each row of the area, row y of the source giving row y of the
// destination.
template <class Fn>
void map_rows(imgdes* src, imgdes* des, unsigned w, unsigned h, Fn fn) {
    unsigned n = row_len(src, w);
    if (needs_area_copy(src, des)) {
        std::vector<unsigned char> v = read_area(src, w, h);
        for (unsigned y = 0; y < h; ++y) {
            fn(v.data() + (size_t)y * n);
            write_row(des, y, v.data() + (size_t)y * n, w);
        }
        return;
    }
    std::vector<unsigned char> row(n);
    for (unsigned y = 0; y < h; ++y) {
        read_row(src, y, w, row.data());
        fn(row.data());
        write_row(des, y, row.data(), w);
    }
}

}  // namespace

int negative(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    unsigned n = row_len(srcimg, w);
    if (img_bpp(srcimg) == 1) {
        map_rows(srcimg, desimg, w, h, [n](unsigned char* r) {
            for (unsigned i = 0; i < n; ++i) r[i] ^= 1;
        });
    } else if (needs_area_copy(srcimg, desimg)) {
        map_rows(srcimg, desimg, w, h, [n](unsigned char* r) {
            for (unsigned i = 0; i < n; ++i) r[i] = (unsigned char)(255 - r[i]);
        });
    } else {
        // Each byte depends on itself alone: straight from row to row.
        size_t off_s = (size_t)srcimg->stx * (img_bpp(srcimg) / 8), off_d = (size_t)desimg->stx * (img_bpp(desimg) / 8);
        for (unsigned y = 0; y < h; ++y) {
            const unsigned char* a = img_row(srcimg, srcimg->sty + y) + off_s;
            unsigned char* d = img_row(desimg, desimg->sty + y) + off_d;
            for (unsigned i = 0; i < n; ++i) d[i] = (unsigned char)~a[i];
        }
    }
    return NO_ERROR_CODE;
}

int flipimage(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    unsigned n = row_len(srcimg, w);
    if (needs_area_copy(srcimg, desimg)) {
        std::vector<unsigned char> v = read_area(srcimg, w, h);
        for (unsigned y = 0; y < h; ++y) write_row(desimg, y, v.data() + (size_t)(h - 1 - y) * n, w);
        return NO_ERROR_CODE;
    }
    // Rows y and h-1-y are read together before either is written.
    std::vector<unsigned char> a(n), b(n);
    for (unsigned y = 0; y < (h + 1) / 2; ++y) {
        unsigned z = h - 1 - y;
        read_row(srcimg, y, w, a.data());
        read_row(srcimg, z, w, b.data());
        write_row(desimg, z, a.data(), w);
        write_row(desimg, y, b.data(), w);
    }
    return NO_ERROR_CODE;
}

int mirrorimage(imgdes* srcimg, imgdes* desimg) {
    unsigned w, h;
    int rc = prepare(srcimg, desimg, &w, &h);
    if (rc) return rc;
    unsigned b = img_bpp(srcimg) == 24 ? 3 : 1;
    std::vector<unsigned char> tmp((size_t)w * b);
    map_rows(srcimg, desimg, w, h, [&](unsigned char* r) {
        if (b == 1) {
            std::reverse(r, r + w);
            return;
        }
        for (unsigned x = 0; x < w; ++x) {
            const unsigned char* p = r + (size_t)(w - 1 - x) * 3;
            unsigned char* q = &tmp[(size_t)x * 3];
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
        std::memcpy(r, tmp.data(), tmp.size());
    });
    return NO_ERROR_CODE;
}
