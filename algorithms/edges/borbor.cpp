// The edge-driven engine: its frame over the channels of the area, the
// edge-weighted local mean E, the contrast and contour operations, and the
// four entry points. Contract in engine.h; row sums and the window walk in
// borbor_rows.h; side means, stages and threshold in borbor_sides.cpp.
//
// Precision: the column accumulators of the vertical window are single
// precision, each step the double sum rounded; every stored intermediate of
// the pixel rules is single precision, evaluated in double. Conversions to
// an integer truncate toward zero after the value has been limited, and
// NaN never reaches a conversion.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "algorithms/edges/borbor_internal.h"
#include "algorithms/edges/derivatives.h"
#include "algorithms/edges/engine.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"

BorborParams borbor_params = {9, 0, 1.0f, 2.0f, 0, 0.5f, 2};

namespace borbor_internal {

// f(C) of the contrast functions, in double.
double contrast_function(int op, float c0, float beta, int k) {
    const double C = c0, b = beta, kk = k;
    switch (op) {
        case 0: return std::pow(C, b);
        case 1: return (b * C * C + 1.0) * C * C / (1.0 + b);
        case 2: return 1.0 - std::exp(-(kk * C));
        case 3: return std::log(kk * C + 1.0);
        case 4: return std::tanh(kk * C);
        default: return C;
    }
}

unsigned char contrast_value(int I, int E, const BorborParams& p) {
    const float deno = (float)(I + E);
    const float c0 = ((double)deno > 1e-6) ? (float)((double)std::abs(I - E) / (double)deno) : 0.0f;
    const float c1 = (float)contrast_function(p.op_contraste, c0, p.beta_contraste, p.k_contraste);
    float y;
    if (I > E) {
        if (1.0 - (double)c1 < 0.001) return (unsigned char)I;
        y = (float)((1.0 + (double)c1) / (1.0 - (double)c1));
    } else {
        y = (float)((1.0 - (double)c1) / (1.0 + (double)c1));
    }
    float v = (float)((double)E * (double)y);
    if (!(v >= 0.0f)) v = 0.0f;  // negative or NaN
    if (v > 255.0f) v = 255.0f;
    return (unsigned char)(int)v;
}

}  // namespace borbor_internal

namespace {

using borbor_internal::ChannelPlanes;
using borbor_rows::EdgeRow;
using borbor_rows::EdgeWeights;

enum { OP_CONTRAST = 1, OP_STAGES = 2, OP_CONTOUR = 3, OP_THRESHOLD = 4 };

// Luminance of a 24-bit pixel rounded to the nearest level: blue, green, red
// summed in that order in double, truncated, limited to 0..255.
inline unsigned char luminance(const unsigned char* px) {
    const double v = ((double)px[0] * 0.114 + 0.5) + (double)px[1] * 0.587 + (double)px[2] * 0.299;
    const int t = (int)v;
    return (unsigned char)(t < 0 ? 0 : (t > 255 ? 255 : t));
}

void luminance_in(const imgdes* src, unsigned char* plane) {
    const unsigned x = img_area_w(src), y = img_area_h(src);
    for (unsigned r = 0; r < y; ++r) {
        const unsigned char* row = img_row(src, src->sty + r) + (size_t)src->stx * 3;
        unsigned char* out = plane + (size_t)r * x;
        for (unsigned c = 0; c < x; ++c) out[c] = luminance(row + (size_t)c * 3);
    }
}

// Local mean E of one channel. The row sums of a row are computed again when
// it leaves the window, as when it entered, so they are the same floats.
int local_mean(const ChannelPlanes& c, int largeur, const EdgeWeights& w, unsigned char* E) {
    const int dx = c.dx;
    const size_t row = (size_t)dx;
    kv_ptr<float> accux = kv_alloc<float>(row);
    if (!accux) return BAD_MEM;
    kv_ptr<float> accuy = kv_alloc<float>(row);
    if (!accuy) return BAD_MEM;
    // window1 and window2 of the leaving and of the entering row.
    kv_ptr<float> windows = kv_alloc<float>(4 * row);
    if (!windows) return BAD_MEM;
    float* ax = accux.get();
    float* ay = accuy.get();
    float* window1[2] = {windows.get(), windows.get() + row};
    float* window2[2] = {windows.get() + 2 * row, windows.get() + 3 * row};
    auto row_of = [&](int k) { return EdgeRow{c.I + (size_t)k * row, c.G + (size_t)k * row, nullptr}; };
    auto accumulate = [&](int s, double sign) {
        const float* w1 = window1[s];
        const float* w2 = window2[s];
        for (int i = 0; i < dx; ++i) {
            ax[i] = (float)((double)ax[i] + sign * (double)w1[i]);
            ay[i] = (float)((double)ay[i] + sign * (double)w2[i]);
        }
    };
    auto add = [&](int k) {
        borbor_rows::flou_n1_d1(row_of(k), w, largeur, window1[0], window2[0], dx);
        accumulate(0, 1.0);
    };
    auto remove = [&](int k) {
        borbor_rows::flou_n1_d1(row_of(k), w, largeur, window1[0], window2[0], dx);
        accumulate(0, -1.0);
    };
    auto replace = [&](int leaving, int entering) {
        const EdgeRow rows[2] = {row_of(leaving), row_of(entering)};
        borbor_rows::flou_n1_d1_two(rows, w, largeur, window1, window2, dx);
        accumulate(0, -1.0);
        accumulate(1, 1.0);
    };
    auto out = [&](int r) {
        const unsigned char* I = c.I + (size_t)r * dx;
        unsigned char* e = E + (size_t)r * dx;
        for (int i = 0; i < dx; ++i) {
            if ((double)ay[i] >= 1e-6) {
                float x = (float)((double)ax[i] / (double)ay[i]);
                if (!(x >= 0.0f)) x = 0.0f;  // negative or NaN
                if (x > 255.0f) x = 255.0f;
                e[i] = (unsigned char)(int)x;
            } else {
                e[i] = I[i];  // no edge weight in the window
            }
        }
    };
    auto empty = [&] {
        std::memset(ax, 0, sizeof(float) * row);
        std::memset(ay, 0, sizeof(float) * row);
    };
    borbor_rows::slide_window(largeur, c.dy, add, remove, replace, out, empty);
    return NO_ERROR_CODE;
}

// The result depends on the pair (I, E) alone, so each pair is evaluated once
// per run; `memo` holds 65536 entries, 0xFFFF for a pair not met yet.
void contrast(const ChannelPlanes& c, const BorborParams& p, uint16_t* memo) {
    const size_t n = (size_t)c.dx * c.dy;
    for (size_t j = 0; j < n; ++j) {
        const unsigned key = (unsigned)c.I[j] << 8 | c.E[j];
        if (memo[key] == 0xFFFF) memo[key] = borbor_internal::contrast_value(c.I[j], c.E[j], p);
        c.out[j] = (unsigned char)memo[key];
    }
}

// Three levels (0 below E, 127 on it, 255 above), then a forward scan that
// reads each pixel's right and lower neighbours before they are rewritten.
void contour_lines(const ChannelPlanes& c) {
    const int dx = c.dx, dy = c.dy;
    const size_t n = (size_t)dx * dy;
    unsigned char* o = c.out;
    for (size_t j = 0; j < n; ++j) o[j] = c.I[j] < c.E[j] ? 0 : (c.I[j] == c.E[j] ? 127 : 255);
    auto crosses = [](int a, int b) { return (a == 0 && b == 255) || (a == 255 && b == 0); };
    for (int j = 0; j + 1 < dy; ++j) {
        unsigned char* row = o + (size_t)j * dx;
        const unsigned char* below = row + dx;
        for (int i = 0; i + 1 < dx; ++i) {
            const int p = row[i];
            row[i] = (p == 127 || crosses(p, row[i + 1]) || crosses(p, below[i])) ? 255 : 0;
        }
        row[dx - 1] = 0;
    }
    std::memset(o + (size_t)(dy - 1) * dx, 0, (size_t)dx);
}

// Even widths run as the next smaller odd width.
inline int odd_width(int w) { return (w > 0 && w % 2 == 0) ? w - 1 : w; }

unsigned char* derivative(int derive, unsigned char* plane, int dx, int dy) {
    switch (derive) {
        case 0: return sobel(plane, dx, dy);
        case 1: return rosenfeld(plane, dx, dy);
        default: return robert(plane, dx, dy);
    }
}

}  // namespace

int borbor(imgdes* srcimg, imgdes* desimg, int etape) {
    const int rc = filters::check_images(srcimg, desimg);
    if (rc) return rc;
    const BorborParams p = borbor_params;
    const int largeur = odd_width(p.largeur);
    if (etape < OP_CONTRAST || etape > OP_THRESHOLD || p.derive < 0 || p.derive > 2) return BAD_DATA;
    const int nboctet = img_bpp(srcimg) / 8;
    const unsigned ux = img_area_w(srcimg), uy = img_area_h(srcimg);
    if (largeur < 3 || (long)ux < (long)largeur || (long)uy < (long)largeur) return BAD_DATA;
    const int dx = (int)ux, dy = (int)uy;
    size_t n = 0;
    if (!kv_mul_ok(ux, uy, &n)) return BAD_MEM;

    kv_ptr<unsigned char> image = kv_alloc<unsigned char>(n);
    if (!image) return BAD_MEM;
    kv_ptr<unsigned char> buf_origine = kv_alloc<unsigned char>(n);
    if (!buf_origine) return BAD_MEM;
    kv_ptr<unsigned char> buf_derivee = kv_alloc<unsigned char>(n);
    if (!buf_derivee) return BAD_MEM;
    kv_ptr<unsigned char> buf_transit = kv_alloc<unsigned char>(n);
    if (!buf_transit) return BAD_MEM;
    kv_ptr<uint16_t> memo;
    if (etape == OP_CONTRAST) {
        memo = kv_alloc<uint16_t>(65536);
        if (!memo) return BAD_MEM;
        std::memset(memo.get(), 0xFF, sizeof(uint16_t) * 65536);
    }
    EdgeWeights w;
    borbor_rows::edge_weights(&w, p.expo, p.delta_puissance);

    const bool grey_contour = etape == OP_CONTOUR && nboctet == 3;
    for (int color = 0; color < nboctet; ++color) {
        if (grey_contour) {
            luminance_in(srcimg, image.get());
        } else {
            filters::plane_in(srcimg, color, image.get());
        }
        std::memcpy(buf_origine.get(), image.get(), n);
        if (!derivative(p.derive, buf_origine.get(), dx, dy)) return BAD_MEM;
        std::memcpy(buf_derivee.get(), buf_origine.get(), n);
        std::memcpy(buf_origine.get(), image.get(), n);

        ChannelPlanes c{buf_origine.get(), buf_derivee.get(), buf_transit.get(), image.get(), dx, dy};
        int r = local_mean(c, largeur, w, buf_transit.get());
        if (r) return r;
        switch (etape) {
            case OP_CONTRAST: contrast(c, p, memo.get()); break;
            case OP_CONTOUR: contour_lines(c); break;
            default:
                r = borbor_internal::side_means(c, largeur, w, etape);
                if (r) return r;
                break;
        }
        if (grey_contour) {
            for (int k = 0; k < 3; ++k) filters::plane_out(image.get(), desimg, k);
            break;
        }
        filters::plane_out(image.get(), desimg, color);
    }
    return NO_ERROR_CODE;
}

namespace {

void load_common(int derivation, int width, float expo, float delta) {
    borbor_params.derive = derivation;
    borbor_params.largeur = odd_width(width);
    borbor_params.expo = expo;
    borbor_params.delta_puissance = delta;
}

}  // namespace

int dalmoret(imgdes* srcimg, imgdes* desimg, int derivation, int width) {
    load_common(derivation, width, 1.0f, 2.0f);
    return borbor(srcimg, desimg, OP_THRESHOLD);
}

int contour(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant) {
    load_common(derivation, width, exposant, 2.0f);
    return borbor(srcimg, desimg, OP_CONTOUR);
}

int zorlanet(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant, int contraste,
             float beta, int k) {
    load_common(derivation, width, exposant, 2.0f);
    borbor_params.op_contraste = contraste;
    borbor_params.beta_contraste = beta;
    borbor_params.k_contraste = (k > INT_MAX - 2) ? INT_MAX : k + 2;  // the radio index 0 or 1 gives k = 2 or 3
    return borbor(srcimg, desimg, OP_CONTRAST);
}

int impressionism(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant, float delta) {
    load_common(derivation, width, exposant, delta);
    return borbor(srcimg, desimg, OP_STAGES);
}
