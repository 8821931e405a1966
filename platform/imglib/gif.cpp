// GIF files: the head of the file read here, the code stream decoded and
// encoded by giflib.
//
// gifinfo walks the blocks up to the first image descriptor itself (giflib
// does not hand out the LZW code size), so a damaged head is found before
// any pixel is decoded. loadgif decodes the first frame twice: once to
// check every index against the frame's colour table, then to write the rows
// straight into the destination. An index beyond the table makes the file
// unreadable (-17) and leaves the image as it was; a code stream that ends
// early or is damaged keeps the rows decoded so far and answers -62. No
// plane of the whole frame is held, so a file costs the rows it decodes.
#include <cstring>

#include "platform/imglib/codecs2.h"

#ifdef KORVANE_HAVE_GIF
#include <gif_lib.h>
#endif

namespace {

// What the head of the file says about the first frame.
struct GifHead : GifData {
    unsigned left = 0, top = 0, fw = 0, fh = 0;
    const unsigned char* table = nullptr;  // colour table of the frame (RGB triplets)
    int ncolours = 256;                    // entries of that table; 256 when the file has none
};

int parse_head(const unsigned char* p, size_t n, GifHead* out) {
    const unsigned char* end = p + n;
    if (n < 13 || std::memcmp(p, "GIF", 3) != 0) return BAD_GIF;
    GifHead g{};
    if (std::memcmp(p + 3, "87a", 3) == 0)
        g.GIFvers = 87;
    else if (std::memcmp(p + 3, "89a", 3) == 0)
        g.GIFvers = 89;
    else
        return BAD_GIF;
    unsigned sw = kvc2::rd16(p + 6), sh = kvc2::rd16(p + 8);
    unsigned packed = p[10];
    g.BitsColRes = (int)((packed >> 4) & 7) + 1;
    g.BckCol = -1;
    const unsigned char* q = p + 13;
    const unsigned char* gct = nullptr;
    int gct_bits = 0;
    if (packed & 0x80) {
        gct_bits = (int)(packed & 7) + 1;
        size_t len = (size_t)3 << gct_bits;
        if ((size_t)(end - q) < len) return BAD_GIF;
        gct = q;
        q += len;
    }
    int trans = -1;
    for (;;) {
        if (q >= end) return BAD_GIF;
        unsigned b = *q++;
        if (b == 0x21) {
            if (q >= end) return BAD_GIF;
            unsigned label = *q++;
            bool first = true;
            for (;;) {
                if (q >= end) return BAD_GIF;
                size_t len = *q++;
                if (len == 0) break;
                if ((size_t)(end - q) < len) return BAD_GIF;
                if (label == 0xF9 && first && len >= 4) trans = (q[0] & 1) ? q[3] : -1;
                first = false;
                q += len;
            }
        } else if (b == 0x2C) {
            if ((size_t)(end - q) < 9) return BAD_GIF;
            g.left = kvc2::rd16(q);
            g.top = kvc2::rd16(q + 2);
            g.fw = kvc2::rd16(q + 4);
            g.fh = kvc2::rd16(q + 6);
            unsigned ip = q[8];
            q += 9;
            if (g.fw == 0 || g.fh == 0) return BAD_GIF;
            g.Laceflag = (ip >> 6) & 1;
            if (ip & 0x80) {
                int bits = (int)(ip & 7) + 1;
                size_t len = (size_t)3 << bits;
                if ((size_t)(end - q) < len) return BAD_GIF;
                g.table = q;
                g.ncolours = 1 << bits;
                g.BitsPPixel = bits;
                q += len;
            } else if (gct) {
                g.table = gct;
                g.ncolours = 1 << gct_bits;
                g.BitsPPixel = gct_bits;
            } else {
                g.BitsPPixel = 8;
            }
            if (q >= end) return BAD_GIF;
            g.Codesize = *q;
            if (g.Codesize < 1 || g.Codesize > 8) return BAD_GIF;
            break;
        } else {
            return BAD_GIF;  // the trailer or garbage before any image
        }
    }
    g.BckCol = trans;
    // A file without a logical screen size takes the frame's extent.
    g.width = sw ? sw : g.left + g.fw;
    g.length = sh ? sh : g.top + g.fh;
    g.vbitcount = g.BitsPPixel == 1 ? 1 : 8;
    if (int rc = kvc2::image_size_check(g.width, g.length, g.vbitcount)) return rc;
    *out = g;
    return NO_ERROR_CODE;
}

#ifdef KORVANE_HAVE_GIF
struct MemSource {
    const unsigned char* p;
    size_t left;
};

int mem_read(GifFileType* gif, GifByteType* buf, int n) {
    auto* s = static_cast<MemSource*>(gif->UserData);
    size_t k = (size_t)n < s->left ? (size_t)n : s->left;
    std::memcpy(buf, s->p, k);
    s->p += k;
    s->left -= k;
    return (int)k;
}

int writer_write(GifFileType* gif, const GifByteType* buf, int n) {
    auto* w = static_cast<kvc2::Writer*>(gif->UserData);
    w->put(buf, (size_t)n);
    return w->failed ? 0 : n;
}

// Rows of an interlaced frame in the order they are stored.
const int kPassStart[4] = {0, 4, 2, 1};
const int kPassStep[4] = {8, 8, 4, 2};

// Decodes the first frame, handing every row that falls inside the first
// vh rows to put(y, line) (line holds the frame's fw indices) and marking
// *bad_index when an index lies beyond the frame's colour table. 0, -62 when
// the code stream fails part way, -17 when the file's records are wrong.
template <class Put>
int decode_first_frame(const kvc2::FileData& f, const GifHead& g, unsigned vh, int* bad_index, Put put) {
    MemSource src{f.data.get(), f.size};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, mem_read, &err);
    if (!gif) return err == D_GIF_ERR_NOT_ENOUGH_MEM ? BAD_MEM : BAD_GIF;
    int rc = BAD_GIF;
    auto line = kv_alloc<GifPixelType>(g.fw);
    if (!line) {
        DGifCloseFile(gif, &err);
        return BAD_MEM;
    }
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
            bool ok = true;
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    ok = false;
                    break;
                }
            }
            if (!ok) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) break;
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        rc = NO_ERROR_CODE;
        for (int pass = 0; pass < (g.Laceflag ? 4 : 1) && rc == 0; ++pass) {
            unsigned start = g.Laceflag ? (unsigned)kPassStart[pass] : 0;
            unsigned step = g.Laceflag ? (unsigned)kPassStep[pass] : 1;
            for (unsigned r = start; r < g.fh; r += step) {
                if (DGifGetLine(gif, line.get(), (int)g.fw) == GIF_ERROR) {
                    rc = gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM ? BAD_MEM : BAD_DATA_IN_FILE;
                    break;
                }
                for (unsigned c = 0; c < g.fw; ++c)
                    if (line[c] >= g.ncolours) *bad_index = 1;
                if (g.top + r < vh) put(g.top + r, line.get());
            }
        }
        break;
    }
    DGifCloseFile(gif, &err);
    return rc;
}
#endif

}  // namespace

int gifinfo(const char* fname, GifData* info) {
    kvc2::FileData f;
    int rc = kvc2::read_whole_file(fname, &f);
    if (rc) return rc;
    GifHead g;
    rc = parse_head(f.data.get(), f.size, &g);
    if (rc) return rc;
    *info = g;
    return NO_ERROR_CODE;
}

#ifdef KORVANE_HAVE_GIF

int loadgif(const char* fname, imgdes* image) {
    kvc2::FileData f;
    GifHead g;
    int rc = kvc2::begin_load(fname, image, &f, &g, parse_head);
    if (rc) return rc;

    unsigned vw = img_area_w(image), vh = img_area_h(image);
    if (vw > g.width) vw = g.width;
    if (vh > g.length) vh = g.length;
    int bad_index = 0;
    rc = decode_first_frame(f, g, vh, &bad_index, [](unsigned, const GifPixelType*) {});
    if (rc != 0 && rc != BAD_DATA_IN_FILE) return rc;
    if (bad_index) return BAD_GIF;

    unsigned x0 = g.left < vw ? g.left : vw;
    unsigned x1 = g.left + g.fw < vw ? g.left + g.fw : vw;
    int unused = 0;
    int again = decode_first_frame(f, g, vh, &unused, [&](unsigned y, const GifPixelType* line) {
        if (x1 <= x0) return;  // the frame lies right of the area
        unsigned char* row = img_row(image, image->sty + y);
        if (g.vbitcount == 8) {
            std::memcpy(row + image->stx + x0, line + (x0 - g.left), x1 - x0);
            return;
        }
        for (unsigned x = x0; x < x1; ++x) {
            unsigned dx = image->stx + x;
            unsigned char m = (unsigned char)(0x80 >> (dx & 7));
            if (line[x - g.left])
                row[dx >> 3] |= m;
            else
                row[dx >> 3] &= (unsigned char)~m;
        }
    });
    // Only memory can fail the second time, before any row is written.
    if (again == BAD_MEM) return BAD_MEM;

    std::memset(image->palette, 0, sizeof(RGBQUAD) * (size_t)image->colors);
    for (int i = 0; i < image->colors; ++i) {
        RGBQUAD& q = image->palette[i];
        if (g.table && i < g.ncolours) {
            q.rgbRed = g.table[3 * i];
            q.rgbGreen = g.table[3 * i + 1];
            q.rgbBlue = g.table[3 * i + 2];
        } else if (!g.table) {
            BYTE v = (BYTE)(image->colors == 2 ? i * 255 : i);
            q.rgbRed = q.rgbGreen = q.rgbBlue = v;
        }
    }
    image->imgtype = kvc2::gray_ramp_imgtype(image);

    return rc;
}

int savegifex(const char* fname, imgdes* image, int savemode, int transcolor) {
    if (!kvc2::area_ok(image)) return BAD_IBUF;
    int bpp = image->bmh->biBitCount;
    if (bpp != 1 && bpp != 8) return BAD_BPP;
    if (savemode & ~9) return BAD_RANGE;
    int ncol = bpp == 1 ? 2 : 256;
    if (transcolor < -1 || transcolor >= ncol) return BAD_RANGE;
    unsigned w = img_area_w(image), h = img_area_h(image);
    if (w > GIF_MAX_SIDE || h > GIF_MAX_SIDE) return BAD_RANGE;
    bool interlace = (savemode & 1) == 0;
    bool gif89 = (savemode & 8) != 0 || transcolor >= 0;

    auto line = kv_alloc<GifPixelType>(w);
    if (!line) return BAD_MEM;
    ColorMapObject* map = GifMakeMapObject(ncol, nullptr);
    if (!map) return BAD_MEM;
    for (int i = 0; i < ncol; ++i) {
        RGBQUAD q{};
        if (i < image->colors) q = image->palette[i];
        map->Colors[i].Red = q.rgbRed;
        map->Colors[i].Green = q.rgbGreen;
        map->Colors[i].Blue = q.rgbBlue;
    }

    kvc2::Writer out;
    int rc = out.open(fname);
    if (rc) {
        GifFreeMapObject(map);
        return rc;
    }
    int err = 0;
    GifFileType* gif = EGifOpen(&out, writer_write, &err);
    if (!gif) {
        GifFreeMapObject(map);
        out.discard();
        return BAD_MEM;
    }
    EGifSetGifVersion(gif, gif89);
    bool ok = EGifPutScreenDesc(gif, (int)w, (int)h, bpp == 1 ? 1 : 8, 0, map) == GIF_OK;
    if (ok && transcolor >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transcolor;
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)len, ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, (int)w, (int)h, interlace, nullptr) == GIF_OK;
    for (int pass = 0; ok && pass < (interlace ? 4 : 1); ++pass) {
        unsigned start = interlace ? (unsigned)kPassStart[pass] : 0;
        unsigned step = interlace ? (unsigned)kPassStep[pass] : 1;
        for (unsigned y = start; ok && y < h; y += step) {
            const unsigned char* row = img_row(image, image->sty + y);
            for (unsigned x = 0; x < w; ++x) line[x] = (GifPixelType)kvc2::index_at(row, bpp, image->stx + x);
            ok = EGifPutLine(gif, line.get(), (int)w) == GIF_OK;
        }
    }
    bool closed = EGifCloseFile(gif, &err) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok || !closed) {
        // A failed write says what the system said.
        int code = out.failed ? safe_error(&out.save) : err == E_GIF_ERR_NOT_ENOUGH_MEM ? BAD_MEM : BAD_CRT;
        out.discard();
        return code;
    }
    return out.close();
}

#else

int loadgif(const char*, imgdes*) { return BAD_FTPE; }
int savegifex(const char*, imgdes*, int, int) { return BAD_FTPE; }

#endif
