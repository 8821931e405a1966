// The morphology engine: level count, framing, the disc and the grey and
// two-level steps. Contract and rules: morpho.h.
//
// The steps are written row-wise rather than pixel by pixel: a grey step
// takes, for each disc offset in turn, the maximum (minimum) over a whole row
// of pixels, 16 at a time. Maximum and minimum of integers do not depend on
// the order of their terms, and a saturating subtraction (addition) can only
// produce a value that loses against the centre where the plain difference
// would have been below 0 (above 255), so the output is the pixel-by-pixel
// definition's to the byte. The two-level steps use the rows of the disc:
// a pixel is reached by row m of the disc exactly when the nearest foreground
// (dilatation) or background (erosion) pixel of framed row i + m lies within
// the half width of that disc row. The straightforward definitions are kept
// in the tests as the oracle.
#include "algorithms/morphology/morpho.h"

#include <cmath>
#include <cstring>

#include "algorithms/morphology/morpho_engine.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morpho_engine {
State s;
}

using morpho_engine::at;
using morpho_engine::s;

int test_binaire(imgdes* srcimg) {
    kv_ptr<long> red = kv_alloc<long>(256), green = kv_alloc<long>(256), blue = kv_alloc<long>(256);
    if (!red || !green || !blue) return BAD_MEM;
    int rc = calchisto(srcimg, red.get(), green.get(), blue.get());
    if (!srcimg->bmh || !img_is_gray_or_rgb(srcimg)) return BAD_BPP;
    if (rc) return rc;
    int most = 0;
    const int tables = img_bpp(srcimg) == 24 ? 3 : 1;
    const long* tab[3] = {red.get(), green.get(), blue.get()};
    for (int t = 0; t < tables; ++t) {
        int n = 0;
        for (int v = 0; v < 256; ++v) n += tab[t][v] != 0;
        if (n > most) most = n;
    }
    return most;
}

// Only the frames are filled: the interior of imbyte is the channel, and
// every step writes the whole interior of result before fill reads it.
static void frame(unsigned char* buf, unsigned char v) {
    const size_t lx = (size_t)s.longx, r = (size_t)s.r, dy = (size_t)s.dy, dx = (size_t)s.dx;
    std::memset(buf, v, r * lx);
    std::memset(buf + (r + dy) * lx, v, r * lx);
    for (size_t i = 0; i < dy; ++i) {
        unsigned char* row = buf + (r + i) * lx;
        std::memset(row, v, r);
        std::memset(row + r + dx, v, r);
    }
}

void prepa() {
    frame(s.imbyte, s.dat);
    frame(s.result, s.dat);
    const size_t dx = (size_t)s.dx;
    for (int i = 0; i < s.dy; ++i) std::memcpy(s.imbyte + at(i, 0), s.image + (size_t)i * dx, dx);
}

void fill() {
    const size_t dx = (size_t)s.dx;
    for (int i = 0; i < s.dy; ++i) std::memcpy(s.image + (size_t)i * dx, s.result + at(i, 0), dx);
}

namespace {

// Row i of a grey step: out[j] = best of centre[j] and of centre[j + voisin[k]]
// moved by boule[k] over every k. Dilate: max with a saturating subtraction;
// erode: min with a saturating addition.
template <bool Dilate>
void grey_row(const unsigned char* centre, unsigned char* out, int n, const int* voisin, const int* boule, int maxv) {
    int j = 0;
#if defined(__SSE2__)
    for (; j + 64 <= n; j += 64) {
        const unsigned char* c = centre + j;
        __m128i a0 = _mm_loadu_si128((const __m128i*)c), a1 = _mm_loadu_si128((const __m128i*)(c + 16));
        __m128i a2 = _mm_loadu_si128((const __m128i*)(c + 32)), a3 = _mm_loadu_si128((const __m128i*)(c + 48));
        for (int k = 0; k < maxv; ++k) {
            const unsigned char* q = c + voisin[k];
            const __m128i w = _mm_set1_epi8((char)boule[k]);
            __m128i n0 = _mm_loadu_si128((const __m128i*)q), n1 = _mm_loadu_si128((const __m128i*)(q + 16));
            __m128i n2 = _mm_loadu_si128((const __m128i*)(q + 32)), n3 = _mm_loadu_si128((const __m128i*)(q + 48));
            if (Dilate) {
                a0 = _mm_max_epu8(a0, _mm_subs_epu8(n0, w));
                a1 = _mm_max_epu8(a1, _mm_subs_epu8(n1, w));
                a2 = _mm_max_epu8(a2, _mm_subs_epu8(n2, w));
                a3 = _mm_max_epu8(a3, _mm_subs_epu8(n3, w));
            } else {
                a0 = _mm_min_epu8(a0, _mm_adds_epu8(n0, w));
                a1 = _mm_min_epu8(a1, _mm_adds_epu8(n1, w));
                a2 = _mm_min_epu8(a2, _mm_adds_epu8(n2, w));
                a3 = _mm_min_epu8(a3, _mm_adds_epu8(n3, w));
            }
        }
        _mm_storeu_si128((__m128i*)(out + j), a0);
        _mm_storeu_si128((__m128i*)(out + j + 16), a1);
        _mm_storeu_si128((__m128i*)(out + j + 32), a2);
        _mm_storeu_si128((__m128i*)(out + j + 48), a3);
    }
    for (; j + 16 <= n; j += 16) {
        const unsigned char* c = centre + j;
        __m128i a = _mm_loadu_si128((const __m128i*)c);
        for (int k = 0; k < maxv; ++k) {
            const __m128i w = _mm_set1_epi8((char)boule[k]);
            const __m128i v = _mm_loadu_si128((const __m128i*)(c + voisin[k]));
            a = Dilate ? _mm_max_epu8(a, _mm_subs_epu8(v, w)) : _mm_min_epu8(a, _mm_adds_epu8(v, w));
        }
        _mm_storeu_si128((__m128i*)(out + j), a);
    }
#endif
    for (; j < n; ++j) {
        int v = centre[j];
        for (int k = 0; k < maxv; ++k) {
            const int nb = centre[j + voisin[k]];
            if (Dilate) {
                if (nb - boule[k] > v) v = nb - boule[k];
            } else {
                if (nb + boule[k] < v) v = nb + boule[k];
            }
        }
        out[j] = (unsigned char)v;
    }
}

template <bool Dilate>
void grey_step() {
    const int dy = s.dy, dx = s.dx, maxv = s.maxv;
    const int *voisin = s.voisin, *boule = s.boule;
    for (int i = 0; i < dy; ++i) grey_row<Dilate>(s.imbyte + at(i, 0), s.result + at(i, 0), dx, voisin, boule, maxv);
}

// work[row][r + j] = distance from interior column j to the nearest pixel
// of that framed row that decides a two-level step (non-zero for a
// dilatation, zero for an erosion), or r + 1 when none lies within r: beyond r
// no disc row reaches it. Only the interior columns are filled.
void row_distances(bool foreground) {
    const int r = s.r, cap = r + 1, longx = s.longx, dx = s.dx;
    const int rows = s.dy + 2 * r;
    for (int y = 0; y < rows; ++y) {
        const unsigned char* in = s.imbyte + (size_t)y * longx + r;
        unsigned char* d = s.work + (size_t)y * longx + r;
        int j = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; j + 16 <= dx; j += 16) {
            __m128i dist = _mm_set1_epi8((char)cap);
            for (int h = r; h >= 0; --h) {
                const __m128i za = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(in + j + h)), zero);
                const __m128i zb = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(in + j - h)), zero);
                const __m128i hit = foreground ? _mm_xor_si128(_mm_and_si128(za, zb), _mm_set1_epi8((char)0xff))
                                               : _mm_or_si128(za, zb);
                dist = _mm_or_si128(_mm_and_si128(hit, _mm_set1_epi8((char)h)), _mm_andnot_si128(hit, dist));
            }
            _mm_storeu_si128((__m128i*)(d + j), dist);
        }
#endif
        for (; j < dx; ++j) {
            int dist = cap;
            for (int h = r; h >= 0; --h) {
                const bool hit = foreground ? (in[j + h] != 0 || in[j - h] != 0) : (in[j + h] == 0 || in[j - h] == 0);
                if (hit) dist = h;
            }
            d[j] = (unsigned char)dist;
        }
    }
}

// A pixel is decided when some disc row m has its nearest deciding pixel
// within half[m]: min over m of (distance - half[m]) saturates to 0.
// `hit` is what a decided pixel becomes, `miss` the other value.
void two_level_step(bool foreground, unsigned char hit, unsigned char miss) {
    row_distances(foreground);
    const int rows = 2 * s.r + 1, dy = s.dy, dx = s.dx;
    const size_t longx = (size_t)s.longx;
    int half[31];
    for (int m = 0; m < rows; ++m) half[m] = s.half[m];
    for (int i = 0; i < dy; ++i) {
        unsigned char* out = s.result + at(i, 0);
        const unsigned char* top = s.work + at(i - s.r, 0);
        int j = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), vhit = _mm_set1_epi8((char)hit), vmiss = _mm_set1_epi8((char)miss);
        for (; j + 16 <= dx; j += 16) {
            __m128i a = _mm_set1_epi8((char)0xff);
            for (int m = 0; m < rows; ++m) {
                const __m128i d = _mm_loadu_si128((const __m128i*)(top + (size_t)m * longx + j));
                a = _mm_min_epu8(a, _mm_subs_epu8(d, _mm_set1_epi8((char)half[m])));
            }
            const __m128i decided = _mm_cmpeq_epi8(a, zero);
            _mm_storeu_si128((__m128i*)(out + j),
                             _mm_or_si128(_mm_and_si128(decided, vhit), _mm_andnot_si128(decided, vmiss)));
        }
#endif
        for (; j < dx; ++j) {
            bool decided = false;
            for (int m = 0; m < rows && !decided; ++m) decided = top[(size_t)m * longx + j] <= half[m];
            out[j] = decided ? hit : miss;
        }
    }
}

}  // namespace

void dilate_8() { grey_step<true>(); }
void erode_8() { grey_step<false>(); }
void dilate_2() { two_level_step(true, 255, 0); }
void erode_2() { two_level_step(false, 0, 255); }

namespace {

// The disc: offsets row by row (m), then column by column (e), centre
// excluded; weight (int)(sqrt(m^2 + e^2) + 0.5).
void build_disc() {
    int k = 0;
    for (int m = -s.r; m <= s.r; ++m) {
        for (int e = -s.r; e <= s.r; ++e) {
            if (m == 0 && e == 0) continue;
            const float x = (float)(m * m + e * e);
            if ((float)s.r2 >= x) {
                s.voisin[k] = e + m * s.longx;
                s.boule[k] = (int)(std::sqrt((double)x) + 0.5);
                ++k;
            }
        }
        int h = 0;
        while ((h + 1) * (h + 1) + m * m <= s.r2) ++h;
        s.half[m + s.r] = h;
    }
    s.maxv = k;
}

enum StepKind { DILATE_8, ERODE_8, DILATE_2, ERODE_2, SKELET_2 };

// Steps of each operation code, in order; -1 ends a list.
const int kSteps[10][3] = {
    {-1, -1, -1},
    {DILATE_8, -1, -1},
    {ERODE_8, -1, -1},
    {DILATE_8, ERODE_8, -1},
    {ERODE_8, DILATE_8, -1},
    {ERODE_2, -1, -1},
    {DILATE_2, -1, -1},
    {DILATE_2, ERODE_2, -1},
    {ERODE_2, DILATE_2, -1},
    {SKELET_2, -1, -1},
};

void run_step(int kind) {
    s.dat = (kind == ERODE_8 || kind == ERODE_2) ? 255 : 0;
    prepa();
    switch (kind) {
        case DILATE_8: dilate_8(); break;
        case ERODE_8: erode_8(); break;
        case DILATE_2: dilate_2(); break;
        case ERODE_2: erode_2(); break;
        case SKELET_2: skelet_2(); break;
    }
    fill();
}

bool area_inside(const imgdes* d) {
    return d->ibuff && d->stx <= d->endx && d->sty <= d->endy && (long)d->endx < (long)d->bmh->biWidth &&
           (long)d->endy < (long)d->bmh->biHeight;
}

}  // namespace

int morpho_8bits(int morpho_operation, int rayon, imgdes* srcimg, imgdes* desimg, void* hWnd) {
    if (!srcimg || !srcimg->bmh || !img_is_gray_or_rgb(srcimg)) return BAD_BPP;
    if (!desimg || !desimg->bmh || img_bpp(desimg) != img_bpp(srcimg)) return BAD_BPP;
    if (rayon < 1 || rayon > 15) return BAD_DATA;
    if (morpho_operation < 1 || morpho_operation > 9) return BAD_DATA;
    if (!area_inside(srcimg) || !area_inside(desimg)) return BAD_DATA;
    if (img_area_w(desimg) != img_area_w(srcimg) || img_area_h(desimg) != img_area_h(srcimg)) return BAD_DATA;
    const int nboctet = img_bpp(srcimg) / 8;

    morpho_engine::State st;
    st.dx = (int)img_area_w(srcimg);
    st.dy = (int)img_area_h(srcimg);
    st.r = morpho_operation == 9 ? 1 : rayon;
    st.longx = st.dx + 2 * st.r;
    st.n_voisins = (2 * st.r + 1) * (2 * st.r + 1);
    st.r2 = st.r * st.r;
    size_t area = 0;
    if (!kv_mul_ok((size_t)st.dx, (size_t)st.dy, &area) ||
        !kv_mul_ok((size_t)st.longx, (size_t)st.dy + 2 * (size_t)st.r, &st.nbyte))
        return BAD_MEM;
    const size_t tiles = ((size_t)st.dx + morpho_engine::SKELETON_TILE - 1) / morpho_engine::SKELETON_TILE;

    kv_ptr<unsigned char> image = kv_alloc<unsigned char>(area);
    if (!image) return BAD_MEM;
    kv_ptr<unsigned char> imbyte = kv_alloc<unsigned char>(st.nbyte);
    if (!imbyte) return BAD_MEM;
    kv_ptr<unsigned char> result = kv_alloc<unsigned char>(st.nbyte);
    if (!result) return BAD_MEM;
    kv_ptr<int> voisin = kv_alloc<int>((size_t)st.n_voisins);
    if (!voisin) return BAD_MEM;
    kv_ptr<int> boule = kv_alloc<int>((size_t)st.n_voisins);
    if (!boule) return BAD_MEM;
    kv_ptr<unsigned char> work;
    kv_ptr<unsigned> stamp;
    if (morpho_operation >= 5 && morpho_operation <= 8) {
        work = kv_alloc<unsigned char>(st.nbyte);
        if (!work) return BAD_MEM;
    }
    if (morpho_operation == 9) {
        // Ten words per tile: eight lists of changed tiles, a mark, a list.
        if (!kv_mul_ok(tiles, (size_t)st.dy, &st.nwork) || !kv_mul_ok(st.nwork, 10, &st.nwork) ||
            st.nwork / 10 > 0xffffffffu)
            return BAD_MEM;
        stamp = kv_alloc<unsigned>(st.nwork);
        if (!stamp) return BAD_MEM;
    }
    st.image = image.get();
    st.imbyte = imbyte.get();
    st.result = result.get();
    st.voisin = voisin.get();
    st.boule = boule.get();
    st.work = work.get();
    st.stamp = stamp.get();
    s = st;
    build_disc();

    const size_t dx = (size_t)s.dx;
    unsigned char* plane = s.image;
    for (int color = 0; color < nboctet; ++color) {
        for (int i = 0; i < s.dy; ++i) {
            const unsigned char* row = img_row(srcimg, srcimg->sty + (unsigned)i) + (size_t)srcimg->stx * nboctet + color;
            unsigned char* out = plane + (size_t)i * dx;
            if (nboctet == 1) {
                std::memcpy(out, row, dx);
            } else {
                for (size_t j = 0; j < dx; ++j) out[j] = row[j * 3];
            }
        }
        for (int step = 0; step < 3 && kSteps[morpho_operation][step] >= 0; ++step) run_step(kSteps[morpho_operation][step]);
        for (int i = 0; i < s.dy; ++i) {
            unsigned char* row = img_row(desimg, desimg->sty + (unsigned)i) + (size_t)desimg->stx * nboctet + color;
            const unsigned char* in = plane + (size_t)i * dx;
            if (nboctet == 1) {
                std::memcpy(row, in, dx);
            } else {
                for (size_t j = 0; j < dx; ++j) row[j * 3] = in[j];
            }
        }
    }
    s = morpho_engine::State{};
    return NO_ERROR_CODE;
}
