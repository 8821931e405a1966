// Binomial filter: exact integer weighted means with clipped windows.
#include "algorithms/filters/binomial.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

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

// Columns in strips of this many, one strip per task.
constexpr int STRIP = 128;

// Work memory of one thread: a line, a ring of largeur strip rows and the
// accumulators of a line.
struct Slot {
    unsigned char* line;
    unsigned char* ring;
    void* acc;
};

// Rows, then columns in strips: every row and every strip on its own,
// shared out over the cores (the sums are exact, so the split changes
// nothing). In a strip, output row r needs input rows r - h .. r + h; the
// rows above r are already overwritten, so every input row is kept in a ring
// of largeur rows from the moment it enters the window.
template <typename T>
void smooth(const Kernel<T>& K, unsigned char* image, int x, int y, const Slot* slots) {
    par::for_range(0, y, 16, [&](int r0, int r1) {
        const Slot& sl = slots[par::slot()];
        for (int r = r0; r < r1; ++r) {
            unsigned char* row = image + (size_t)r * x;
            std::memcpy(sl.line, row, (size_t)x);
            K.line(sl.line, row, x, static_cast<T*>(sl.acc));
        }
    });
    const int L = K.largeur, h = K.h, sw = std::min(x, STRIP), strips = (x + sw - 1) / sw;
    par::for_range(0, strips, 1, [&](int t0, int t1) {
        const Slot& sl = slots[par::slot()];
        for (int t = t0; t < t1; ++t) {
            const int c0 = t * sw, w = std::min(sw, x - c0);
            const unsigned char* rows[BINOMIAL_MAX_WIDTH];
            int entered = 0;  // input rows 0 .. entered - 1 are in the ring
            for (int r = 0; r < y; ++r) {
                for (; entered <= std::min(y - 1, r + h); ++entered)
                    std::memcpy(sl.ring + (size_t)(entered % L) * w, image + (size_t)entered * x + c0, (size_t)w);
                for (int k = 0; k < L; ++k) {
                    const int q = r - h + k;
                    rows[k] = (q >= 0 && q < y) ? sl.ring + (size_t)(q % L) * w : nullptr;
                }
                K.column_row(rows, r, y, image + (size_t)r * x + c0, w, static_cast<T*>(sl.acc));
            }
        }
    });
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

    // Per thread: a line and a ring of strip rows, and accumulators for a
    // line (the widest kernel type).
    const int nslots = par::slots();
    const size_t bytes = (size_t)x + (size_t)largeur * (size_t)std::min(x, STRIP);
    kv_ptr<unsigned char> bufin = kv_alloc<unsigned char>((size_t)nslots * bytes);
    if (!bufin) return nullptr;
    kv_ptr<pascal_t> bufout = kv_alloc<pascal_t>((size_t)nslots * (size_t)x);
    if (!bufout) return nullptr;
    kv_ptr<Slot> slots = kv_alloc<Slot>((size_t)nslots);
    if (!slots) return nullptr;
    for (int i = 0; i < nslots; ++i)
        slots[i] = {bufin.get() + (size_t)i * bytes, bufin.get() + (size_t)i * bytes + x, bufout.get() + (size_t)i * x};
    if (largeur <= 9) {
        smooth(Kernel<uint16_t>(largeur, cpascal.get()), image, x, y, slots.get());
    } else if (largeur <= 25) {
        smooth(Kernel<uint32_t>(largeur, cpascal.get()), image, x, y, slots.get());
    } else if (largeur <= 45) {
        smooth(Kernel<double>(largeur, cpascal.get()), image, x, y, slots.get());
    } else if (largeur <= 56) {
        smooth(Kernel<uint64_t>(largeur, cpascal.get()), image, x, y, slots.get());
    } else {
        smooth(Kernel<pascal_t>(largeur, cpascal.get()), image, x, y, slots.get());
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
