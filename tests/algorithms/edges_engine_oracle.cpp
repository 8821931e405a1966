// The straightforward edge-driven engine; see edges_engine_oracle.h.
#include "tests/algorithms/edges_engine_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "algorithms/edges/derivatives.h"
#include "platform/imglib/errcodes.h"

namespace engine_oracle {

namespace {

// One accumulator of a running window and the number of columns it holds;
// emptied to exactly zero when the last one leaves.
struct Accu {
    float v = 0.0f;
    int count = 0;
};

// The sum is taken in double but rounded back to float at each step, so the result depends on the
// order of adds and removes. At 16777216, for example, adding 1 gives 16777216 again. Reordering
// or batching terms can change output bytes.
void add_to(Accu& a, double term) {
    a.v = (float)((double)a.v + term);
    ++a.count;
}
void remove_from(Accu& a, double term) {
    a.v = (float)((double)a.v - term);
    if (--a.count == 0) a.v = 0.0f;
}

}  // namespace

// Slides one window along the row in four phases: fill, grow, slide, shrink. With W = 5 and dx =
// 9, tab[0] sums columns 0..2, tab[2] sums 0..4, tab[4] sums 2..6 and tab[8] only column 6. The
// row must have at least W columns, since the first two phases read columns 0..W-1 unchecked.
void flou_n1(const uint8_t* I, const uint8_t* G, int W, float expo, float* tab, int dx) {
    const int h = W / 2, limitx_1 = h + 1;
    for (int i = 0; i < dx; ++i) tab[i] = 0.0f;
    Accu a;
    auto term = [&](int c) {
        // The power is rounded to float before the multiplication, whereas flou_d1 keeps its
        // powers in double. The two roundings differ, so the term cannot be shared between them as
        // it stands.
        const float P = (float)std::pow((double)G[c], (double)expo);
        return (double)I[c] * (double)P;
    };
    for (int c = 0; c < limitx_1; ++c) add_to(a, term(c));
    tab[0] = a.v;
    for (int b = h + 1; b <= W - 1; ++b) {
        add_to(a, term(b));
        tab[b - h] = a.v;
    }
    // The leaving column goes out before the new one comes in, and that order fixes the float
    // rounding. The bound dx - 3 means the last two columns do not enter here.
    for (int c = W; c <= dx - 3; ++c) {
        remove_from(a, term(c - W));
        add_to(a, term(c));
        tab[c - h] = a.v;
    }
    // Nothing enters any more. On a row of exactly W columns the first two rounds have b - W
    // negative, so they remove nothing, and tab[h - 1] is overwritten with the sum of the whole
    // row.
    for (int b = dx - 2; b <= dx + h - 1; ++b) {
        if (b - W >= 0) remove_from(a, term(b - W));
        tab[b - h] = a.v;
    }
}

void flou_d1(const uint8_t* G, int W, float expo, float* tab, int dx) {
    const int h = W / 2, limitx_1 = h + 1;
    for (int i = 0; i < dx; ++i) tab[i] = 0.0f;
    // Unlike flou_n1, this sum stays in double for the whole row and is rounded to float only when
    // stored, so it gathers far less rounding residue.
    double accu = 0.0;
    int count = 0;
    auto term = [&](int c) { return std::pow((double)G[c], (double)expo); };
    for (int c = 0; c < limitx_1; ++c) accu += term(c), ++count;
    tab[0] = (float)accu;
    for (int b = h + 1; b <= W - 1; ++b) {
        accu += term(b), ++count;
        tab[b - h] = (float)accu;
    }
    // One column leaves and one enters, so count stays as it is and needs no update here.
    for (int c = W; c <= dx - 3; ++c) {
        accu -= term(c - W);
        accu += term(c);
        tab[c - h] = (float)accu;
    }
    for (int b = dx - 2; b <= dx + h - 1; ++b) {
        if (b - W >= 0) {
            accu -= term(b - W);
            if (--count == 0) accu = 0.0;
        }
        tab[b - h] = (float)accu;
    }
}

namespace {

// flou_n2 and flou_d2: the same walk, the term goes to the side its own
// pixel selects. A side whose window empties is not reset (the window still
// holds the other side's pixels) unless the whole window is empty.
template <class Term>
void sides(const uint8_t* I, const uint8_t* E, int W, float* tab1, float* tab2, int dx, Term term) {
    const int h = W / 2, limitx_1 = h + 1;
    for (int i = 0; i < dx; ++i) tab1[i] = tab2[i] = 0.0f;
    float accu1 = 0.0f, accu2 = 0.0f;
    int count = 0;
    auto add = [&](int c) {
        if (I[c] <= E[c]) {
            accu1 = (float)((double)accu1 + term(c));
        } else {
            accu2 = (float)((double)accu2 + term(c));
        }
        ++count;
    };
    auto remove = [&](int c) {
        if (I[c] <= E[c]) {
            accu1 = (float)((double)accu1 - term(c));
        } else {
            accu2 = (float)((double)accu2 - term(c));
        }
        if (--count == 0) accu1 = accu2 = 0.0f;
    };
    auto store = [&](int p) {
        tab1[p] = accu1;
        tab2[p] = accu2;
    };
    for (int c = 0; c < limitx_1; ++c) add(c);
    store(0);
    for (int b = h + 1; b <= W - 1; ++b) add(b), store(b - h);
    for (int c = W; c <= dx - 3; ++c) remove(c - W), add(c), store(c - h);
    for (int b = dx - 2; b <= dx + h - 1; ++b) {
        if (b - W >= 0) remove(b - W);
        store(b - h);
    }
}

}  // namespace

void flou_n2(const uint8_t* I, const uint8_t* G, const uint8_t* E, int W, float delta, float* tab1,
             float* tab2, int dx) {
    // The weight 1 / (G^delta + 1) falls as the derivative grows: with delta 2, G = 0 weighs 1 and
    // G = 3 weighs 0.1. Flat pixels therefore dominate these sums, the reverse of flou_n1 with a
    // positive exponent.
    sides(I, E, W, tab1, tab2, dx,
          [&](int c) { return (double)I[c] / (std::pow((double)G[c], (double)delta) + 1.0); });
}

void flou_d2(const uint8_t* I, const uint8_t* G, const uint8_t* E, int W, float delta, float* tab1,
             float* tab2, int dx) {
    sides(I, E, W, tab1, tab2, dx,
          [&](int c) { return 1.0 / (std::pow((double)G[c], (double)delta) + 1.0); });
}

// Restates in closed form what the running walks hold, so it must change together with their loop
// limits. With W = 3 and n = 5, output 4 gets first = 3 and last = 2, which is an empty window.
void window_bounds(int W, int n, int p, int* first, int* last) {
    const int h = W / 2;
    *first = std::max(0, p - h);
    // From W + 2 positions on, the last two never enter. With W + 1 only the last one is left out,
    // and with exactly W the filling phase has already taken them all, so from output h - 1 on the
    // window reaches the end.
    if (n >= W + 2) {
        *last = std::min(p + h, n - 3);
    } else if (n == W + 1) {
        *last = std::min(p + h, n - 2);
    } else {
        *last = (p < h - 1) ? p + h : n - 1;
    }
}

using Plane = std::vector<uint8_t>;

namespace {

// The vertical walk over rows with callbacks, written out as the four steps.
template <class Add, class Rem, class Out>
void vertical(int W, int dy, Add add, Rem rem, Out out) {
    const int h = W / 2;
    for (int k = 0; k <= h; ++k) add(k);
    out(0);
    for (int k = h + 1; k <= W - 1; ++k) add(k), out(k - h);
    for (int k = W; k <= dy - 3; ++k) rem(k - W), add(k), out(k - h);
    // When dy equals W, rows h - 1 and h are output a second time. The callbacks write a complete
    // row from the current accumulators, so the later call simply replaces the earlier result.
    for (int k = dy - 2; k <= dy + h - 1; ++k) {
        if (k - W >= 0) rem(k - W);
        out(k - h);
    }
}

// Rows held by the vertical window, to empty the accumulators with it.
struct RowCount {
    int n = 0;
};

}  // namespace

Plane local_mean(const Plane& I, const Plane& G, int dx, int dy, int W, float expo) {
    Plane E((size_t)dx * dy), buf1(dx), buf2(dx);
    std::vector<float> accux(dx), accuy(dx), window1(dx), window2(dx);
    RowCount rows;
    auto load = [&](int k) {
        std::memcpy(buf1.data(), &I[(size_t)k * dx], dx);
        std::memcpy(buf2.data(), &G[(size_t)k * dx], dx);
        flou_n1(buf1.data(), buf2.data(), W, expo, window1.data(), dx);
        flou_d1(buf2.data(), W, expo, window2.data(), dx);
    };
    auto add = [&](int k) {
        load(k);
        for (int i = 0; i < dx; ++i) {
            accux[i] = (float)((double)accux[i] + (double)window1[i]);
            accuy[i] = (float)((double)accuy[i] + (double)window2[i]);
        }
        ++rows.n;
    };
    // load computes the row's sums afresh, which gives the very values that add put in. The
    // accumulators still keep rounding residue from the float steps, hence the reset once no row
    // is held.
    auto rem = [&](int k) {
        load(k);
        for (int i = 0; i < dx; ++i) {
            accux[i] = (float)((double)accux[i] - (double)window1[i]);
            accuy[i] = (float)((double)accuy[i] - (double)window2[i]);
        }
        if (--rows.n == 0) std::fill(accux.begin(), accux.end(), 0.0f), std::fill(accuy.begin(), accuy.end(), 0.0f);
    };
    auto out = [&](int r) {
        // buf1 is preloaded with the source row, so a pixel whose window has no usable weight
        // keeps its own value. A NaN weight also fails the test below and ends the same way.
        std::memcpy(buf1.data(), &I[(size_t)r * dx], dx);
        for (int i = 0; i < dx; ++i) {
            if (accuy[i] >= 1e-6) {
                float x = (float)((double)accux[i] / (double)accuy[i]);
                // Negative, NaN and too large values are replaced before the cast, because
                // converting a float that does not fit the integer type is undefined. The cast
                // then truncates: 26.79 becomes 26.
                if (x < 0 || std::isnan(x)) x = 0;
                if (x > 255) x = 255;
                buf1[i] = (uint8_t)(int)x;
            }
        }
        std::memcpy(&E[(size_t)r * dx], buf1.data(), dx);
    };
    vertical(W, dy, add, rem, out);
    return E;
}

namespace {

Plane contrast(const Plane& I, const Plane& E, const BorborParams& p) {
    Plane res(I.size());
    for (size_t j = 0; j < I.size(); ++j) {
        const int i = I[j], e = E[j];
        const float deno = (float)(i + e);
        float c0 = 0;
        // Both values are zero when this test fails, so C stays 0 instead of becoming 0 / 0.
        if (deno > 1e-6) c0 = (float)((double)std::abs(i - e) / deno);
        const double C = c0, beta = p.beta_contraste, k = p.k_contraste;
        double f;
        if (p.op_contraste == 0) {
            f = std::pow(C, beta);
        } else if (p.op_contraste == 1) {
            // Dividing by 1 + beta keeps the ends fixed: C = 0 gives 0 and C = 1 gives 1.
            f = (beta * C * C + 1) * C * C / (1 + beta);
        } else if (p.op_contraste == 2) {
            f = 1 - std::exp(-k * C);
        } else if (p.op_contraste == 3) {
            f = std::log(k * C + 1);
        } else if (p.op_contraste == 4) {
            f = std::tanh(k * C);
        } else {
            f = C;
        }
        const float c1 = (float)f;
        float y;
        if (i > e) {
            // As f nears 1 the divisor below goes to zero, and beyond 1 it turns negative, which
            // the logarithm can reach. Such bright pixels keep their value.
            if (1 - (double)c1 < 0.001) {
                res[j] = (uint8_t)i;
                continue;
            }
            y = (float)((1 + (double)c1) / (1 - (double)c1));
        } else {
            y = (float)((1 - (double)c1) / (1 + (double)c1));
        }
        float v = (float)((double)e * (double)y);
        // On the dark side f above 1 makes y negative, and the pixel becomes 0. For i = 20, e = 80
        // and log(3C + 1), C is 0.6 and f about 1.03.
        if (v < 0 || std::isnan(v)) v = 0;
        if (v > 255) v = 255;
        res[j] = (uint8_t)(int)v;
    }
    return res;
}

Plane contour(const Plane& I, const Plane& E, int dx, int dy) {
    Plane img(I.size());
    // Three levels record the side of the mean: 0 below, 127 equal, 255 above. The crossing test
    // below relies on these exact values.
    for (size_t j = 0; j < I.size(); ++j) img[j] = I[j] < E[j] ? 0 : (I[j] == E[j] ? 127 : 255);
    // The plane is rewritten in place. This works because each pixel looks only right and down, at
    // neighbours that still hold their three-level value; scanning in another direction would read
    // finished output.
    for (int j = 0; j <= dy - 2; ++j) {
        for (int i = 0; i <= dx - 2; ++i) {
            const int p = img[(size_t)j * dx + i];
            const int right = img[(size_t)j * dx + i + 1];
            const int low = img[(size_t)(j + 1) * dx + i];
            // A pixel equal to its mean is white by itself, but it does not make a neighbour
            // white: only a direct change between 0 and 255 counts as a crossing.
            const bool white = p == 127 || (p == 0 && right == 255) || (p == 255 && right == 0) ||
                               (p == 0 && low == 255) || (p == 255 && low == 0);
            img[(size_t)j * dx + i] = white ? 255 : 0;
        }
        img[(size_t)j * dx + dx - 1] = 0;
    }
    // The last row is cleared after the scan, since row dy - 2 still needs its levels for the
    // downward comparison.
    for (int i = 0; i < dx; ++i) img[(size_t)(dy - 1) * dx + i] = 0;
    return img;
}

// Keeps separate weighted sums for the pixels at or below their local mean and those above it,
// then forms one mean per side. Operation 4 compares the pixel with the midpoint of the two means;
// otherwise the pixel is replaced by the mean of its own side.
Plane second_pass(const Plane& I, const Plane& G, const Plane& E, int dx, int dy, int W, float delta,
                  int etape) {
    Plane fibor((size_t)dx * dy), buf1(dx), buf2(dx), buf(dx);
    std::vector<float> wn1(dx), wn2(dx), wd1(dx), wd2(dx), an1(dx), an2(dx), ad1(dx), ad2(dx);
    RowCount rows;
    auto load = [&](int k) {
        std::memcpy(buf1.data(), &I[(size_t)k * dx], dx);
        std::memcpy(buf2.data(), &G[(size_t)k * dx], dx);
        std::memcpy(buf.data(), &E[(size_t)k * dx], dx);
        flou_n2(buf1.data(), buf2.data(), buf.data(), W, delta, wn1.data(), wn2.data(), dx);
        flou_d2(buf1.data(), buf2.data(), buf.data(), W, delta, wd1.data(), wd2.data(), dx);
    };
    auto step = [&](int k, double sign) {
        load(k);
        for (int i = 0; i < dx; ++i) {
            an1[i] = (float)((double)an1[i] + sign * (double)wn1[i]);
            ad1[i] = (float)((double)ad1[i] + sign * (double)wd1[i]);
            an2[i] = (float)((double)an2[i] + sign * (double)wn2[i]);
            ad2[i] = (float)((double)ad2[i] + sign * (double)wd2[i]);
        }
    };
    auto add = [&](int k) { step(k, 1.0), ++rows.n; };
    auto rem = [&](int k) {
        step(k, -1.0);
        if (--rows.n == 0) {
            for (auto* v : {&an1, &an2, &ad1, &ad2}) std::fill(v->begin(), v->end(), 0.0f);
        }
    };
    auto out = [&](int r) {
        std::memcpy(buf1.data(), &I[(size_t)r * dx], dx);
        std::memcpy(buf.data(), &E[(size_t)r * dx], dx);
        for (int i = 0; i < dx; ++i) {
            const int Ii = buf1[i], Ei = buf[i];
            if (etape == 4) {
                // A side with no usable sum is represented by the pixel itself. The test uses
                // magnitudes because subtraction can leave a small residue of either sign.
                float x_1 = (std::fabs(an1[i]) >= 1e-6 && std::fabs(ad1[i]) >= 1e-6)
                                ? (float)((double)an1[i] / ad1[i])
                                : (float)Ii;
                if (x_1 < 1e-6) x_1 = 0;
                float x_2 = (std::fabs(an2[i]) >= 1e-6 && std::fabs(ad2[i]) >= 1e-6)
                                ? (float)((double)an2[i] / ad2[i])
                                : (float)Ii;
                if (x_2 < 1e-6) x_2 = 0;
                const float x = (float)(((double)x_1 + x_2) * 0.5);
                const double t = std::trunc((double)x);
                // With side means 40 and 200 the midpoint is 120, so a pixel of 200 turns white
                // and one of 40 black. If both means fall back to the pixel, the midpoint equals
                // it and the strict comparison gives black.
                buf1[i] = (t < Ii) ? 255 : 0;
            } else {
                float y;
                // This must be the same split as in sides, ties on the dark side, so that a pixel
                // reads the sums its own column was added to.
                if (Ii > Ei) {
                    y = (ad2[i] >= 1e-6) ? (float)((double)an2[i] / ad2[i]) : (float)Ii;
                } else {
                    y = (std::fabs(ad1[i]) >= 1e-6) ? (float)((double)an1[i] / ad1[i]) : (float)Ii;
                }
                // A negative or NaN quotient falls back to the pixel here, whereas local_mean
                // turns it into 0.
                if (y < 0 || std::isnan(y)) y = (float)Ii;
                if (y > 255) y = 255;
                buf1[i] = (uint8_t)(int)y;
            }
        }
        std::memcpy(&fibor[(size_t)r * dx], buf1.data(), dx);
    };
    vertical(W, dy, add, rem, out);
    return fibor;
}

}  // namespace

int borbor(imgdes* src, imgdes* des, int etape, const BorborParams& p) {
    const int bpp = src->bmh->biBitCount;
    if (!((bpp == 8 && src->imgtype == 1) || bpp == 24)) return BAD_BPP;
    int W = p.largeur;
    // An even width runs one narrower, so 8 becomes 7 and 2 becomes 1, which is refused below.
    // Testing W > 0 first also keeps the smallest int from overflowing in the subtraction.
    if (W > 0 && W % 2 == 0) W -= 1;
    const int dx = (int)(src->endx - src->stx + 1), dy = (int)(src->endy - src->sty + 1);
    // The area must hold a full window both ways, because the walks load the first W rows and
    // columns without checking.
    if (W < 3 || std::min(dx, dy) < W) return BAD_DATA;
    const int nboctet = bpp / 8;
    // Rows are stored bottom up, so row 0 of the image is the last one in the buffer. k selects
    // the byte within the pixel.
    auto at = [&](imgdes* d, int row, int col, int k) {
        return d->ibuff + (size_t)(d->bmh->biHeight - 1 - (long)row) * d->buffwidth + (size_t)col * nboctet + k;
    };
    // Channels are handled one after another, each read completely before it is written, so src
    // and des may be the same image. A BAD_MEM return on a later channel leaves the earlier ones
    // already written.
    for (int color = 0; color < nboctet; ++color) {
        Plane image((size_t)dx * dy);
        for (int r = 0; r < dy; ++r) {
            for (int c = 0; c < dx; ++c) {
                const int row = (int)src->sty + r, col = (int)src->stx + c;
                int v;
                if (etape == 3 && nboctet == 3) {
                    // The bytes lie in the order blue, green, red, and the 0.5 makes the
                    // truncating cast round to nearest: blue 5 alone gives 0.57 + 0.5 = 1.07, so
                    // 1. Regrouping the sum could change its last bits.
                    const double l = ((double)*at(src, row, col, 0) * 0.114 + 0.5) +
                                     (double)*at(src, row, col, 1) * 0.587 + (double)*at(src, row, col, 2) * 0.299;
                    v = std::clamp((int)l, 0, 255);
                } else {
                    v = *at(src, row, col, color);
                }
                image[(size_t)r * dx + c] = (uint8_t)v;
            }
        }
        // The derivative operators overwrite the plane they are given, so they work on a copy and
        // image stays intact as I.
        Plane G = image;
        if (p.derive == 0) {
            if (!sobel(G.data(), dx, dy)) return BAD_MEM;
        } else if (p.derive == 1) {
            if (!rosenfeld(G.data(), dx, dy)) return BAD_MEM;
        } else {
            robert(G.data(), dx, dy);
        }
        const Plane& I = image;
        const Plane E = local_mean(I, G, dx, dy, W, p.expo);
        Plane res;
        if (etape == 1) {
            res = contrast(I, E, p);
        } else if (etape == 3) {
            res = contour(I, E, dx, dy);
        } else {
            res = second_pass(I, G, E, dx, dy, W, p.delta_puissance, etape);
        }
        for (int r = 0; r < dy; ++r) {
            for (int c = 0; c < dx; ++c) {
                const int row = (int)des->sty + r, col = (int)des->stx + c;
                if (etape == 3 && nboctet == 3) {
                    for (int k = 0; k < 3; ++k) *at(des, row, col, k) = res[(size_t)r * dx + c];
                } else {
                    *at(des, row, col, color) = res[(size_t)r * dx + c];
                }
            }
        }
        // The first round has already used all three channels for the luminance and written all
        // three. Another round would read the contour back as input when src and des are the same
        // image.
        if (etape == 3 && nboctet == 3) break;
    }
    return NO_ERROR_CODE;
}

}  // namespace engine_oracle
