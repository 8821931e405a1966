// Median and centred weighted median with a running histogram along each row.
#include "algorithms/filters/median.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

// Module state: the window and the area (set by median before any row is
// worked on, then only read), and for first / body / last the histogram of
// the current window, the circular buffer of its samples and the results of
// the first rows. median gives every thread a histogram and buffer of its own.
static int largeur, hauteur;
static int demi_larg, demi_haut;  // largeur / 2 + 1, hauteur / 2 + 1
static int nb_cols, nb_rows;
static long* hist;
static unsigned char* tab;
static unsigned char* debut;

namespace {

// The counts of one row walk: 256 levels and the window's largeur * hauteur samples.
struct Walk {
    long* hist;
    unsigned char* tab;
};

// Walks row i, whose window rows are top .. top + R - 1, writing its results
// to `out`. Moving one column costs R removals and R insertions; the selected
// level is tracked from one column to the next (`lvl` with `below`, the count
// of samples under it), so the search moves only as far as the rank value
// moved instead of scanning the 256 levels. The result is the same level the
// scan would find.
void walk(const unsigned char* image, int i, int top, int R, unsigned char* out, int cwm, Walk st) {
    const int h = largeur / 2;
    long* hist = st.hist;
    unsigned char* tab = st.tab;
    unsigned char center = 0;
    std::memset(hist, 0, 256 * sizeof(long));
    const long m = (long)R * largeur;  // the part of tab in use for this row
    long lk = 0;
    int lvl = 0;
    long below = 0;
    const unsigned char* base = image + (size_t)top * nb_cols;

    auto enter = [&](int col) {
        const unsigned char* p = base + col;
        long pos = lk % m;
        for (int t = 0; t < R; ++t, p += nb_cols) {
            const unsigned char v = *p;
            tab[pos] = v;
            if (++pos == m) pos = 0;
            ++hist[v];
            below += v < lvl;
        }
        lk += R;
    };
    auto remove_oldest = [&] {
        long pos = lk % m;
        for (int t = 0; t < R; ++t) {
            const unsigned char v = tab[pos];
            if (++pos == m) pos = 0;
            --hist[v];
            below -= v < lvl;
        }
    };
    auto select = [&](long N) -> unsigned char {
        hist[center] += cwm;
        if (center < lvl) below += cwm;
        const long rank = (N + 2L * cwm + 1) / 2;
        while (below + hist[lvl] < rank) below += hist[lvl++];
        while (below >= rank) below -= hist[--lvl];
        hist[center] -= cwm;
        if (center < lvl) below -= cwm;
        return (unsigned char)lvl;
    };

    const unsigned char* crow = image + (size_t)i * nb_cols;
    for (int j = 0; j < nb_cols; ++j) {
        center = crow[j];
        long N;
        if (j == 0) {
            for (int c = 0; c <= h; ++c) enter(c);
            N = (long)R * (h + 1);
        } else if (j < demi_larg) {
            enter(j + h);
            N = (long)R * (demi_larg + j);
        } else if (j <= nb_cols - demi_larg) {
            remove_oldest();
            enter(j + h);
            N = (long)R * largeur;
        } else {
            remove_oldest();
            lk += R;
            N = (long)R * (largeur + nb_cols - demi_larg - j);
        }
        out[j] = select(N);
    }
}

}  // namespace

void first(unsigned char* image, int cwm) {
    for (int i = 0; i < demi_haut; ++i) walk(image, i, 0, demi_haut + i, debut + (size_t)i * nb_cols, cwm, {hist, tab});
}

namespace {

// The rank value of a window of N samples whose centre counts cwm extra
// times. With v sorted and k = (N + 2 cwm + 1) / 2: a level x below the
// centre c has at least k counts at or below it when x >= v[k - 1]; a level
// at or above c when x >= v[k - cwm - 1]. The smallest such level is the
// result the histogram search finds.
inline unsigned char rank_value(const unsigned char* v, int N, unsigned char c, int cwm) {
    const long k = ((long)N + 2L * cwm + 1) / 2;
    const unsigned char upper = std::max(c, v[k - cwm - 1]);
    return (k <= N && v[k - 1] < c) ? v[k - 1] : upper;
}

// Sixteen columns at once (a vector of the compiler, no target-specific
// code): the nine samples of each column stay in registers while a fixed
// network sorts them.
typedef unsigned char Lanes __attribute__((vector_size(16)));

inline Lanes load_lanes(const unsigned char* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void exchange(Lanes& a, Lanes& b) {
    const Lanes lo = a < b ? a : b;
    b = a < b ? b : a;
    a = lo;
}
inline Lanes vmin(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes vmax(Lanes a, Lanes b) { return a < b ? b : a; }
inline Lanes max3(Lanes a, Lanes b, Lanes c) { return vmax(vmax(a, b), c); }
inline Lanes min3(Lanes a, Lanes b, Lanes c) { return vmin(vmin(a, b), c); }
inline Lanes med3(Lanes a, Lanes b, Lanes c) { return vmax(vmin(a, b), vmin(vmax(a, b), c)); }

// Full 3 x 3 windows of one row, columns 1 .. n - 2: for the plain median
// (K = 0, cwm = 0) the median of the sorted columns' extremes and middles;
// otherwise the nine samples sorted by odd-even transposition (nine rounds
// sort nine values), then the rank value for K = 5 + cwm (K > 9: the centre
// or s[4], whichever is higher). The columns left over after the last group
// of sixteen go through rank_value.
template <int K>
void row_3x3(const unsigned char* up, const unsigned char* mid, const unsigned char* dn, unsigned char* out, int n,
             int cwm) {
    int j = 1;
    for (; j + 16 <= n - 1; j += 16) {
        Lanes s[9] = {load_lanes(up + j - 1),  load_lanes(up + j),  load_lanes(up + j + 1),
                      load_lanes(mid + j - 1), load_lanes(mid + j), load_lanes(mid + j + 1),
                      load_lanes(dn + j - 1),  load_lanes(dn + j),  load_lanes(dn + j + 1)};
        Lanes r;
        if constexpr (K == 0) {
            // The median of nine is the median of the columns' largest low,
            // middle median and smallest high once each column is sorted.
            for (int col = 0; col < 3; ++col) {
                exchange(s[col], s[col + 3]);
                exchange(s[col + 3], s[col + 6]);
                exchange(s[col], s[col + 3]);
            }
            const Lanes lo = max3(s[0], s[1], s[2]), hi = min3(s[6], s[7], s[8]);
            r = med3(lo, med3(s[3], s[4], s[5]), hi);
        } else {
            const Lanes c = s[4];
            for (int round = 0; round < 9; ++round)
                for (int a = round % 2; a + 1 < 9; a += 2) exchange(s[a], s[a + 1]);
            const Lanes upper = c < s[4] ? s[4] : c;
            if constexpr (K > 9) {
                r = upper;
            } else {
                r = s[K - 1] < c ? s[K - 1] : upper;
            }
        }
        std::memcpy(out + j, &r, sizeof r);
    }
    for (; j < n - 1; ++j) {
        unsigned char v[9] = {up[j - 1], up[j], up[j + 1], mid[j - 1], mid[j], mid[j + 1], dn[j - 1], dn[j], dn[j + 1]};
        std::sort(v, v + 9);
        out[j] = rank_value(v, 9, mid[j], cwm);
    }
}

// Row i of the body with a 3 x 3 window, into `out`: the two border columns
// (2 x 3 windows) by rank_value, the others by row_3x3.
void body_3x3(const unsigned char* image, int i, unsigned char* out, int cwm) {
    const int n = nb_cols;
    const unsigned char* up = image + (size_t)(i - 1) * n;
    const unsigned char* mid = up + n;
    const unsigned char* dn = mid + n;
    for (int j : {0, n - 1}) {
        const int a = j == 0 ? 0 : n - 2;
        unsigned char v[6] = {up[a], up[a + 1], mid[a], mid[a + 1], dn[a], dn[a + 1]};
        std::sort(v, v + 6);
        out[j] = rank_value(v, 6, mid[j], cwm);
    }
    switch (cwm) {
        case 0: row_3x3<0>(up, mid, dn, out, n, cwm); break;
        case 1: row_3x3<6>(up, mid, dn, out, n, cwm); break;
        case 2: row_3x3<7>(up, mid, dn, out, n, cwm); break;
        case 3: row_3x3<8>(up, mid, dn, out, n, cwm); break;
        case 4: row_3x3<9>(up, mid, dn, out, n, cwm); break;
        default: row_3x3<10>(up, mid, dn, out, n, cwm); break;
    }
}

}  // namespace

// A 3 x 3 window has a faster way to the same rank value (the default and
// most used size): a sorting network per pixel instead of the histogram.
void body(unsigned char* image, int cwm) {
    const int v = hauteur / 2;
    for (int i = demi_haut; i <= nb_rows - demi_haut; ++i) {
        unsigned char* out = image + (size_t)(i - demi_haut) * nb_cols;
        if (largeur == 3 && hauteur == 3) {
            body_3x3(image, i, out, cwm);
        } else {
            walk(image, i, i - v, hauteur, out, cwm, {hist, tab});
        }
    }
}

void last(unsigned char* image, int cwm) {
    const int v = hauteur / 2;
    for (int i = nb_rows - demi_haut + 1; i <= nb_rows - 1; ++i)
        walk(image, i, i - v, hauteur + nb_rows - i - demi_haut, image + (size_t)(i - demi_haut) * nb_cols, cwm,
             {hist, tab});
}

namespace {

// Row i of the area into `out`, `image` only read: the zone's window rows as
// in first, body and last.
void median_row(const unsigned char* image, int i, unsigned char* out, int cwm, Walk st) {
    const int v = hauteur / 2;
    if (i < demi_haut) {
        walk(image, i, 0, demi_haut + i, out, cwm, st);
    } else if (i <= nb_rows - demi_haut) {
        if (largeur == 3 && hauteur == 3) {
            body_3x3(image, i, out, cwm);
        } else {
            walk(image, i, i - v, hauteur, out, cwm, st);
        }
    } else {
        walk(image, i, i - v, hauteur + nb_rows - i - demi_haut, out, cwm, st);
    }
}

}  // namespace

namespace {

// Larger windows: one histogram per column holding that column's samples in
// the rows of the current window, moved down one row at a time (one removal
// and one insertion per column). Along a row the window keeps a coarse
// histogram (16 bins of 16 levels), moved by adding the column that enters
// and subtracting the one that leaves; the coarse search finds the bin of the
// rank value, and only that bin's 16 fine counters are brought up to the
// current column (from the column where the bin was last used, or summed
// afresh when the window has moved on entirely since). The cost per pixel
// does not grow with the window. Windows, clipping, N and rank are those of
// the row walk, so the selected level is the same.
//
// One call does the tile of rows r0 .. r1 - 1 and columns c0 .. c1 - 1, with
// the histograms of the columns its windows reach; results go to `out`,
// `image` is only read. `work` holds PER_COLUMN counters per column of the
// tile and its margins. Counts fit 16 bits: a window holds fewer than 65536
// pixels (see median), a column's histogram fewer still.
enum { FINE = 256, COARSE = 16, PER_COLUMN = FINE + COARSE };

void median_columns(const unsigned char* image, unsigned char* out, int cwm, uint16_t* work, int r0, int r1,
                    int c0, int c1) {
    const int x = nb_cols, y = nb_rows, h = largeur / 2, v = hauteur / 2;
    const int a0 = std::max(0, c0 - h), a1 = std::min(x, c1 + h);
    uint16_t* cols = work - (size_t)a0 * PER_COLUMN;  // indexed by image column
    std::memset(work, 0, sizeof(uint16_t) * PER_COLUMN * (size_t)(a1 - a0));
    auto row_in = [&](int r, int sign) {
        const unsigned char* p = image + (size_t)r * x;
        for (int c = a0; c < a1; ++c) {
            uint16_t* col = cols + (size_t)c * PER_COLUMN;
            col[p[c]] = (uint16_t)(col[p[c]] + sign);
            col[FINE + (p[c] >> 4)] = (uint16_t)(col[FINE + (p[c] >> 4)] + sign);
        }
    };
    auto fine_of = [&](int c, int b) { return cols + (size_t)c * PER_COLUMN + b * 16; };

    for (int r = std::max(0, r0 - v); r <= std::min(r0 + v, y - 1); ++r) row_in(r, +1);
    for (int i = r0; i < r1; ++i) {
        if (i > r0) {
            if (i + v < y) row_in(i + v, +1);
            if (i - v - 1 >= 0) row_in(i - v - 1, -1);
        }
        const long R = std::min(y - 1, i + v) - std::max(0, i - v) + 1;
        uint16_t coarse[COARSE] = {};
        uint16_t fine[FINE];
        int synced[COARSE];  // column at which each fine bin was last brought up
        for (int& sc : synced) sc = -2 * x - 2;
        for (int c = std::max(0, c0 - h); c <= std::min(x - 1, c0 + h); ++c)
            for (int b = 0; b < COARSE; ++b) coarse[b] = (uint16_t)(coarse[b] + cols[(size_t)c * PER_COLUMN + FINE + b]);

        const unsigned char* crow = image + (size_t)i * x;
        unsigned char* orow = out + (size_t)i * x;
        for (int j = c0; j < c1; ++j) {
            if (j > c0) {
                if (j + h < x) {
                    const uint16_t* add = cols + (size_t)(j + h) * PER_COLUMN + FINE;
                    for (int b = 0; b < COARSE; ++b) coarse[b] = (uint16_t)(coarse[b] + add[b]);
                }
                if (j - h - 1 >= 0) {
                    const uint16_t* sub = cols + (size_t)(j - h - 1) * PER_COLUMN + FINE;
                    for (int b = 0; b < COARSE; ++b) coarse[b] = (uint16_t)(coarse[b] - sub[b]);
                }
            }
            const long C = std::min(x - 1, j + h) - std::max(0, j - h) + 1;
            const long N = R * C;
            const unsigned char c = crow[j];
            const long rank = (N + 2L * cwm + 1) / 2;
            // The centre's extra counts join the search without being stored.
            long cum = 0;
            int b = 0;
            for (;; ++b) {
                const long in_bin = (long)coarse[b] + ((c >> 4) == b ? cwm : 0);
                if (cum + in_bin >= rank) break;
                cum += in_bin;
            }
            uint16_t* f = fine + b * 16;
            if (j - synced[b] > largeur) {
                std::memset(f, 0, 16 * sizeof(uint16_t));
                for (int cc = std::max(0, j - h); cc <= std::min(x - 1, j + h); ++cc) {
                    const uint16_t* add = fine_of(cc, b);
                    for (int t = 0; t < 16; ++t) f[t] = (uint16_t)(f[t] + add[t]);
                }
            } else {
                for (int jj = synced[b] + 1; jj <= j; ++jj) {
                    if (jj + h < x) {
                        const uint16_t* add = fine_of(jj + h, b);
                        for (int t = 0; t < 16; ++t) f[t] = (uint16_t)(f[t] + add[t]);
                    }
                    if (jj - h - 1 >= 0) {
                        const uint16_t* sub = fine_of(jj - h - 1, b);
                        for (int t = 0; t < 16; ++t) f[t] = (uint16_t)(f[t] - sub[t]);
                    }
                }
            }
            synced[b] = j;
            int k = b * 16;
            for (;; ++k) {
                const long at = (long)fine[k] + (k == c ? cwm : 0);
                if (cum + at >= rank) break;
                cum += at;
            }
            orow[j] = (unsigned char)k;
        }
    }
}

// From this window height on the column histograms are faster than the row
// walk, whose cost grows with the height.
const int COLUMN_HISTOGRAMS_FROM = 9;

// Rows per task of the row walk and the smallest tile side of the column
// histograms (a tile also reads its windows' margins).
const int ROWS_PER_TASK = 8;
const int TILE = 256;

}  // namespace

int median(int width, int height, int weight, imgdes* srcimg, imgdes* desimg) {
    largeur = filters::odd_width(width);
    hauteur = filters::odd_width(height);
    int rc = filters::check_window(srcimg, desimg, largeur, hauteur);
    if (rc) return rc;
    const int nboctet = img_bpp(srcimg) / 8;
    demi_larg = largeur / 2 + 1;
    demi_haut = hauteur / 2 + 1;
    const unsigned x = img_area_w(srcimg), y = img_area_h(srcimg);
    if (weight < 0) return BAD_DATA;
    const int cwm = weight != 0 ? weight - 1 : 0;
    nb_cols = (int)x;
    nb_rows = (int)y;

    const size_t n = (size_t)x * y;
    const int slots = par::slots();
    kv_ptr<unsigned char> picture = kv_alloc<unsigned char>(n);
    if (!picture) return BAD_MEM;
    kv_ptr<unsigned char> image = kv_alloc<unsigned char>(n);
    if (!image) return BAD_MEM;
    // The column histograms count in 16 bits: windows of 65536 pixels or
    // more take the row walk.
    const bool by_columns = hauteur >= COLUMN_HISTOGRAMS_FROM && (long)largeur * hauteur < 65536;
    const int tile_w = std::max(TILE, 4 * (largeur / 2)), tile_h = std::max(TILE, 4 * (hauteur / 2));
    const size_t per_slot = by_columns ? (size_t)(std::min((int)x, tile_w + 2 * (largeur / 2))) * PER_COLUMN
                                       : (size_t)largeur * hauteur;
    kv_ptr<long> hists = kv_alloc<long>((size_t)slots * 256);
    if (!hists) return BAD_MEM;
    kv_ptr<unsigned char> tabs;
    kv_ptr<uint16_t> columns;
    if (by_columns) {
        columns = kv_alloc<uint16_t>((size_t)slots * per_slot);
        if (!columns) return BAD_MEM;
    } else {
        tabs = kv_alloc<unsigned char>((size_t)slots * per_slot);
        if (!tabs) return BAD_MEM;
    }

    const int strips = ((int)x + tile_w - 1) / tile_w, bands = ((int)y + tile_h - 1) / tile_h;
    for (int color = 0; color < nboctet; ++color) {
        filters::plane_in(srcimg, color, image.get());
        const unsigned char* in = image.get();
        unsigned char* out = picture.get();
        if (by_columns) {
            par::for_range(0, strips * bands, 1, [&](int t0, int t1) {
                uint16_t* work = columns.get() + (size_t)par::slot() * per_slot;
                for (int t = t0; t < t1; ++t) {
                    const int c0 = (t % strips) * tile_w, r0 = (t / strips) * tile_h;
                    median_columns(in, out, cwm, work, r0, std::min((int)y, r0 + tile_h), c0,
                                   std::min((int)x, c0 + tile_w));
                }
            });
        } else {
            par::for_range(0, (int)y, ROWS_PER_TASK, [&](int r0, int r1) {
                const Walk st{hists.get() + (size_t)par::slot() * 256, tabs.get() + (size_t)par::slot() * per_slot};
                for (int i = r0; i < r1; ++i) median_row(in, i, out + (size_t)i * x, cwm, st);
            });
        }
        filters::plane_out(out, desimg, color);
    }
    return NO_ERROR_CODE;
}
