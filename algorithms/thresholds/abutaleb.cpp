// Abutaleb's two-dimensional entropy threshold.
//
// Each channel of the area is thresholded with a pair (S, T): S on the grey
// level g of a pixel, T on the local mean m of its largeur x largeur
// neighbourhood (flou: box mean with windows clipped at the area's border,
// rows then columns, truncated after each pass). Result per pixel:
//   g < S, m < T -> 0;   g < S, m >= T -> 63;
//   g >= S, m < T -> 127; g >= S, m >= T -> 255.
//
// The joint histogram has the cell s * 256 + t for grey level s and local
// mean t. With N = x * y, every cell's Pij = count / N (double); a cell with
// |Pij| <= 1e-6 drops out of both the probabilities P and the entropy terms
// abu = -ln(Pij) * Pij; Hmm is the total entropy, summed in cell order.
// The cells are visited s = 0..255, t = 0..255 with the cumulative sums Pst,
// Hst over rows 0..s and columns 0..t kept incrementally (row 0 as running
// sums; then the first column adds the cell to the value above it and every
// further cell takes C(s,t-1) + C(s-1,t) - C(s-1,t-1) + cell, left to right).
// Where Pst > 1e-6, 1 - Pst > 1e-6 and Pst (1 - Pst) > 1e-6,
//   Psi = ln(Pst (1 - Pst)) + Hst / Pst + (Hmm - Hst) / (1 - Pst).
// Tie rule: (S, T) is replaced only when Psi - 1e-6 > Psimax (start 0), so
// the pair kept is the last one, in visiting order, that beat the best before
// it by more than 1e-6; when no cell qualifies S = T = 0 and every pixel
// becomes 255. All of this is double precision.
//
// width is used as largeur = width, minus 1 when even. Checks in this order:
// -26 for an image other than 8-bit grayscale or 24-bit, -5 when largeur < 3
// or larger than the area's width or height (or when the destination cannot
// take the area), then the buffers: the joint histogram and its companions,
// then the two work planes (-14 on the first refusal, nothing written). A
// refused allocation inside flou returns -14 too; in a 24-bit image the
// channels before it are then already classified.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "algorithms/filters/flou.h"
#include "algorithms/filters/plane.h"
#include "algorithms/thresholds/histo_frame.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace {

// Pixels per task of the count and the classification; cells per task of
// the entropy terms.
constexpr size_t PIXELS = (size_t)1 << 16;
constexpr int CELLS = 4096;

// The joint histogram into abu: every pixel adds 1 to its cell. Whole
// numbers below 2^53 are exact in a double whatever the order of the
// additions, so per-thread integer counts added up give the same doubles.
// Without memory for them the pixels are counted in one pass.
void joint_histogram(const unsigned char* origine, const unsigned char* image, size_t n, double* abu) {
    const int slots = par::slots();
    kv_ptr<uint32_t> counts = n > PIXELS ? kv_alloc<uint32_t>((size_t)slots * 65536) : nullptr;
    if (!counts) {
        for (size_t k = 0; k < n; ++k) abu[(size_t)origine[k] * 256 + image[k]] += 1.0;
        return;
    }
    const int tasks = (int)((n + PIXELS - 1) / PIXELS);
    par::for_range(0, tasks, 1, [&](int t0, int t1) {
        uint32_t* c = counts.get() + (size_t)par::slot() * 65536;
        for (size_t k = (size_t)t0 * PIXELS; k < std::min(n, (size_t)t1 * PIXELS); ++k)
            ++c[(size_t)origine[k] * 256 + image[k]];
    });
    par::for_range(0, 65536, CELLS, [&](int c0, int c1) {
        for (int cell = c0; cell < c1; ++cell) {
            uint64_t total = 0;
            for (int s = 0; s < slots; ++s) total += counts[(size_t)s * 65536 + cell];
            abu[cell] = (double)total;
        }
    });
}

}  // namespace

void abutaleb_pair(const unsigned char* origine, const unsigned char* image, size_t n, const AbutalebWork& w,
                   int* S, int* T) {
    double* abu = w.abu;
    double* P = w.P;
    std::memset(abu, 0, 65536 * sizeof(double));
    std::memset(P, 0, 65536 * sizeof(double));
    joint_histogram(origine, image, n, abu);

    // Each cell's terms on their own, shared out; the total entropy summed
    // afterwards in cell order.
    const double N = (double)n;
    par::for_range(0, 65536, CELLS, [&](int c0, int c1) {
        for (int cell = c0; cell < c1; ++cell) {
            const double Pij = abu[cell] / N;
            if (std::fabs(Pij) > 1e-6) {
                abu[cell] = -std::log(Pij) * Pij;
                P[cell] = Pij;
            } else {
                abu[cell] = 0.0;
                P[cell] = 0.0;
            }
        }
    });
    double Hmm = 0.0;
    for (int cell = 0; cell < 65536; ++cell)
        if (P[cell] != 0.0) Hmm += abu[cell];

    // Two rows of the cumulative sums: prev (row s - 1) and cur (row s).
    double* Pprev = w.P2;
    double* Pcur = w.P2 + 256;
    double* Hprev = w.abu2;
    double* Hcur = w.abu2 + 256;
    double Psimax = 0.0, Psi = 0.0;
    int bs = 0, bt = 0;
    for (int s = 0; s < 256; ++s) {
        const double* Prow = P + (size_t)s * 256;
        const double* Hrow = abu + (size_t)s * 256;
        for (int t = 0; t < 256; ++t) {
            double Pst, Hst;
            if (s == 0) {
                Pst = t == 0 ? Prow[0] : Pcur[t - 1] + Prow[t];
                Hst = t == 0 ? Hrow[0] : Hcur[t - 1] + Hrow[t];
            } else if (t == 0) {
                Pst = Pprev[0] + Prow[0];
                Hst = Hprev[0] + Hrow[0];
            } else {
                Pst = Pcur[t - 1] + Pprev[t] - Pprev[t - 1] + Prow[t];
                Hst = Hcur[t - 1] + Hprev[t] - Hprev[t - 1] + Hrow[t];
            }
            Pcur[t] = Pst;
            Hcur[t] = Hst;
            if (Pst > 1e-6 && 1.0 - Pst > 1e-6 && Pst * (1.0 - Pst) > 1e-6) {
                Psi = std::log(Pst * (1.0 - Pst)) + Hst / Pst + (Hmm - Hst) / (1.0 - Pst);
                if (Psi - 1e-6 > Psimax) {
                    Psimax = Psi;
                    bs = s;
                    bt = t;
                }
            }
        }
        std::swap(Pprev, Pcur);
        std::swap(Hprev, Hcur);
    }
    *S = bs;
    *T = bt;
}

int abutaleb(int width, imgdes* srcimg, imgdes* desimg) { return abutaleb_levels(width, srcimg, desimg, nullptr); }

int abutaleb_levels(int width, imgdes* srcimg, imgdes* desimg, int* levels) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    kv_ptr<double> abu = kv_alloc<double>(65536);
    if (!abu) return BAD_MEM;
    kv_ptr<double> P = kv_alloc<double>(65536);
    if (!P) return BAD_MEM;
    kv_ptr<double> P2 = kv_alloc<double>(512);
    if (!P2) return BAD_MEM;
    kv_ptr<double> abu2 = kv_alloc<double>(512);
    if (!abu2) return BAD_MEM;
    const AbutalebWork w{abu.get(), P.get(), P2.get(), abu2.get()};

    int channel = 0;
    return filters::each_plane(srcimg, desimg, [&](const filters::Planes& p) {
        if (!flou(largeur, p.image, p.x, p.y)) return BAD_MEM;
        int S = 0, T = 0;
        abutaleb_pair(p.origine, p.image, p.n, w, &S, &T);
        if (levels) {
            levels[2 * channel] = S;
            levels[2 * channel + 1] = T;
        }
        ++channel;
        const int tasks = (int)((p.n + PIXELS - 1) / PIXELS);
        // The four levels from byte masks, without a branch: 63 for m >= T
        // alone, 127 for g >= S alone (63 | 127 = 127), 255 for both.
        par::for_range(0, tasks, 1, [&](int t0, int t1) {
            const size_t k0 = (size_t)t0 * PIXELS, k1 = std::min(p.n, (size_t)t1 * PIXELS);
            const unsigned char* g = p.origine;
            unsigned char* m = p.image;
            const unsigned char s = (unsigned char)S, t = (unsigned char)T;
            for (size_t k = k0; k < k1; ++k) {
                const unsigned char hi_g = g[k] >= s ? 0xFF : 0, hi_m = m[k] >= t ? 0xFF : 0;
                m[k] = (unsigned char)((hi_m & 63) | (hi_g & 127) | (hi_g & hi_m & 255));
            }
        });
        return NO_ERROR_CODE;
    });
}
