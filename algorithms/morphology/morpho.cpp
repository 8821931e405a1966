// The morphology engine: level count, framing, the disc and the grey and
// two-level steps. Contract and rules: morpho.h.
//
// The steps are written row-wise rather than pixel by pixel, 16 pixels at a
// time. Maximum and minimum of integers do not depend on the order or the
// grouping of their terms, and a saturating subtraction (addition) can only
// produce a value that loses against the centre where the plain difference
// would have been below 0 (above 255), so the output is the pixel-by-pixel
// definition's to the byte. A grey step groups the disc by weight (see
// grey_step): about (r + 1)^2 terms per pixel instead of the disc's up to 700
// points at radius 15, on 32-byte vectors where the processor has them. The
// two-level steps use the rows of the disc:
// a pixel is reached by row m of the disc exactly when the nearest foreground
// (dilatation) or background (erosion) pixel of framed row i + m lies within
// the half width of that disc row. The straightforward definitions are kept
// in the tests as the oracle.
#include "algorithms/morphology/morpho.h"

#include <cmath>
#include <cstring>

#include "algorithms/filters/channel_copy.h"
#include "algorithms/morphology/morpho_engine.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace morpho_engine {
State s;
#if defined(__x86_64__)
// Static initialisers may run before the one that fills the processor model.
bool use_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool use_avx2 = false;
#endif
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

#if defined(__SSE2__)
template <bool Dilate>
inline __m128i best(__m128i a, __m128i b) {
    return Dilate ? _mm_max_epu8(a, b) : _mm_min_epu8(a, b);
}
// The neighbour moved by its weight: n - w saturated at 0 (dilatation),
// n + w saturated at 255 (erosion).
template <bool Dilate>
inline __m128i moved(__m128i n, __m128i w) {
    return Dilate ? _mm_subs_epu8(n, w) : _mm_adds_epu8(n, w);
}
#endif
template <bool Dilate>
inline int best(int a, int b) {
    return Dilate ? (a > b ? a : b) : (a < b ? a : b);
}

// Columns of one strip of a grey step. The ring of row windows of a strip,
// 2r + 1 rows of r + 1 windows of kStrip bytes (16 KiB at radius 15), stays
// in the first-level cache, which the ring of whole rows would not.
const int kStrip = 32;

#if defined(__x86_64__)
// The full-strip kernels again on 32-byte vectors, for processors that have
// them: one vector is one strip. Same terms, same order.
template <bool Dilate>
__attribute__((target("avx2"))) inline __m256i best256(__m256i a, __m256i b) {
    return Dilate ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
}

template <bool Dilate>
__attribute__((target("avx2"))) void window_level_avx2(const unsigned char* prev, const unsigned char* row, int h,
                                                        unsigned char* cur) {
    __m256i v = _mm256_loadu_si256((const __m256i*)prev);
    v = best256<Dilate>(v, _mm256_loadu_si256((const __m256i*)(row + h)));
    v = best256<Dilate>(v, _mm256_loadu_si256((const __m256i*)(row - h)));
    _mm256_storeu_si256((__m256i*)cur, v);
}

template <bool Dilate>
__attribute__((target("avx2"))) void strip_row_avx2(const unsigned char* ring, const int* tp, const int* nterms,
                                                     int r, const unsigned char* centre, unsigned char* out) {
    __m256i a = _mm256_loadu_si256((const __m256i*)centre);
    for (int d = 1; d <= r; ++d) {
        __m256i m = _mm256_loadu_si256((const __m256i*)(ring + tp[0]));
        for (int t = 1; t < nterms[d]; ++t) m = best256<Dilate>(m, _mm256_loadu_si256((const __m256i*)(ring + tp[t])));
        tp += nterms[d];
        const __m256i wd = _mm256_set1_epi8((char)d);
        a = best256<Dilate>(a, Dilate ? _mm256_subs_epu8(m, wd) : _mm256_adds_epu8(m, wd));
    }
    _mm256_storeu_si256((__m256i*)out, a);
}
#endif

// Horizontal best of framed row y over the windows [j - h, j + h], h = 0..r,
// for the w interior columns j0 .. j0 + w - 1, into out[h * kStrip + j - j0].
template <bool Dilate>
void row_windows(int y, int j0, int w, unsigned char* out) {
    const int r = s.r;
    const unsigned char* row = s.imbyte + (size_t)y * s.longx + r + j0;
    std::memcpy(out, row, (size_t)w);
    for (int h = 1; h <= r; ++h) {
        const unsigned char* prev = out + (size_t)(h - 1) * kStrip;
        unsigned char* cur = out + (size_t)h * kStrip;
        int j = 0;
#if defined(__x86_64__)
        if (w == kStrip && morpho_engine::use_avx2) {
            window_level_avx2<Dilate>(prev, row, h, cur);
            continue;
        }
#endif
#if defined(__SSE2__)
        for (; j + 16 <= w; j += 16) {
            __m128i v = _mm_loadu_si128((const __m128i*)(prev + j));
            v = best<Dilate>(v, _mm_loadu_si128((const __m128i*)(row + j + h)));
            v = best<Dilate>(v, _mm_loadu_si128((const __m128i*)(row + j - h)));
            _mm_storeu_si128((__m128i*)(cur + j), v);
        }
#endif
        for (; j < w; ++j) cur[j] = (unsigned char)best<Dilate>(prev[j], best<Dilate>(row[j + h], row[j - h]));
    }
}

// Row i of a grey step point by point: out[j] = best of centre[j] and of
// centre[j + voisin[k]] moved by boule[k] over every k. For the smallest
// discs (up to 12 points) this beats building the row windows.
template <bool Dilate>
void grey_row_direct(const unsigned char* centre, unsigned char* out, int n, const int* voisin, const int* boule, int maxv) {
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

// Grey step by nested discs. A disc point at squared distance x has weight
// w = (int)(sqrt(x) + 0.5), and w <= d exactly when x <= d^2 + d (sqrt(x) +
// 0.5 is never a whole number for a whole x). So the best over the disc of
// "neighbour moved by its weight" is the best over d = 0..r of "best
// neighbour in D_d, moved by d", D_d the points with x <= min(d^2 + d, r^2):
// every point is counted at its own weight, and counting it again at a larger
// d moves it further, which never wins. D_d is a union of row windows, each
// the horizontal best of one framed row (row_windows), kept for the 2r + 1
// framed rows around the current one in a ring. The area is done in strips
// of kStrip columns, each strip top to bottom.
template <bool Dilate>
void grey_step() {
    const int r = s.r, dx = s.dx, dy = s.dy, span = 2 * r + 1;
    if (r <= 2) {
        for (int i = 0; i < dy; ++i)
            grey_row_direct<Dilate>(s.imbyte + at(i, 0), s.result + at(i, 0), dx, s.voisin, s.boule, s.maxv);
        return;
    }
    const size_t plane = (size_t)(r + 1) * kStrip;
    // Terms of each d: disc row m and window half width h.
    int tm[256], th[256], nterms[16];
    int n = 0;
    for (int d = 1; d <= r; ++d) {
        const int dd = d * d + d < s.r2 ? d * d + d : s.r2;
        nterms[d] = 0;
        for (int m = -r; m <= r; ++m) {
            if (m * m > dd) continue;
            int h = 0;
            while ((h + 1) * (h + 1) + m * m <= dd) ++h;
            tm[n] = m;
            th[n] = h;
            ++n;
            ++nterms[d];
        }
    }
    // Offsets of the terms in the ring for each phase i % span of the ring
    // (row i + r + m of the framed channel lives in slot (i + r + m) % span).
    int* offsets = s.phase;
    for (int p = 0; p < span; ++p)
        for (int t = 0; t < n; ++t)
            offsets[p * 256 + t] = (int)((size_t)((p + r + tm[t]) % span) * plane + (size_t)th[t] * kStrip);
    for (int j0 = 0; j0 < dx; j0 += kStrip) {
        const int w = dx - j0 < kStrip ? dx - j0 : kStrip;
        for (int y = 0; y < span - 1; ++y) row_windows<Dilate>(y, j0, w, s.work + (size_t)(y % span) * plane);
        for (int i = 0; i < dy; ++i) {
            // Framed rows i .. i + 2r are disc rows -r .. r; the last one enters.
            row_windows<Dilate>(i + span - 1, j0, w, s.work + (size_t)((i + span - 1) % span) * plane);
            const int* term = offsets + (i % span) * 256;
            const unsigned char* ring = s.work;
            const unsigned char* centre = ring + (size_t)((i + r) % span) * plane;
            unsigned char* out = s.result + at(i, j0);
            int j = 0;
#if defined(__x86_64__)
            if (w == kStrip && morpho_engine::use_avx2) {
                strip_row_avx2<Dilate>(ring, term, nterms, r, centre, out);
                j = kStrip;
            }
#endif
#if defined(__SSE2__)
            if (w == kStrip && j == 0) {
                __m128i a0 = _mm_loadu_si128((const __m128i*)centre);
                __m128i a1 = _mm_loadu_si128((const __m128i*)(centre + 16));
                const int* tp = term;
                for (int d = 1; d <= r; ++d) {
                    __m128i m0 = _mm_loadu_si128((const __m128i*)(ring + tp[0]));
                    __m128i m1 = _mm_loadu_si128((const __m128i*)(ring + tp[0] + 16));
                    for (int t = 1; t < nterms[d]; ++t) {
                        m0 = best<Dilate>(m0, _mm_loadu_si128((const __m128i*)(ring + tp[t])));
                        m1 = best<Dilate>(m1, _mm_loadu_si128((const __m128i*)(ring + tp[t] + 16)));
                    }
                    tp += nterms[d];
                    const __m128i wd = _mm_set1_epi8((char)d);
                    a0 = best<Dilate>(a0, moved<Dilate>(m0, wd));
                    a1 = best<Dilate>(a1, moved<Dilate>(m1, wd));
                }
                _mm_storeu_si128((__m128i*)out, a0);
                _mm_storeu_si128((__m128i*)(out + 16), a1);
                j = kStrip;
            }
#endif
            for (; j < w; ++j) {
                int a = centre[j];
                const int* tp = term;
                for (int d = 1; d <= r; ++d) {
                    int m = ring[tp[0] + j];
                    for (int t = 1; t < nterms[d]; ++t) m = best<Dilate>(m, ring[tp[t] + j]);
                    tp += nterms[d];
                    const int v = Dilate ? m - d : m + d;
                    if (Dilate ? v > a : v < a) a = v;
                }
                out[j] = (unsigned char)a;
            }
        }
    }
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
    kv_ptr<uint64_t> bits;
    kv_ptr<int> phase;
    if (morpho_operation <= 4) {
        // The grey steps' ring: 2r + 1 framed rows of r + 1 windows.
        size_t ring;
        ring = (size_t)(2 * st.r + 1) * (size_t)(st.r + 1) * kStrip;
        work = kv_alloc<unsigned char>(ring);
        if (!work) return BAD_MEM;
        phase = kv_alloc<int>((size_t)(2 * st.r + 1) * 256);
        if (!phase) return BAD_MEM;
    } else if (morpho_operation <= 8) {
        work = kv_alloc<unsigned char>(st.nbyte);
        if (!work) return BAD_MEM;
    }
    if (morpho_operation == 9) {
        // The skeleton's tiles are words of 64 pixels of a row, in two bit
        // planes with a zero word on each side and a zero row above and below;
        // its change table takes ten words per place of a plane.
        size_t places = 0;
        if (!kv_mul_ok(((size_t)st.dx + 63) / 64 + 2, (size_t)st.dy + 2, &places) || places > 0xffffffffu ||
            !kv_mul_ok(places, 10, &st.nwork))
            return BAD_MEM;
        stamp = kv_alloc<unsigned>(st.nwork);
        if (!stamp) return BAD_MEM;
        bits = kv_alloc<uint64_t>(2 * places);
        if (!bits) return BAD_MEM;
    }
    st.image = image.get();
    st.imbyte = imbyte.get();
    st.result = result.get();
    st.voisin = voisin.get();
    st.boule = boule.get();
    st.work = work.get();
    st.stamp = stamp.get();
    st.bits = bits.get();
    st.phase = phase.get();
    s = st;
    build_disc();

    const size_t dx = (size_t)s.dx;
    unsigned char* plane = s.image;
    for (int color = 0; color < nboctet; ++color) {
        for (int i = 0; i < s.dy; ++i) {
            const unsigned char* row = img_row(srcimg, srcimg->sty + (unsigned)i) + (size_t)srcimg->stx * nboctet;
            unsigned char* out = plane + (size_t)i * dx;
            if (nboctet == 1) {
                std::memcpy(out, row, dx);
            } else {
                channel_in(row, color, out, dx);
            }
        }
        for (int step = 0; step < 3 && kSteps[morpho_operation][step] >= 0; ++step) run_step(kSteps[morpho_operation][step]);
        for (int i = 0; i < s.dy; ++i) {
            unsigned char* row = img_row(desimg, desimg->sty + (unsigned)i) + (size_t)desimg->stx * nboctet;
            const unsigned char* in = plane + (size_t)i * dx;
            if (nboctet == 1) {
                std::memcpy(row, in, dx);
            } else {
                channel_out(in, color, row, dx);
            }
        }
    }
    s = morpho_engine::State{};
    return NO_ERROR_CODE;
}
