// Median and centred weighted median with a running histogram along each row.
#include "algorithms/filters/median.h"

#include <algorithm>
#include <cstring>

#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"

// Module state: the window, the area, the histogram of the current window,
// the circular buffer of its samples and the results of the first rows.
static int largeur, hauteur;
static int demi_larg, demi_haut;  // largeur / 2 + 1, hauteur / 2 + 1
static int nb_cols, nb_rows;
static long* hist;
static unsigned char* tab;
static unsigned char center;
static unsigned char* debut;

namespace {

// Walks row i, whose window rows are top .. top + R - 1, writing its results
// to `out`. Moving one column costs R removals and R insertions; the selected
// level is tracked from one column to the next (`lvl` with `below`, the count
// of samples under it), so the search moves only as far as the rank value
// moved instead of scanning the 256 levels. The result is the same level the
// scan would find.
void walk(const unsigned char* image, int i, int top, int R, unsigned char* out, int cwm) {
    const int h = largeur / 2;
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
    for (int i = 0; i < demi_haut; ++i) walk(image, i, 0, demi_haut + i, debut + (size_t)i * nb_cols, cwm);
}

void body(unsigned char* image, int cwm) {
    const int v = hauteur / 2;
    for (int i = demi_haut; i <= nb_rows - demi_haut; ++i)
        walk(image, i, i - v, hauteur, image + (size_t)(i - demi_haut) * nb_cols, cwm);
}

void last(unsigned char* image, int cwm) {
    const int v = hauteur / 2;
    for (int i = nb_rows - demi_haut + 1; i <= nb_rows - 1; ++i)
        walk(image, i, i - v, hauteur + nb_rows - i - demi_haut, image + (size_t)(i - demi_haut) * nb_cols, cwm);
}

int median(int width, int height, int cwm, imgdes* srcimg, imgdes* desimg) {
    if (cwm != 0) --cwm;
    largeur = filters::odd_width(width);
    hauteur = filters::odd_width(height);
    int rc = filters::check_window(srcimg, desimg, largeur, hauteur);
    if (rc) return rc;
    const int nboctet = img_bpp(srcimg) / 8;
    demi_larg = largeur / 2 + 1;
    demi_haut = hauteur / 2 + 1;
    const unsigned x = img_area_w(srcimg), y = img_area_h(srcimg);
    if (cwm < 0) return BAD_DATA;
    nb_cols = (int)x;
    nb_rows = (int)y;

    const size_t n = (size_t)x * y;
    kv_ptr<unsigned char> picture = kv_alloc<unsigned char>(n);
    if (!picture) return BAD_MEM;
    kv_ptr<unsigned char> image = kv_alloc<unsigned char>(n);
    if (!image) return BAD_MEM;
    kv_ptr<long> hist_buf = kv_alloc<long>(256);
    if (!hist_buf) return BAD_MEM;
    kv_ptr<unsigned char> debut_buf = kv_alloc<unsigned char>((size_t)nb_cols * demi_haut);
    if (!debut_buf) return BAD_MEM;
    kv_ptr<unsigned char> tab_buf = kv_alloc<unsigned char>((size_t)largeur * hauteur);
    if (!tab_buf) return BAD_MEM;
    hist = hist_buf.get();
    debut = debut_buf.get();
    tab = tab_buf.get();

    for (int color = 0; color < nboctet; ++color) {
        filters::plane_in(srcimg, color, image.get());
        first(image.get(), cwm);
        body(image.get(), cwm);
        last(image.get(), cwm);
        std::memcpy(picture.get(), debut, (size_t)nb_cols * demi_haut);
        std::memcpy(picture.get() + (size_t)nb_cols * demi_haut, image.get(), (size_t)nb_cols * (nb_rows - demi_haut));
        filters::plane_out(picture.get(), desimg, color);
    }
    hist = nullptr;
    debut = nullptr;
    tab = nullptr;
    return NO_ERROR_CODE;
}
