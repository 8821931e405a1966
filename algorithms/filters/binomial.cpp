// Binomial filter: exact integer weighted means with clipped windows.
#include "algorithms/filters/binomial.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"

namespace {

bool width_ok(int largeur) { return largeur >= 1 && largeur % 2 == 1 && largeur <= BINOMIAL_MAX_WIDTH; }

// The narrowest type that holds 255 * 2^(largeur - 1), the largest weighted
// sum of a window, exactly decides the kernel: the narrow types let the
// compiler work on many pixels at once. A double holds every whole number
// below 2^53, so up to width 45 its products and sums are exact; a clipped
// window's quotient, below 256, is then within 2^-46 of the true mean while a
// mean that is not whole lies at least 1 / 2^44 from the next whole number,
// so its truncation is the integer part of the mean.
template <typename T>
struct Kernel {
    int largeur, h, shift;
    double scale;  // 2^-(largeur - 1)
    T w[BINOMIAL_MAX_WIDTH];

    Kernel(int l, const pascal_t* cpascal) : largeur(l), h(l / 2), shift(l - 1), scale(std::ldexp(1.0, -(l - 1))) {
        for (int t = 0; t < l; ++t) w[t] = (T)cpascal[t];
    }

    // The mean of a whole window, whose weights sum to 2^(largeur - 1).
    unsigned char whole(T a) const {
        if constexpr (std::is_floating_point_v<T>) {
            return (unsigned char)(a * scale);
        } else {
            return (unsigned char)(a >> shift);
        }
    }

    // A window clipped to k0 .. k1 of `at`, centred on j: renormalised by the
    // partial sum of its weights.
    template <typename At>
    unsigned char clipped(int j, int k0, int k1, At at) const {
        T a = 0, s = 0;
        for (int k = k0; k <= k1; ++k) {
            const T wt = w[h + k - j];
            a += wt * (T)at(k);
            s += wt;
        }
        return (unsigned char)(a / s);
    }

    // One line `in` of n samples into `out` (distinct buffers); acc: n values.
    void line(const unsigned char* in, unsigned char* out, int n, T* acc) const {
        const int nfull = n - 2 * h;
        for (int j = 0; j < nfull; ++j) acc[j] = 0;
        for (int t = 0; t < largeur; ++t) {
            const T wt = w[t];
            const unsigned char* src = in + t;
            for (int j = 0; j < nfull; ++j) acc[j] += wt * (T)src[j];
        }
        for (int j = 0; j < nfull; ++j) out[j + h] = whole(acc[j]);
        auto at = [in](int k) { return in[k]; };
        for (int j = 0; j < h && j < n; ++j) out[j] = clipped(j, 0, std::min(n - 1, j + h), at);
        for (int j = std::max(h, n - h); j < n; ++j) out[j] = clipped(j, std::max(0, j - h), n - 1, at);
    }

    // Output row r of a column pass over x columns; rows[t] is input row
    // r - h + t (only those inside 0 .. y - 1 are looked at).
    void column_row(const unsigned char* const* rows, int r, int y, unsigned char* out, int x, T* acc) const {
        const int t0 = std::max(0, h - r), t1 = std::min(largeur - 1, h + (y - 1 - r));
        T s = 0;
        for (int c = 0; c < x; ++c) acc[c] = 0;
        for (int t = t0; t <= t1; ++t) {
            const T wt = w[t];
            const unsigned char* src = rows[t];
            for (int c = 0; c < x; ++c) acc[c] += wt * (T)src[c];
            s += wt;
        }
        if (t0 == 0 && t1 == largeur - 1) {
            for (int c = 0; c < x; ++c) out[c] = whole(acc[c]);
        } else {
            for (int c = 0; c < x; ++c) out[c] = (unsigned char)(acc[c] / s);
        }
    }
};

template <typename T>
void smooth(const Kernel<T>& K, unsigned char* image, int x, int y, unsigned char* line, unsigned char* ring,
            void* accbuf) {
    T* acc = static_cast<T*>(accbuf);
    for (int r = 0; r < y; ++r) {
        unsigned char* row = image + (size_t)r * x;
        std::memcpy(line, row, (size_t)x);
        K.line(line, row, x, acc);
    }
    // Columns over whole rows. Output row r needs input rows r - h .. r + h;
    // the rows above r are already overwritten, so every input row is kept in
    // a ring of largeur rows from the moment it enters the window.
    const int L = K.largeur, h = K.h;
    const unsigned char* rows[BINOMIAL_MAX_WIDTH];
    int entered = 0;  // input rows 0 .. entered - 1 are in the ring
    for (int r = 0; r < y; ++r) {
        for (; entered <= std::min(y - 1, r + h); ++entered)
            std::memcpy(ring + (size_t)(entered % L) * x, image + (size_t)entered * x, (size_t)x);
        for (int t = 0; t < L; ++t) {
            const int k = r - h + t;
            rows[t] = (k >= 0 && k < y) ? ring + (size_t)(k % L) * x : nullptr;
        }
        K.column_row(rows, r, y, image + (size_t)r * x, x, acc);
    }
}

}  // namespace

void flou_ligne_binomial(int flou_largeur, const unsigned char* bufin, unsigned char* bufout, int nb_pt,
                         const pascal_t* cpascal) {
    const int h = flou_largeur / 2;
    for (int j = 0; j < nb_pt; ++j) {
        pascal_t accu = 0, somme_pascal = 0;
        for (int k = std::max(0, j - h); k <= std::min(nb_pt - 1, j + h); ++k) {
            accu += (pascal_t)bufin[k] * cpascal[h + k - j];
            somme_pascal += cpascal[h + k - j];
        }
        bufout[j] = (unsigned char)(accu / somme_pascal);
    }
}

unsigned char* flou_binomial(int largeur, unsigned char* image, int x, int y) {
    if (!image || x <= 0 || y <= 0 || !width_ok(largeur) || largeur > x || largeur > y) return nullptr;
    // Pascal's triangle row by row; only its last row is kept.
    kv_ptr<pascal_t> tpascal = kv_alloc<pascal_t>((size_t)largeur * largeur);
    if (!tpascal) return nullptr;
    for (int i = 0; i < largeur; ++i) {
        pascal_t* row = tpascal.get() + (size_t)i * largeur;
        row[0] = row[i] = 1;
        for (int k = 1; k < i; ++k) row[k] = row[k - largeur - 1] + row[k - largeur];
    }
    kv_ptr<pascal_t> cpascal = kv_alloc<pascal_t>((size_t)largeur);
    if (!cpascal) return nullptr;
    std::memcpy(cpascal.get(), tpascal.get() + (size_t)(largeur - 1) * largeur, sizeof(pascal_t) * largeur);
    tpascal.reset();

    const size_t n = (size_t)std::max(x, y);
    kv_ptr<unsigned char> bufin = kv_alloc<unsigned char>(((size_t)largeur + 1) * (size_t)x);
    if (!bufin) return nullptr;
    kv_ptr<pascal_t> bufout = kv_alloc<pascal_t>(n);
    if (!bufout) return nullptr;
    unsigned char* line = bufin.get();
    unsigned char* ring = bufin.get() + x;
    if (largeur <= 9) {
        smooth(Kernel<uint16_t>(largeur, cpascal.get()), image, x, y, line, ring, bufout.get());
    } else if (largeur <= 25) {
        smooth(Kernel<uint32_t>(largeur, cpascal.get()), image, x, y, line, ring, bufout.get());
    } else if (largeur <= 45) {
        smooth(Kernel<double>(largeur, cpascal.get()), image, x, y, line, ring, bufout.get());
    } else if (largeur <= 56) {
        smooth(Kernel<uint64_t>(largeur, cpascal.get()), image, x, y, line, ring, bufout.get());
    } else {
        smooth(Kernel<pascal_t>(largeur, cpascal.get()), image, x, y, line, ring, bufout.get());
    }
    return image;
}

int binomial(int width, imgdes* srcimg, imgdes* desimg) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    if (largeur > BINOMIAL_MAX_WIDTH) return BAD_DATA;
    return filters::smooth_channels(largeur, srcimg, desimg, flou_binomial);
}
