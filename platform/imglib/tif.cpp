// TIF codec over libtiff: information, page count, load of the first page and
// save with the five compression choices.
//
// Loading reads gray, bilevel, palette and RGB pages itself from libtiff's
// decoded strips or tiles (so that gray and palette images stay 8-bit and
// bilevel ones 1-bit); every other photometric kind libtiff can render
// (YCbCr, CMYK, CIE Lab, ...) goes through its RGBA reader and loads 24-bit.
// A strip or tile that fails to decode stops the load: the rows read so far
// are kept and -62 is returned, or -6 when nothing could be read (the
// destination, palette included, is then left as it was). libtiff's messages
// are silenced (it reports through handlers that would print), and its own
// buffers are held to the file image limit.
//
// Saving: compression 0 none, 1 LZW, 2 PackBits, 3 CCITT modified Huffman
// (one-dimensional Group 3 coding, compression tag 2), 4 CCITT Group 4. The
// CCITT schemes take 1-bit images only: another depth, like an unknown
// compression number, gives -9 ("Unsupported compression scheme"). Bilevel images are written as
// min-is-black (palette black, white) or min-is-white (white, black), other
// 1-, 4- and 8-bit palettes as palette images, 8-bit grayscale as gray,
// 24-bit as RGB; strips of about 8 KB.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/imglib/codec_util.h"
#include "platform/imglib/codecs.h"
#include "platform/imglib/safe_save.h"

namespace {

void tiff_silent(const char*, const char*, va_list) {}

void quiet_libtiff() {
    static bool done = [] {
        TIFFSetErrorHandler(tiff_silent);
        TIFFSetWarningHandler(tiff_silent);
        return true;
    }();
    (void)done;
}

struct Tif {
    TIFF* t = nullptr;
    ~Tif() {
        if (t) TIFFClose(t);
    }
};

int open_read(const char* fname, Tif* tf) {
    quiet_libtiff();
    FILE* f = std::fopen(fname, "rb");
    if (!f) return BAD_OPN;
    std::fclose(f);
    // libtiff's own buffers (strips, tiles, tag arrays) are held to the file
    // image limit, so that a lying header cannot ask for more.
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return BAD_MEM;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, (tmsize_t)file_image_limit());
    tf->t = TIFFOpenExt(fname, "rm", opts);  // no memory mapping: a file may shrink under us
    TIFFOpenOptionsFree(opts);
    return tf->t ? NO_ERROR_CODE : BAD_TIFF;
}

struct Layout {
    TiffData td;
    uint16_t bps, spp, photo, planar, sfmt;
    bool raw;  // read by our own strip/tile reader
};

int describe(TIFF* t, Layout* L) {
    std::memset(L, 0, sizeof *L);
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) return BAD_TIFF;
    uint16_t comp = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &L->bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &L->spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &L->planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &L->sfmt);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &L->photo))
        L->photo = L->spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TiffData& td = L->td;
    td.ByteOrder = TIFFIsBigEndian(t) ? 0x4d4d : 0x4949;
    td.width = w;
    td.length = h;
    td.BitsPSample = L->bps;
    td.Comp = comp;
    td.SamplesPPixel = L->spp;
    td.PhotoInt = L->photo;
    td.PlanarCfg = L->planar;
    if (w == 0 || h == 0 || L->spp == 0) return BAD_TIFF;
    bool uint_samples = L->sfmt == SAMPLEFORMAT_UINT || L->sfmt == SAMPLEFORMAT_VOID;
    const uint16_t b = L->bps;
    if (uint_samples && (L->photo == PHOTOMETRIC_MINISWHITE || L->photo == PHOTOMETRIC_MINISBLACK) &&
        (b == 1 || b == 2 || b == 4 || b == 8 || b == 16)) {
        L->raw = true;
        td.vbitcount = b == 1 ? 1 : 8;
    } else if (uint_samples && L->photo == PHOTOMETRIC_PALETTE && L->spp == 1 &&
               (b == 1 || b == 2 || b == 4 || b == 8)) {
        uint16_t *r, *g, *bl;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &bl)) return BAD_TIFF;
        L->raw = true;
        td.vbitcount = b == 1 ? 1 : 8;
    } else if (uint_samples && L->photo == PHOTOMETRIC_RGB && L->spp >= 3 && (b == 8 || b == 16)) {
        L->raw = true;
        td.vbitcount = 24;
    } else {
        char emsg[1024];
        // A sample size or kind nothing here reads has its own code.
        bool known_size = b == 1 || b == 2 || b == 4 || b == 8 || b == 16;
        if (!TIFFRGBAImageOK(t, emsg)) return (!known_size || !uint_samples) ? BAD_BPS : BAD_TIFF;
        td.vbitcount = 24;
    }
    return check_file_image_size(w, h, td.vbitcount);
}

inline unsigned sample_at(const uint8_t* row, size_t k, unsigned bps) {
    switch (bps) {
        case 8: return row[k];
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * k, 2);
            return v >> 8;
        }
        case 4: return (k & 1) ? (row[k >> 1] & 15u) : (unsigned)(row[k >> 1] >> 4);
        case 2: return (row[k >> 2] >> (6 - 2 * (k & 3))) & 3u;
        default: return (row[k >> 3] >> (7 - (k & 7))) & 1u;
    }
}

// Our reader: strips or tiles of gray, bilevel, palette and RGB pages.
int read_raw(TIFF* t, const Layout& L, imgdes* des) {
    const unsigned w = L.td.width, h = L.td.length;
    const bool separate = L.planar == PLANARCONFIG_SEPARATE && L.spp > 1;
    const bool rgb = L.photo == PHOTOMETRIC_RGB;
    const unsigned planes = separate ? (rgb ? 3 : 1) : 1;
    const unsigned step = separate ? 1 : L.spp;  // samples per pixel within a block
    const bool tiled = TIFFIsTiled(t);
    uint32_t bw = w, bh = h;
    uint64_t bsize, rowbytes;
    if (tiled) {
        if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &bw) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &bh)) return BAD_TIFF;
        bsize = TIFFTileSize64(t);
        rowbytes = TIFFTileRowSize64(t);
    } else {
        uint32_t rps = h;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
        bh = rps == 0 || rps > h ? h : rps;
        bsize = TIFFStripSize64(t);
        rowbytes = TIFFScanlineSize64(t);
    }
    if (bw == 0 || bh == 0 || bsize == 0 || rowbytes == 0) return BAD_TIFF;
    if ((uint64_t)bw * step * L.bps > rowbytes * 8 || rowbytes * bh > bsize) return BAD_TIFF;
    if (bsize > file_image_limit()) return BAD_MEM;
    kv_ptr<uint8_t> buf = kv_alloc<uint8_t>((size_t)bsize);
    if (!buf) return BAD_MEM;

    const bool invert = L.photo == PHOTOMETRIC_MINISWHITE;
    const unsigned maxv = (1u << (L.bps > 8 ? 8 : L.bps)) - 1;
    const bool gray = L.photo != PHOTOMETRIC_PALETTE && !rgb;
    long blocks_read = 0;
    for (unsigned p = 0; p < planes; ++p) {
        for (uint32_t by = 0; by < h; by += bh) {
            for (uint32_t bx = 0; bx < w; bx += bw) {
                tmsize_t n = tiled ? TIFFReadEncodedTile(t, TIFFComputeTile(t, bx, by, 0, (uint16_t)p), buf.get(),
                                                         (tmsize_t)bsize)
                                   : TIFFReadEncodedStrip(t, TIFFComputeStrip(t, by, (uint16_t)p), buf.get(),
                                                          (tmsize_t)bsize);
                unsigned want = bh < h - by ? bh : h - by;
                if (n < 0 || (uint64_t)n < rowbytes * (tiled ? bh : want))
                    return blocks_read ? BAD_DATA_IN_FILE : BAD_TIFF;
                ++blocks_read;
                unsigned cols = bw < w - bx ? bw : w - bx;
                for (unsigned r = 0; r < want; ++r) {
                    const uint8_t* s = buf.get() + (size_t)(r * rowbytes);
                    uint8_t* o = img_row(des, by + r);
                    if (L.td.vbitcount == 1 && step == 1 && bx % 8 == 0) {
                        // Whole bytes when the block starts on a byte (tile widths are
                        // multiples of 16; a file that says otherwise goes pixel by pixel).
                        size_t nb = (cols + 7) / 8;
                        uint8_t* d = o + bx / 8;
                        for (size_t i = 0; i < nb; ++i) d[i] = invert ? (uint8_t)~s[i] : s[i];
                        if (cols % 8) d[nb - 1] &= (uint8_t)(0xff00 >> (cols % 8));
                    } else if (L.td.vbitcount == 1) {
                        for (unsigned x = 0; x < cols; ++x) {
                            unsigned v = sample_at(s, (size_t)x * step, 1);
                            codec::put_index(o, bx + x, 1, invert ? v ^ 1 : v);
                        }
                    } else if (rgb) {
                        for (unsigned x = 0; x < cols; ++x) {
                            uint8_t* d = o + 3 * (size_t)(bx + x);
                            if (separate) {
                                d[2 - p] = (uint8_t)sample_at(s, x, L.bps);
                            } else {
                                size_t k = (size_t)x * step;
                                d[2] = (uint8_t)sample_at(s, k, L.bps);
                                d[1] = (uint8_t)sample_at(s, k + 1, L.bps);
                                d[0] = (uint8_t)sample_at(s, k + 2, L.bps);
                            }
                        }
                    } else {
                        for (unsigned x = 0; x < cols; ++x) {
                            unsigned v = sample_at(s, (size_t)x * step, L.bps);
                            if (gray) {
                                if (L.bps < 8) v = v * 255 / maxv;
                                if (invert) v = 255 - v;
                            }
                            o[bx + x] = (uint8_t)v;
                        }
                    }
                }
            }
        }
    }
    return NO_ERROR_CODE;
}

struct RgbaImage {
    TIFFRGBAImage img;
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

// libtiff's RGBA reader, one band of rows (a strip or a row of tiles) at a
// time so that a band that fails stops the load with the rows before it.
int read_rgba(TIFF* t, const Layout& L, imgdes* des) {
    const unsigned w = L.td.width, h = L.td.length;
    uint32_t band = h;
    if (TIFFIsTiled(t)) TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
    else TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
    if (band == 0 || band > h) band = h;
    size_t cells;
    if (!kv_mul_ok(w, band, &cells) || !kv_mul_ok(cells, 4, &cells) || cells > file_image_limit()) return BAD_MEM;
    kv_ptr<uint32_t> raster = kv_alloc<uint32_t>(cells / 4);
    if (!raster) return BAD_MEM;
    RgbaImage ri;
    char emsg[1024];
    if (!TIFFRGBAImageBegin(&ri.img, t, 1, emsg)) return BAD_TIFF;
    ri.begun = true;
    ri.img.req_orientation = ORIENTATION_TOPLEFT;
    for (uint32_t y = 0; y < h; y += band) {
        uint32_t n = band < h - y ? band : h - y;
        ri.img.row_offset = (int)y;
        ri.img.col_offset = 0;
        if (!TIFFRGBAImageGet(&ri.img, raster.get(), w, n)) return y ? BAD_DATA_IN_FILE : BAD_TIFF;
        for (uint32_t r = 0; r < n; ++r) {
            uint8_t* o = img_row(des, y + r);
            const uint32_t* s = raster.get() + (size_t)r * w;
            for (unsigned x = 0; x < w; ++x) {
                o[3 * x] = (uint8_t)TIFFGetB(s[x]);
                o[3 * x + 1] = (uint8_t)TIFFGetG(s[x]);
                o[3 * x + 2] = (uint8_t)TIFFGetR(s[x]);
            }
        }
    }
    return NO_ERROR_CODE;
}

void set_loaded_palette(TIFF* t, const Layout& L, imgdes* des) {
    RGBQUAD pal[256];
    int n = 0;
    if (L.td.vbitcount == 24) {
        des->imgtype = 0;
        return;
    }
    if (L.photo == PHOTOMETRIC_PALETTE) {
        uint16_t *r, *g, *b;
        TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b);
        n = 1 << L.bps;
        // Some writers store 8-bit values in the 16-bit colour map.
        bool eight = true;
        for (int i = 0; i < n; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255) eight = false;
        for (int i = 0; i < n; ++i) {
            int sh = eight ? 0 : 8;
            pal[i] = RGBQUAD{(BYTE)(b[i] >> sh), (BYTE)(g[i] >> sh), (BYTE)(r[i] >> sh), 0};
        }
    } else {
        n = L.td.vbitcount == 1 ? 2 : 256;
        for (int i = 0; i < n; ++i) {
            BYTE v = (BYTE)(n == 2 ? i * 255 : i);
            pal[i] = RGBQUAD{v, v, v, 0};
        }
    }
    codec::set_palette(des, pal, n);
}

// libtiff writes a save through these, so that every byte goes through the
// SafeSave and its failures are kept.
tmsize_t save_read(thandle_t h, void* buf, tmsize_t n) {
    return (tmsize_t)::read(static_cast<SafeSave*>(h)->fd, buf, (size_t)n);
}
tmsize_t save_write(thandle_t h, void* buf, tmsize_t n) {
    return safe_write(static_cast<SafeSave*>(h), buf, (size_t)n) ? n : (tmsize_t)-1;
}
toff_t save_seek(thandle_t h, toff_t off, int whence) {
    return (toff_t)::lseek(static_cast<SafeSave*>(h)->fd, (off_t)off, whence);
}
int save_close(thandle_t) { return 0; }
toff_t save_size(thandle_t h) {
    struct stat st;
    return fstat(static_cast<SafeSave*>(h)->fd, &st) == 0 ? (toff_t)st.st_size : 0;
}
int save_map(thandle_t, void**, toff_t*) { return 0; }
void save_unmap(thandle_t, void*, toff_t) {}

}  // namespace

int tiffinfo(const char* fname, TiffData* tdat) {
    Tif tf;
    int rc = open_read(fname, &tf);
    if (rc) return rc;
    Layout L;
    rc = describe(tf.t, &L);
    if (rc == 0) *tdat = L.td;
    return rc;
}

int tiffgetpageinfo(const char* fname, int* totalPages, int* pageArray, int arrayElems) {
    Tif tf;
    int rc = open_read(fname, &tf);
    if (rc) return rc;
    int n = (int)TIFFNumberOfDirectories(tf.t);
    if (totalPages) *totalPages = n;
    for (int i = 0; pageArray && i < arrayElems && i < n; ++i) pageArray[i] = i;
    return NO_ERROR_CODE;
}

int loadtif(const char* fname, imgdes* des) {
    Tif tf;
    int rc = open_read(fname, &tf);
    if (rc) return rc;
    Layout L;
    rc = describe(tf.t, &L);
    if (rc) return rc;
    rc = codec::check_dest(des, L.td.width, L.td.length, L.td.vbitcount);
    if (rc) return rc;
    rc = L.raw ? read_raw(tf.t, L, des) : read_rgba(tf.t, L, des);
    // A refused page leaves the destination as it was.
    if (rc == 0 || rc == BAD_DATA_IN_FILE) set_loaded_palette(tf.t, L, des);
    return rc;
}

int savetif(const char* fname, imgdes* src, int comp) {
    int rc = check_save_source(src);
    if (rc) return rc;
    const int bpp = src->bmh->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    uint16_t tag;
    switch (comp) {
        case 0: tag = COMPRESSION_NONE; break;
        case 1: tag = COMPRESSION_LZW; break;
        case 2: tag = COMPRESSION_PACKBITS; break;
        case 3: tag = COMPRESSION_CCITTRLE; break;
        case 4: tag = COMPRESSION_CCITTFAX4; break;
        default: return BAD_CMP;
    }
    if ((comp == 3 || comp == 4) && bpp != 1) return BAD_CMP;
    const unsigned w = img_area_w(src), h = img_area_h(src);
    kv_ptr<uint8_t> row = kv_alloc<uint8_t>((size_t)w * 3 + 8);
    if (!row) return BAD_MEM;

    uint16_t photo;
    bool flip24 = bpp == 24;
    if (bpp == 24) photo = PHOTOMETRIC_RGB;
    else if (bpp == 1 && codec::palette_is_black_white(src)) photo = PHOTOMETRIC_MINISBLACK;
    else if (bpp == 1 && src->palette && src->colors >= 2 && src->palette[0].rgbRed == 255 &&
             src->palette[0].rgbGreen == 255 && src->palette[0].rgbBlue == 255 && src->palette[1].rgbRed == 0 &&
             src->palette[1].rgbGreen == 0 && src->palette[1].rgbBlue == 0)
        photo = PHOTOMETRIC_MINISWHITE;
    else if (bpp == 8 && (src->imgtype == 1 || codec::palette_is_gray_ramp(src))) photo = PHOTOMETRIC_MINISBLACK;
    else photo = PHOTOMETRIC_PALETTE;
    if (photo == PHOTOMETRIC_PALETTE && (!src->palette || src->colors <= 0)) return BAD_BPP;

    if (comp == 0 && (((unsigned long long)w * (bpp == 24 ? 24 : bpp) + 7) / 8) * h > TIF_MAX_DATA) return BAD_RANGE;

    quiet_libtiff();
    SafeSave out;
    rc = safe_begin(&out, fname);
    if (rc) return rc;
    Tif tf;
    tf.t = TIFFClientOpen(fname, "w", (thandle_t)&out, save_read, save_write, save_seek, save_close, save_size,
                          save_map, save_unmap);
    if (!tf.t) {
        // The header is written at once: its write may be what failed.
        rc = safe_error(&out) ? safe_error(&out) : BAD_CRT;
        safe_discard(&out);
        return rc;
    }
    TIFF* t = tf.t;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, (uint16_t)(bpp == 24 ? 8 : bpp));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)(bpp == 24 ? 3 : 1));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo);
    TIFFSetField(t, TIFFTAG_COMPRESSION, tag);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (photo == PHOTOMETRIC_PALETTE) {
        const int n = 1 << bpp;
        uint16_t r[256] = {}, g[256] = {}, b[256] = {};
        for (int i = 0; i < n && i < src->colors; ++i) {
            r[i] = (uint16_t)(src->palette[i].rgbRed * 257);
            g[i] = (uint16_t)(src->palette[i].rgbGreen * 257);
            b[i] = (uint16_t)(src->palette[i].rgbBlue * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
    }
    bool ok = true;
    for (unsigned y = 0; y < h && ok; ++y) {
        codec::area_row(src, y, row.get());
        if (flip24)
            for (unsigned x = 0; x < w; ++x) std::swap(row[3 * (size_t)x], row[3 * (size_t)x + 2]);
        ok = TIFFWriteScanline(t, row.get(), y, 0) >= 0;
    }
    ok = ok && TIFFFlush(t);
    TIFFClose(tf.t);
    tf.t = nullptr;
    // libtiff's own failures (a file outgrowing 4 GiB) are files not made.
    if (!ok) safe_fail(&out, 0);
    return safe_commit(&out);
}
