// skelet_2: thinning of every channel of a two-level area to lines one pixel
// wide (r = 1, frame 0). Contract and rules: morpho.h.
//
// Each pass removes the foreground pixels whose 3 x 3 neighbourhood matches
// the pass's template, deciding every pixel on the channel as it was before
// the pass; an iteration is the eight passes; the thinning stops after an
// iteration that removed nothing. A call keeps all its state in its own
// records, so the channels of a 24-bit area thin at the same time.
//
// The decisions only ask whether pixels are zero, so the passes run on a
// bit plane of the foreground in tiles of 8 x 8 pixels, a word each (byte r
// is the tile's row r, bit c of it column c), with a column of zero tiles on
// each side and a row of them above and below standing for the frame; the
// pixels of the last tiles beyond the area are zero too. A tile of 8 x 8
// rather than a row of 64 pixels: a front that moves sideways runs through
// one row of tiles in eight rows of pixels instead of one. At the end a pixel
// keeps its value where its bit survived and becomes 0 elsewhere.
//
// Work is skipped where nothing can happen. A pass decides a pixel from its
// 3 x 3 neighbourhood only, and the same template came round eight passes
// earlier; if no pixel of the tile and none next to it has changed since that
// pass, the neighbourhoods are what they were then, and then the tile removed
// nothing, so it removes nothing now. So a tile that changed in pass q is
// visited in passes q + 1 .. q + 8, and so is each neighbour tile that has a
// changed pixel as a neighbour (the one above when the tile's top row
// changed, the one above and to the left when its top left pixel did, ...).
// Each tile keeps the last pass that must visit it, and the list of tiles to
// visit holds each tile once: a change costs at most nine stamps, a pass a
// walk over its list.
//
// On several threads a channel is also cut into bands of tile rows. A band
// keeps its own plane of its rows and of a halo of kBlock tile rows (8 *
// kBlock pixel rows) on each side, and runs kBlock iterations alone. Beyond
// the halo it holds one more tile row that it never visits: the row as it
// was at the start of the block, which wrongs the halo far less than zeros
// would (a band would thin everything crossing its edge). A wrong pixel row
// reaches one row further inward per pass, so after those passes the band's
// own rows are still exactly those of the whole channel. Then each band takes its halo rows
// from the bands that own them, and a halo tile that differs counts as a
// change of the last pass. Once an iteration has removed nothing the channel
// no longer changes, so the iterations run to the end of a block change
// nothing: every split gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "algorithms/filters/channel_copy.h"
#include "algorithms/morphology/morpho.h"
#include "algorithms/morphology/morpho_engine.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

typedef unsigned char u8;
typedef uint64_t u64;

// The passes in their order, the neighbours that must be 0 / non-zero:
//   0 west edge          NW W SW / NE E SE
//   1 north-west corner  W NW N  / E SE S
//   2 north edge         NW N NE / SW S SE
//   3 north-east corner  N NE E  / W SW S
//   4 east edge          NE E SE / NW W SW
//   5 south-east corner  E SE S  / W NW N
//   6 south edge         SW S SE / NW N NE
//   7 south-west corner  W SW S  / N NE E

// Iterations a band runs between two exchanges of its halo rows, which is
// also the halo's height in tile rows.
const int kBlock = 4;
// Owned tile rows a band shows its neighbours at each end: halo and the row
// held beyond it.
const int kShow = kBlock + 1;

// The padding's stamp: never visited.
const unsigned kNever = 0xffffffffu;

// A tile moved so that each pixel sees its neighbour on one side, from the
// tile and the one beyond that side.
const u64 kCol0 = 0x0101010101010101ull, kCol7 = 0x8080808080808080ull;
inline u64 from_north(u64 t, u64 up) { return (t << 8) | (up >> 56); }
inline u64 from_south(u64 t, u64 dn) { return (t >> 8) | (dn << 56); }
inline u64 from_west(u64 t, u64 l) { return ((t << 1) & ~kCol0) | ((l >> 7) & kCol0); }
inline u64 from_east(u64 t, u64 r) { return ((t >> 1) & ~kCol7) | ((r << 7) & kCol7); }

// The pixels of tile mid that template T removes: those whose three
// neighbours of the template's zero side are all 0 and of its other side all
// non-zero. The moves are permutations of bits, so they go through | and &:
// three neighbours in a column are one move of the column's or / and.
template <int T>
inline u64 removed(const u64* mid, long stride) {
    const u64* up = mid - stride;
    const u64* dn = mid + stride;
    const u64 c = mid[0], l = mid[-1], r = mid[1];
    const u64 n = from_north(c, up[0]), s = from_south(c, dn[0]);
    const u64 nl = from_north(l, up[-1]), nr = from_north(r, up[1]);
    const u64 sl = from_south(l, dn[-1]), sr = from_south(r, dn[1]);
    u64 zero = 0, full = 0;
    if constexpr (T == 0) {  // west edge: NW W SW 0, NE E SE set
        zero = from_west(n | c | s, nl | l | sl);
        full = from_east(n & c & s, nr & r & sr);
    } else if constexpr (T == 4) {  // east edge
        zero = from_east(n | c | s, nr | r | sr);
        full = from_west(n & c & s, nl & l & sl);
    } else if constexpr (T == 2) {  // north edge: NW N NE 0, SW S SE set
        zero = from_west(n, nl) | n | from_east(n, nr);
        full = from_west(s, sl) & s & from_east(s, sr);
    } else if constexpr (T == 6) {  // south edge
        zero = from_west(s, sl) | s | from_east(s, sr);
        full = from_west(n, nl) & n & from_east(n, nr);
    } else if constexpr (T == 1) {  // north-west corner: W NW N 0, E SE S set
        zero = n | from_west(c | n, l | nl);
        full = s & from_east(c & s, r & sr);
    } else if constexpr (T == 3) {  // north-east corner: N NE E 0, W SW S set
        zero = n | from_east(c | n, r | nr);
        full = s & from_west(c & s, l & sl);
    } else if constexpr (T == 5) {  // south-east corner: E SE S 0, W NW N set
        zero = s | from_east(c | s, r | sr);
        full = n & from_west(c & n, l & nl);
    } else {  // south-west corner: W SW S 0, N NE E set
        zero = s | from_west(c | s, l | sl);
        full = n & from_east(c & n, r & nr);
    }
    return c & ~zero & full;
}

// One band of one channel. Place row 0 and the last are zero tiles, place
// row 1 is tile row w0; tiles 1 .. cols of a place row are the pixels.
struct Band {
    int c;           // channel
    int w0, w1;      // tile rows held, [w0, w1)
    int o0, o1;      // tile rows owned, [o0, o1)
    long stride;     // cols + 2
    size_t places;   // (w1 - w0 + 2) * stride
    size_t own_lo, own_hi;  // places of the owned rows
    u64* a;          // the tiles between passes
    u64* fresh;      // new tiles of those a pass changed
    unsigned* until; // last pass that must visit the tile
    unsigned* list;  // tiles to visit, each once
    unsigned* changed;
    u64* shown[2];   // its first and last kShow owned tile rows after a block
    size_t nlist;
    unsigned pass;
};

// Tile k changed at pass p in the pixels d: the tiles whose pixels have one
// of those as a neighbour are visited up to p + 8 (the tile itself, and a
// neighbour tile when d meets the side or corner next to it). A tile is on
// the list exactly while its stamp is at least the last pass.
inline void stamp(Band& t, size_t n, unsigned p) {
    const unsigned u = t.until[n];
    if (u == kNever) return;
    if (u < p) t.list[t.nlist++] = (unsigned)n;
    t.until[n] = p + 8;
}

inline void touch(Band& t, size_t k, unsigned p, u64 d) {
    const size_t s = (size_t)t.stride;
    stamp(t, k, p);
    if (d & 0xffull) stamp(t, k - s, p);
    if (d & 0xff00000000000000ull) stamp(t, k + s, p);
    if (d & kCol0) stamp(t, k - 1, p);
    if (d & kCol7) stamp(t, k + 1, p);
    if (d & 0x1ull) stamp(t, k - s - 1, p);
    if (d & 0x80ull) stamp(t, k - s + 1, p);
    if (d & 0x0100000000000000ull) stamp(t, k + s - 1, p);
    if (d & 0x8000000000000000ull) stamp(t, k + s + 1, p);
}

// One pass of template T; true when it removed a pixel of an owned row.
template <int T>
bool run_pass(Band& t) {
    const unsigned p = ++t.pass;
    const long s = t.stride;
    size_t kept = 0, nc = 0;
    // Without branches: whether a tile stays on the list and whether it
    // changed follow no pattern the processor could guess.
    for (size_t i = 0; i < t.nlist; ++i) {
        const unsigned k = t.list[i];
        const bool stay = t.until[k] >= p;
        t.list[kept] = k;
        kept += stay;
        const u64 m = removed<T>(t.a + k, s);
        t.fresh[nc] = t.a[k] & ~m;
        t.changed[nc] = k;
        nc += stay & (m != 0);
    }
    t.nlist = kept;
    bool own = false;
    for (size_t i = 0; i < nc; ++i) {
        const unsigned k = t.changed[i];
        const u64 d = t.a[k] ^ t.fresh[i];
        t.a[k] = t.fresh[i];
        own |= k >= t.own_lo && k < t.own_hi;
        touch(t, k, p, d);
    }
    return own;
}

bool iteration(Band& t) {
    bool r = run_pass<0>(t);
    r |= run_pass<1>(t);
    r |= run_pass<2>(t);
    r |= run_pass<3>(t);
    r |= run_pass<4>(t);
    r |= run_pass<5>(t);
    r |= run_pass<6>(t);
    r |= run_pass<7>(t);
    return r;
}

// Foreground bits of n bytes into ceil(n / 8) bytes eight bytes apart (row
// r of consecutive tiles).
void pack_row(const u8* in, int n, u8* out, int level) {
    int j = 0;
#if defined(__x86_64__)
    if (level >= simd::SIMD_SSE2)
        for (; j + 16 <= n; j += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(in + j));
            const unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) ^ 0xffffu;
            out[j] = (u8)m;
            out[j + 8] = (u8)(m >> 8);
        }
#else
    (void)level;
#endif
    for (; j < n; j += 8) {
        const int e = n - j < 8 ? n - j : 8;
        unsigned m = 0;
        for (int q = 0; q < e; ++q) m |= (unsigned)(in[j + q] != 0) << q;
        out[j] = (u8)m;
    }
}

// out[j] = in[j] where bit j % 8 of bits[j / 8 * 8] is set, else 0 (out may
// be in).
void unpack_row(const u8* bits, const u8* in, int n, u8* out, int level) {
    int j = 0;
#if defined(__x86_64__)
    if (level >= simd::SIMD_SSE2) {
        const __m128i sel = _mm_set1_epi64x((long long)0x8040201008040201ull);
        for (; j + 16 <= n; j += 16) {
            const __m128i v = _mm_set_epi64x((long long)(bits[j + 8] * 0x0101010101010101ull),
                                             (long long)(bits[j] * 0x0101010101010101ull));
            const __m128i keep = _mm_cmpeq_epi8(_mm_and_si128(v, sel), sel);
            _mm_storeu_si128((__m128i*)(out + j), _mm_and_si128(keep, _mm_loadu_si128((const __m128i*)(in + j))));
        }
    }
#else
    (void)level;
#endif
    for (; j < n; ++j) out[j] = (bits[j & ~7] >> (j & 7)) & 1 ? in[j] : 0;
}

// Words of a band of `places` tiles: the plane, the new words, the three
// tables of an unsigned per place rounded up to whole words, and two copies
// of 2 * kShow rows of `stride` tiles.
size_t band_words(size_t places, size_t stride) { return 2 * places + (3 * places + 1) / 2 + 4 * kShow * stride; }

struct Call {
    int dx = 0, dy = 0, nb = 0;  // area width, height, bytes per pixel
    int cols = 0, trows = 0;     // tiles across and down
    int nbands = 0, band = 0;    // bands per channel, owned tile rows per band
    Band* bands = nullptr;       // channel c's band k at c * nbands + k
    const u8* copy = nullptr;    // the source area, when the destination overlaps it
    const imgdes* src = nullptr;
    imgdes* des = nullptr;
    u8* rows = nullptr;          // two rows of dx bytes per slot
    int threads = 1, level = 0;

    const u8* src_row(int y) const {
        if (copy) return copy + (size_t)y * (size_t)dx * (size_t)nb;
        return img_row(src, src->sty + (unsigned)y) + (size_t)src->stx * (size_t)nb;
    }
    u8* des_row(int y) const { return img_row(des, des->sty + (unsigned)y) + (size_t)des->stx * (size_t)nb; }
    u8* slot_rows() const { return rows + (size_t)(threads > 1 ? par::slot() : 0) * 2 * (size_t)dx; }
    // Tile row i of a band's plane, and the bytes of pixel row y in it.
    u64* tiles(const Band& t, int i) const { return t.a + (size_t)(i - t.w0 + 1) * (size_t)t.stride + 1; }
    u8* bits(const Band& t, int y) const { return (u8*)tiles(t, y >> 3) + (y & 7); }
    const Band& owner(int c, int i) const { return bands[c * nbands + i / band]; }
};

// True when no template can remove a pixel of tile mid: it has none, or
// all its pixels and their neighbours are foreground (every template wants
// three neighbours at 0). Such a tile changes only once a neighbour pixel
// has, and that stamps it.
bool inert(const u64* mid, long stride) {
    const u64 c = mid[0], all = ~0ull;
    if (c == 0) return true;
    if (c != all) return false;
    const u64* up = mid - stride;
    const u64* dn = mid + stride;
    const u64 n = from_north(c, up[0]), s = from_south(c, dn[0]);
    const u64 nb = n & s & from_west(c, mid[-1]) & from_east(c, mid[1]) & from_west(n, from_north(mid[-1], up[-1])) &
                   from_east(n, from_north(mid[1], up[1])) & from_west(s, from_south(mid[-1], dn[-1])) &
                   from_east(s, from_south(mid[1], dn[1]));
    return nb == all;
}

// The band's plane from the source, and on the list for the first
// iteration every tile it works on that could change.
void start_band(const Call& call, Band& t) {
    u8* tmp = call.slot_rows();
    const int y1 = 8 * t.w1 < call.dy ? 8 * t.w1 : call.dy;
    for (int y = 8 * t.w0; y < y1; ++y) {
        const u8* in = call.src_row(y);
        if (call.nb == 3) {
            channel_in(in, t.c, tmp, (size_t)call.dx);
            in = tmp;
        }
        pack_row(in, call.dx, call.bits(t, y), call.level);
    }
    // The rows held beyond the halo (not at the area's top or bottom, where
    // the zero tiles are the frame) are never visited.
    const size_t first = t.w0 > 0 ? 2 : 1, last = (size_t)(t.w1 - t.w0) - (t.w1 < call.trows ? 1 : 0);
    for (size_t k = 0; k < t.places; ++k) t.until[k] = kNever;
    t.nlist = 0;
    for (size_t i = first; i <= last; ++i)
        for (int w = 1; w <= call.cols; ++w) {
            const size_t k = i * (size_t)t.stride + (size_t)w;
            if (inert(t.a + k, t.stride)) {
                t.until[k] = 0;
                continue;
            }
            t.until[k] = 8;
            t.list[t.nlist++] = (unsigned)k;
        }
}

// Copy q of the owned tile rows the other bands read as their halo: the
// first kShow and the last kShow (the same rows twice in a short band).
// A band reads its neighbours' copy of the last block while they write the
// other copy in this one.
u64* shown_row(const Band& t, int q, int i) {
    const int top = i - t.o0 < kShow;
    const int k = top ? i - t.o0 : kShow + i - (t.o1 - kShow);
    return t.shown[q] + (size_t)k * (size_t)t.stride;
}

void show(const Call& call, const Band& t, int q) {
    for (int k = 0; k < kShow; ++k) {
        const int top = t.o0 + k < t.o1 ? t.o0 + k : t.o1 - 1;
        const int bottom = t.o1 - kShow + k >= t.o0 ? t.o1 - kShow + k : t.o0;
        std::memcpy(t.shown[q] + (size_t)k * (size_t)t.stride, call.tiles(t, top), (size_t)call.cols * sizeof(u64));
        std::memcpy(t.shown[q] + (size_t)(kShow + k) * (size_t)t.stride, call.tiles(t, bottom),
                    (size_t)call.cols * sizeof(u64));
    }
}

// The halo rows from copy q of their owners; a tile that differs is a change
// of the band's last pass.
void take_halo(const Call& call, Band& t, int q) {
    for (int i = t.w0; i < t.w1; ++i) {
        if (i == t.o0) i = t.o1;
        if (i >= t.w1) break;
        const u64* from = shown_row(call.owner(t.c, i), q, i);
        u64* to = call.tiles(t, i);
        const size_t base = (size_t)(i - t.w0 + 1) * (size_t)t.stride + 1;
        for (int w = 0; w < call.cols; ++w)
            if (to[w] != from[w]) {
                const u64 d = to[w] ^ from[w];
                to[w] = from[w];
                touch(t, base + (size_t)w, t.pass, d);
            }
    }
}

// Row y of the destination: each channel's kept pixels, 0 elsewhere.
void finish_row(const Call& call, int y) {
    const u8* in = call.src_row(y);
    u8* out = call.des_row(y);
    if (call.nb == 1) {
        unpack_row(call.bits(call.owner(0, y >> 3), y), in, call.dx, out, call.level);
        return;
    }
    u8* tmp = call.slot_rows() + call.dx;
    for (int c = 0; c < 3; ++c) {
        channel_in(in, c, tmp, (size_t)call.dx);
        unpack_row(call.bits(call.owner(c, y >> 3), y), tmp, call.dx, tmp, call.level);
        channel_out(tmp, c, out, (size_t)call.dx);
    }
}

// Both areas are the same pixels: each destination row is then written
// only after its own source row has been read.
bool same_pixels(const imgdes* a, const imgdes* b) {
    return a->ibuff == b->ibuff && a->buffwidth == b->buffwidth && a->bmh->biHeight == b->bmh->biHeight &&
           a->stx == b->stx && a->sty == b->sty;
}

// Bytes spanned by the area's rows.
void area_span(const imgdes* d, int nb, const u8** lo, const u8** hi) {
    *lo = img_row(d, d->endy) + (size_t)d->stx * (size_t)nb;
    *hi = img_row(d, d->sty) + (size_t)img_area_w(d) * (size_t)nb + (size_t)d->stx * (size_t)nb;
}

}  // namespace

int skelet_2(imgdes* srcimg, imgdes* desimg, int nboctet) {
    Call call;
    call.dx = (int)img_area_w(srcimg);
    call.dy = (int)img_area_h(srcimg);
    call.nb = nboctet;
    call.src = srcimg;
    call.des = desimg;
    call.cols = (call.dx + 7) / 8;
    call.trows = (call.dy + 7) / 8;
    call.threads = par::threads();
    call.level = simd::level();

    // Bands: one per channel on one thread; else one per thread for a
    // single channel, and two thirds of that for each of three: the thick
    // parts of a picture, which take the most iterations, fall into few
    // bands, and with a third the bands holding them would set the time.
    // None much shorter than its halo (a band's halo rows are worked twice,
    // by it and by their owner).
    const int channels = nboctet;
    int nbands = 1;
    if (call.threads > 1) {
        const int want = channels == 1 ? call.threads : (2 * call.threads + 2) / 3;
        const int most = call.trows / kBlock;
        nbands = want < most ? want : most;
        if (nbands < 1) nbands = 1;
    }
    call.band = (call.trows + nbands - 1) / nbands;
    call.nbands = (call.trows + call.band - 1) / call.band;
    const int halo = call.nbands > 1 ? kShow : 0;

    // Work memory, all of it before the first pixel is written.
    const size_t stride = (size_t)call.cols + 2;
    const int ntasks = channels * call.nbands;
    size_t total = 0;
    for (int k = 0; k < call.nbands; ++k) {
        const int o0 = k * call.band, o1 = o0 + call.band < call.trows ? o0 + call.band : call.trows;
        const int w0 = o0 - halo > 0 ? o0 - halo : 0, w1 = o1 + halo < call.trows ? o1 + halo : call.trows;
        size_t places = 0;
        if (!kv_mul_ok((size_t)(w1 - w0) + 2, stride, &places) || places > 0xfffffff0u) return BAD_MEM;
        total += band_words(places, stride);
    }
    size_t all = 0, rows_bytes = 0, copy_bytes = 0;
    const int slots = call.threads > 1 ? par::slots() : 1;
    if (!kv_mul_ok(total, (size_t)channels, &all) || !kv_mul_ok((size_t)call.dx * 2, (size_t)slots, &rows_bytes))
        return BAD_MEM;
    kv_ptr<Band> bands = kv_alloc<Band>((size_t)ntasks);
    if (!bands) return BAD_MEM;
    kv_ptr<u64> work = kv_alloc<u64>(all);
    if (!work) return BAD_MEM;
    kv_ptr<u8> rows = kv_alloc<u8>(rows_bytes);
    if (!rows) return BAD_MEM;
    // The destination's rows are written while other bands still read the
    // source: an overlapping but different area reads a copy.
    const u8 *slo, *shi, *dlo, *dhi;
    area_span(srcimg, nboctet, &slo, &shi);
    area_span(desimg, nboctet, &dlo, &dhi);
    kv_ptr<u8> copy;
    if (slo < dhi && dlo < shi && !same_pixels(srcimg, desimg)) {
        if (!kv_mul_ok((size_t)call.dx * (size_t)nboctet, (size_t)call.dy, &copy_bytes)) return BAD_MEM;
        copy = kv_alloc<u8>(copy_bytes);
        if (!copy) return BAD_MEM;
        const size_t rb = (size_t)call.dx * (size_t)nboctet;
        for (int y = 0; y < call.dy; ++y) std::memcpy(copy.get() + (size_t)y * rb, call.src_row(y), rb);
        call.copy = copy.get();
    }
    call.bands = bands.get();
    call.rows = rows.get();

    u64* mem = work.get();
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < call.nbands; ++k) {
            Band& t = call.bands[c * call.nbands + k];
            t.c = c;
            t.o0 = k * call.band;
            t.o1 = t.o0 + call.band < call.trows ? t.o0 + call.band : call.trows;
            t.w0 = t.o0 - halo > 0 ? t.o0 - halo : 0;
            t.w1 = t.o1 + halo < call.trows ? t.o1 + halo : call.trows;
            t.stride = (long)stride;
            t.places = (size_t)(t.w1 - t.w0 + 2) * stride;
            t.own_lo = (size_t)(t.o0 - t.w0 + 1) * stride;
            t.own_hi = (size_t)(t.o1 - t.w0 + 1) * stride;
            t.a = mem;
            t.fresh = t.a + t.places;
            unsigned* u = (unsigned*)(t.fresh + t.places);
            t.until = u;
            t.list = u + t.places;
            t.changed = u + 2 * t.places;
            t.shown[0] = mem + band_words(t.places, stride) - 4 * kShow * stride;
            t.shown[1] = t.shown[0] + 2 * kShow * stride;
            mem += band_words(t.places, stride);
        }

    // Blocks of iterations on every band of the channels still changing;
    // a channel with a single band runs to its end at once. One parallel
    // loop per block: a band starts from the halo its neighbours showed at
    // the end of the last block.
    bool busy[3] = {true, channels > 1, channels > 2};
    for (int block = 0;; ++block) {
        bool more[3] = {false, false, false};
        par::for_range(0, ntasks, 1, [&](int lo, int hi) {
            for (int i = lo; i < hi; ++i) {
                Band& t = call.bands[i];
                if (!busy[t.c]) continue;
                if (block == 0)
                    start_band(call, t);
                else
                    take_halo(call, t, (block - 1) & 1);
                bool r = false;
                if (call.nbands == 1) {
                    while (iteration(t)) {
                    }
                } else {
                    for (int b = 0; b < kBlock; ++b) r = iteration(t);
                    show(call, t, block & 1);
                }
                if (r) __atomic_store_n(&more[t.c], true, __ATOMIC_RELAXED);
            }
        });
        bool any = false;
        for (int c = 0; c < channels; ++c) {
            busy[c] = more[c];
            any |= more[c];
        }
        if (!any) break;
    }

    par::for_range(0, call.dy, 16, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) finish_row(call, y);
    });
    return NO_ERROR_CODE;
}
