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
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "algorithms/edges/borbor_columns.h"
#include "algorithms/edges/borbor_internal.h"
#include "algorithms/edges/derivatives.h"
#include "algorithms/edges/engine.h"
#include "algorithms/filters/channel_copy.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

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

// Rows per task of the pixel rules and copies below.
constexpr int ROWS = 32;

// The channel (or, with `grey`, the luminance) of the area into `plane` and
// its copy `copy`, row by row over the cores: each row is copied while it is
// still in the cache.
void planes_in(const imgdes* src, int color, bool grey, unsigned char* plane, unsigned char* copy) {
    const unsigned x = img_area_w(src), y = img_area_h(src);
    const unsigned b = (unsigned)img_bpp(src) / 8;
    par::for_range(0, (int)y, ROWS, [&](int r0, int r1) {
        for (unsigned r = (unsigned)r0; r < (unsigned)r1; ++r) {
            const unsigned char* row = img_row(src, src->sty + r) + (size_t)src->stx * b;
            unsigned char* out = plane + (size_t)r * x;
            if (grey) {
                for (unsigned c = 0; c < x; ++c) out[c] = luminance(row + (size_t)c * 3);
            } else if (b == 1) {
                std::memcpy(out, row, x);
            } else {
                channel_in(row, color, out, x);
            }
            std::memcpy(copy + (size_t)r * x, out, x);
        }
    });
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
    float* ax = accux.get();
    float* ay = accuy.get();
    auto row_sums = [&](const int* rows, int count, int c0, int c1, borbor_rows::MeanState* state,
                        float* const* out) {
        EdgeRow r[8];
        float *tn[8], *td[8];
        for (int k = 0; k < count; ++k) {
            r[k] = EdgeRow{c.I + (size_t)rows[k] * row, c.G + (size_t)rows[k] * row, nullptr};
            tn[k] = out[2 * k];
            td[k] = out[2 * k + 1];
        }
        borbor_rows::flou_n1_d1_rows(r, count, w, largeur, dx, c0, c1, state, tn, td);
    };
    auto strip = [&](const borbor_internal::WalkStep* st, int count, const float* sums, size_t stride, int c0,
                     int c1) {
        for (int k = 0; k < count; ++k) {
            const borbor_internal::WalkStep& s = st[k];
            if (borbor_internal::slide_at(st, k, count)) {
                const float* leaving[2] = {sums + (size_t)(2 * s.sums) * stride, sums + (size_t)(2 * s.sums + 1) * stride};
                const float* entering[2] = {sums + (size_t)(2 * st[k + 1].sums) * stride,
                                            sums + (size_t)(2 * st[k + 1].sums + 1) * stride};
                const size_t o = (size_t)st[k + 2].row * row + c0;
                borbor_columns::mean_slide(ax + c0, ay + c0, leaving, entering, c.I + o, E + o, c1 - c0);
                k += 2;
            } else if (s.kind == borbor_internal::WALK_ADD || s.kind == borbor_internal::WALK_REMOVE) {
                const bool subtract = s.kind == borbor_internal::WALK_REMOVE;
                const float* w1 = sums + (size_t)(2 * s.sums) * stride;
                borbor_columns::accumulate(ax + c0, w1, 0, c1 - c0, subtract);
                borbor_columns::accumulate(ay + c0, w1 + stride, 0, c1 - c0, subtract);
            } else if (s.kind == borbor_internal::WALK_OUT) {
                const size_t o = (size_t)s.row * row;
                borbor_columns::mean_out(ax, ay, c.I + o, E + o, c0, c1);
            } else {
                for (int i = c0; i < c1; ++i) ax[i] = ay[i] = 0.0f;
            }
        }
    };
    const unsigned char* planes[2] = {c.I, c.G};
    auto fetch = [&](const int* rows, int count, int f0, int f1) {
        borbor_rows::fetch_rows(planes, 2, rows, count, row, f0, f1);
    };
    return borbor_internal::parallel_walk<borbor_rows::MeanState>(largeur, dx, c.dy, 2, row_sums, strip, fetch);
}

// The result depends on the pair (I, E) alone, so each pair met is evaluated
// once per channel: first the pairs present are marked, then the marked
// entries of `memo` (65536 of them) are evaluated, then looked up; each step
// shared out over the cores.
void contrast(const ChannelPlanes& c, const BorborParams& p, uint8_t* seen, unsigned char* memo) {
    const int dx = c.dx, dy = c.dy;
    std::memset(seen, 0, 65536);
    par::for_range(0, dy, ROWS, [&](int r0, int r1) {
        // Marks are written only where missing: the lines of `seen` then
        // stay shared between the cores instead of moving to each writer.
        for (size_t j = (size_t)r0 * dx; j < (size_t)r1 * dx; ++j) {
            std::atomic_ref<uint8_t> mark(seen[(unsigned)c.I[j] << 8 | c.E[j]]);
            if (!mark.load(std::memory_order_relaxed)) mark.store(1, std::memory_order_relaxed);
        }
    });
    par::for_range(0, 65536, 1024, [&](int k0, int k1) {
        for (int key = k0; key < k1; ++key)
            if (seen[key]) memo[key] = borbor_internal::contrast_value(key >> 8, key & 255, p);
    });
    par::for_range(0, dy, ROWS, [&](int r0, int r1) {
        for (size_t j = (size_t)r0 * dx; j < (size_t)r1 * dx; ++j) c.out[j] = memo[(unsigned)c.I[j] << 8 | c.E[j]];
    });
}

// Three levels (0 below E, 127 on it, 255 above) into `levels`, then each
// pixel from its own, its right and its lower neighbour's three-level values
// (the values a forward scan in place reads, since it reads each neighbour
// before rewriting it).
void contour_lines(const ChannelPlanes& c, unsigned char* levels) {
    const int dx = c.dx, dy = c.dy;
    par::for_range(0, dy, ROWS, [&](int r0, int r1) {
        for (size_t j = (size_t)r0 * dx; j < (size_t)r1 * dx; ++j)
            levels[j] = c.I[j] < c.E[j] ? 0 : (c.I[j] == c.E[j] ? 127 : 255);
    });
    auto crosses = [](int a, int b) { return (a == 0 && b == 255) || (a == 255 && b == 0); };
    par::for_range(0, dy - 1, ROWS, [&](int r0, int r1) {
        for (int j = r0; j < r1; ++j) {
            const unsigned char* t = levels + (size_t)j * dx;
            const unsigned char* below = t + dx;
            unsigned char* o = c.out + (size_t)j * dx;
            for (int i = 0; i + 1 < dx; ++i) {
                const int p = t[i];
                o[i] = (p == 127 || crosses(p, t[i + 1]) || crosses(p, below[i])) ? 255 : 0;
            }
            o[dx - 1] = 0;
        }
    });
    std::memset(c.out + (size_t)(dy - 1) * dx, 0, (size_t)dx);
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
    kv_ptr<unsigned char> buf_origine;
    if (etape == OP_STAGES || etape == OP_THRESHOLD) {
        buf_origine = kv_alloc<unsigned char>(n);
        if (!buf_origine) return BAD_MEM;
    }
    kv_ptr<unsigned char> buf_derivee = kv_alloc<unsigned char>(n);
    if (!buf_derivee) return BAD_MEM;
    kv_ptr<unsigned char> buf_transit = kv_alloc<unsigned char>(n);
    if (!buf_transit) return BAD_MEM;
    kv_ptr<uint8_t> memo;
    if (etape == OP_CONTRAST) {
        memo = kv_alloc<uint8_t>(2 * 65536);
        if (!memo) return BAD_MEM;
    }
    EdgeWeights w;
    borbor_rows::edge_weights(&w, p.expo, p.delta_puissance);

    const bool grey_contour = etape == OP_CONTOUR && nboctet == 3;
    for (int color = 0; color < nboctet; ++color) {
        // The side means write each row while other tiles still read it, so
        // they read I from a plane of its own and write every pixel of
        // `image`, which needs no I then; the other operations go pixel by
        // pixel and may overwrite I in place.
        unsigned char* I = buf_origine ? buf_origine.get() : image.get();
        planes_in(srcimg, color, grey_contour, I, buf_derivee.get());
        if (!derivative(p.derive, buf_derivee.get(), dx, dy)) return BAD_MEM;

        ChannelPlanes c{I, buf_derivee.get(), buf_transit.get(), image.get(), dx, dy};
        int r = borbor_internal::whole_local_mean_applies(w, largeur, dx, dy)
                    ? borbor_internal::whole_local_mean(c, largeur, buf_transit.get())
                    : local_mean(c, largeur, w, buf_transit.get());
        if (r) return r;
        switch (etape) {
            case OP_CONTRAST: contrast(c, p, memo.get(), memo.get() + 65536); break;
            // G has served the local mean: its plane takes the three levels.
            case OP_CONTOUR: contour_lines(c, buf_derivee.get()); break;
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
