// Derivative operators (Sobel, Rosenfeld, Roberts, vertical gradient) and the
// channel frame that runs them over an image area. Contract, border rules
// and size limits in derivatives.h.
//
// The row forms below give, position by position, the values of the
// neighbourhood definitions (the oracle in the tests computes those
// directly): Sobel splits into a column sum along the rows and a difference
// of lines, both weighted 1, 2, 1 inside and 1, 1 on a border; Rosenfeld's
// block means come from sums of column pairs.
#include "algorithms/edges/derivatives.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "algorithms/filters/plane.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"

namespace {

bool fits(int dx, int dy, int minSide) { return dx >= minSide && dy >= minSide; }

// floor(sqrt(s)) for s < 65536, from the double square root: above that the
// magnitude saturates at 255 anyway, so the table answers every case with
// the value the straightforward truncation of sqrt gives.
struct SqrtTable {
    unsigned char v[65536];
    SqrtTable() {
        for (int s = 0; s < 65536; ++s) {
            int r = (int)std::sqrt((double)s);
            v[s] = (unsigned char)(r > 255 ? 255 : r);
        }
    }
};

const SqrtTable kSqrt;

inline unsigned char sobel_magnitude(int V, int H) {
    // V*V + H*H is at most 2 * 1020^2: no overflow in 32 bits.
    unsigned s = (unsigned)(V * V) + (unsigned)(H * H);
    return s >= 65536u ? (unsigned char)255 : kSqrt.v[s];
}

// The two working copies of sobel and rosenfeld: the untouched input and the
// output, both zero-filled when obtained.
struct WorkCopies {
    kv_ptr<unsigned char> origine, traitee;
    bool get(const unsigned char* image, size_t n) {
        origine = kv_alloc<unsigned char>(n);
        traitee = kv_alloc<unsigned char>(n);
        if (!origine || !traitee) return false;
        std::memcpy(origine.get(), image, n);
        return true;
    }
};

// Sobel row j of `in` into `out`; cs and diff hold dx ints.
void sobel_row(const unsigned char* in, int dx, int dy, int j, unsigned char* out, int* cs, int* diff) {
    const unsigned char* mid = in + (size_t)j * dx;
    const unsigned char* up = j > 0 ? mid - dx : nullptr;
    const unsigned char* dn = j < dy - 1 ? mid + dx : nullptr;
    // Column sums over rows j - 1 .. j + 1 (H), and upper line minus lower
    // line (V), the missing line replaced by row j itself.
    if (up && dn) {
        for (int c = 0; c < dx; ++c) {
            cs[c] = (int)up[c] + 2 * (int)mid[c] + (int)dn[c];
            diff[c] = (int)up[c] - (int)dn[c];
        }
    } else if (dn) {
        for (int c = 0; c < dx; ++c) {
            cs[c] = (int)mid[c] + (int)dn[c];
            diff[c] = (int)mid[c] - (int)dn[c];
        }
    } else {
        for (int c = 0; c < dx; ++c) {
            cs[c] = (int)up[c] + (int)mid[c];
            diff[c] = (int)up[c] - (int)mid[c];
        }
    }
    out[0] = sobel_magnitude(diff[0] + diff[1], cs[0] - cs[1]);
    for (int i = 1; i < dx - 1; ++i)
        out[i] = sobel_magnitude(diff[i - 1] + 2 * diff[i] + diff[i + 1], cs[i - 1] - cs[i + 1]);
    out[dx - 1] = sobel_magnitude(diff[dx - 2] + diff[dx - 1], cs[dx - 2] - cs[dx - 1]);
}

// Copies the row before the last one into the last row.
void repeat_last_row(unsigned char* image, int dx, int dy) {
    std::memcpy(image + (size_t)(dy - 1) * dx, image + (size_t)(dy - 2) * dx, (size_t)dx);
}

// The channel frame of the four method routines. `op` returns false when it
// could not obtain its work memory.
template <typename Op>
int run_channels(imgdes* srcimg, imgdes* desimg, int minSide, Op op) {
    int rc = filters::check_images(srcimg, desimg);
    if (rc) return rc;
    const int x = (int)img_area_w(srcimg), y = (int)img_area_h(srcimg);
    if (!fits(x, y, minSide)) return BAD_DATA;
    kv_ptr<unsigned char> image = kv_alloc<unsigned char>((size_t)x * (size_t)y);
    if (!image) return BAD_MEM;
    const int nboctet = img_bpp(srcimg) / 8;
    for (int color = 0; color < nboctet; ++color) {
        filters::plane_in(srcimg, color, image.get());
        if (!op(image.get(), x, y)) return BAD_MEM;
        filters::plane_out(image.get(), desimg, color);
    }
    return NO_ERROR_CODE;
}

}  // namespace

unsigned char* sobel(unsigned char* image, int dx, int dy) {
    if (!image || !fits(dx, dy, DERIV_MIN_SIDE)) return image;
    const size_t n = (size_t)dx * (size_t)dy;
    WorkCopies w;
    kv_ptr<int> rows = kv_alloc<int>(2 * (size_t)dx);
    if (!w.get(image, n) || !rows) return nullptr;
    int* cs = rows.get();
    int* diff = cs + dx;
    for (int j = 0; j < dy; ++j)
        sobel_row(w.origine.get(), dx, dy, j, w.traitee.get() + (size_t)j * dx, cs, diff);
    std::memcpy(image, w.traitee.get(), n);
    return image;
}

unsigned char* rosenfeld(unsigned char* image, int dx, int dy) {
    if (!image || !fits(dx, dy, ROSENFELD_MIN_SIDE)) return image;
    const size_t n = (size_t)dx * (size_t)dy;
    WorkCopies w;
    // Column sums of rows j, j + 1 (left and right blocks), of the rows of
    // the top block and of the rows of the bottom block.
    kv_ptr<int> rows = kv_alloc<int>(3 * (size_t)dx);
    if (!w.get(image, n) || !rows) return nullptr;
    int* p = rows.get();
    int* q = p + dx;
    int* r = q + dx;
    const unsigned char* in = w.origine.get();
    for (int j = 0; j <= dy - 2; ++j) {
        const unsigned char* r0 = in + (size_t)j * dx;
        const unsigned char* r1 = r0 + dx;
        const bool top = j == 0, bottom = j == dy - 2;
        for (int c = 0; c < dx; ++c) {
            p[c] = (int)r0[c] + (int)r1[c];
            q[c] = top ? (int)r0[c] : (int)r0[c - dx] + (int)r0[c];
            r[c] = bottom ? (int)r1[c] : (int)r1[c] + (int)r1[c + dx];
        }
        const int qdiv = top ? 2 : 4, rdiv = bottom ? 2 : 4;
        unsigned char* out = w.traitee.get() + (size_t)j * dx;
        for (int i = 0; i <= dx - 2; ++i) {
            const int a = i == 0 ? p[0] / 2 : (p[i - 1] + p[i]) / 4;
            const int b = i == dx - 2 ? p[dx - 1] / 2 : (p[i + 1] + p[i + 2]) / 4;
            const int c = (q[i] + q[i + 1]) / qdiv;
            const int d = (r[i] + r[i + 1]) / rdiv;
            const int h = std::abs(a - b), v = std::abs(c - d);
            out[i] = (unsigned char)(h > v ? h : v);
        }
        out[dx - 1] = out[dx - 2];
    }
    repeat_last_row(w.traitee.get(), dx, dy);
    std::memcpy(image, w.traitee.get(), n);
    return image;
}

unsigned char* robert(unsigned char* image, int x, int y) {
    if (!image || !fits(x, y, DERIV_MIN_SIDE)) return image;
    for (int j = 0; j <= y - 2; ++j) {
        unsigned char* r0 = image + (size_t)j * x;
        const unsigned char* r1 = r0 + x;
        // (j, i) is written after (j, i) and (j, i + 1) are read, and row
        // j + 1 is not written yet: every value read is still an input.
        for (int i = 0; i <= x - 2; ++i) {
            const int d1 = std::abs((int)r0[i] - (int)r1[i + 1]);
            const int d2 = std::abs((int)r0[i + 1] - (int)r1[i]);
            r0[i] = (unsigned char)(d1 > d2 ? d1 : d2);
        }
        r0[x - 1] = r0[x - 2];
    }
    repeat_last_row(image, x, y);
    return image;
}

unsigned char* gradient_step(unsigned char* image, int x, int y) {
    if (!image || !fits(x, y, DERIV_MIN_SIDE)) return image;
    for (int j = 0; j <= y - 2; ++j) {
        unsigned char* r0 = image + (size_t)j * x;
        const unsigned char* r1 = r0 + x;
        for (int i = 0; i <= x - 2; ++i) {
            const int v = (int)r0[i] - (int)r1[i] + 127;
            r0[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        r0[x - 1] = r0[x - 2];
    }
    repeat_last_row(image, x, y);
    return image;
}

int sobel_method(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, DERIV_MIN_SIDE,
                        [](unsigned char* p, int x, int y) { return sobel(p, x, y) != nullptr; });
}

int rosenfeld_method(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, ROSENFELD_MIN_SIDE,
                        [](unsigned char* p, int x, int y) { return rosenfeld(p, x, y) != nullptr; });
}

int roberts_method(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, DERIV_MIN_SIDE, [](unsigned char* p, int x, int y) {
        robert(p, x, y);
        return true;
    });
}

int subtraction(imgdes* srcimg, imgdes* desimg) {
    return run_channels(srcimg, desimg, DERIV_MIN_SIDE, [](unsigned char* p, int x, int y) {
        gradient_step(p, x, y);
        return true;
    });
}
