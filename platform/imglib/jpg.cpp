// JPG codec over libjpeg-turbo: information (with density and thumbnail),
// load and save.
//
// libjpeg reports a fatal error through error_exit, which must not return:
// ours jumps back to the setjmp of the calling routine. Every routine keeps
// what must be released after the jump in a plain record (no object with a
// destructor lives between setjmp and the jump) and releases it in one place.
// Messages and warnings are never printed; warnings met while the image data
// are decoded (data ending early, damaged entropy-coded segments) are counted.
//
// Loading: gray files give 8-bit grayscale, every colour file 24-bit. CMYK
// and YCCK files are converted with R = (255 - C)(255 - K) / 255 on the
// plain values; files with the Adobe marker store the values inverted, which
// gives R = C K / 255 (rounded). A file that ends early or holds damaged data
// keeps every row that decoded (libjpeg fills what it could not decode with
// gray) and answers -62; a fatal error after some rows keeps those rows and
// answers -62, before any row -43. The decoder's own working memory (the
// coefficient buffers of a progressive file) is held to the file image limit.
// A Huffman-coded file too small for the blocks it announces (fewer than one
// bit a block) cannot be whole and is refused with -43 by the information
// and load calls, before anything is allocated for it.
//
// The frame type (n of the SOFn marker) is taken from our own walk through
// the markers before the first scan, libjpeg having no field for it.
// Thumbnails: a JFIF thumbnail in the JFIF marker (24-bit RGB, coding 0x13),
// a JFIF extension marker (0x10 JPEG, 0x11 palette, 0x13 RGB), or an EXIF
// thumbnail (coding 0x10 when JPEG-compressed, else 0x13). Sizes above 255
// are reported as 255: the record has one byte for each.
//
// Saving: quality 1..100 (else -1). Mode 0: standard Huffman tables,
// baseline; mode 1: progressive; mode 2: baseline with Huffman tables
// optimised for the image (smaller files, same pixels as mode 0); other modes
// give -1. 8-bit grayscale images (imgtype 1 or the gray ramp palette) are
// written as one-component gray; other 8-bit and 4-bit images through their
// palette as colour; 24-bit as colour; 1-bit images are refused with -26.
// Chroma is subsampled 2 x 2 (libjpeg's default) and a JFIF marker written.
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/imglib/codec_util.h"
#include "platform/imglib/codecs.h"
#include "platform/imglib/safe_save.h"

namespace {

struct ErrMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool counting = false;  // warnings count once the image data are read
    int warnings = 0;
};

void jpg_error_exit(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrMgr*>(c->err)->jump, 1); }
void jpg_output_message(j_common_ptr) {}
void jpg_emit_message(j_common_ptr c, int level) {
    ErrMgr* e = reinterpret_cast<ErrMgr*>(c->err);
    if (level < 0 && e->counting) ++e->warnings;
}

void install(ErrMgr* e, j_common_ptr c) {
    c->err = jpeg_std_error(&e->pub);
    e->pub.error_exit = jpg_error_exit;
    e->pub.output_message = jpg_output_message;
    e->pub.emit_message = jpg_emit_message;
}

uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// ---- information ------------------------------------------------------------

// The n of the first SOFn marker before the first scan, or -1.
int frame_type(FILE* fp) {
    std::rewind(fp);
    if (std::fgetc(fp) != 0xFF || std::fgetc(fp) != 0xD8) return -1;
    for (;;) {
        int c = std::fgetc(fp);
        while (c != EOF && c != 0xFF) c = std::fgetc(fp);
        while (c == 0xFF) c = std::fgetc(fp);
        if (c == EOF) return -1;
        if (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) return c - 0xC0;
        if (c == 0xDA || c == 0xD9) return -1;
        if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue;
        int hi = std::fgetc(fp), lo = std::fgetc(fp);
        if (hi == EOF || lo == EOF) return -1;
        long len = (long)(hi << 8 | lo);
        if (len < 2 || std::fseek(fp, len - 2, SEEK_CUR) != 0) return -1;
    }
}

unsigned char clamp_byte(unsigned v) { return (unsigned char)(v > 255 ? 255 : v); }

// Width and length from the SOF marker of an embedded JPEG stream.
bool embedded_size(const uint8_t* p, size_t n, unsigned* w, unsigned* h) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    size_t i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return false;
        uint8_t m = p[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        size_t len = be16(p + i + 2);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (i + 9 > n || len < 7) return false;
            *h = be16(p + i + 5);
            *w = be16(p + i + 7);
            return true;
        }
        if (m == 0xDA || m == 0xD9 || len < 2) return false;
        i += 2 + len;
    }
    return false;
}

// The EXIF thumbnail of an APP1 "Exif" body (after the six-byte name).
bool exif_thumbnail(const uint8_t* t, size_t n, JPEG_THUMB_DATA* th) {
    if (n < 8) return false;
    bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return false;
    auto u16 = [&](size_t o) -> uint32_t { return le ? (uint32_t)(t[o] | t[o + 1] << 8) : be16(t + o); };
    auto u32 = [&](size_t o) -> uint32_t {
        return le ? (uint32_t)t[o] | (uint32_t)t[o + 1] << 8 | (uint32_t)t[o + 2] << 16 | (uint32_t)t[o + 3] << 24
                  : (uint32_t)t[o] << 24 | (uint32_t)t[o + 1] << 16 | (uint32_t)t[o + 2] << 8 | t[o + 3];
    };
    if (u16(2) != 42) return false;
    uint64_t ifd0 = u32(4);
    if (ifd0 + 2 > n) return false;
    uint64_t count0 = u16((size_t)ifd0);
    uint64_t next = ifd0 + 2 + count0 * 12;
    if (next + 4 > n) return false;
    uint64_t ifd1 = u32((size_t)next);
    if (ifd1 == 0 || ifd1 + 2 > n) return false;
    uint32_t count1 = u16((size_t)ifd1);
    uint32_t w = 0, h = 0, comp = 0, bps = 8, spp = 3, off = 0, len = 0;
    bool has_jpeg = false;
    for (uint32_t k = 0; k < count1; ++k) {
        uint64_t e = ifd1 + 2 + (uint64_t)k * 12;
        if (e + 12 > n) return false;
        uint32_t tag = u16((size_t)e), type = u16((size_t)e + 2);
        uint32_t v = type == 3 ? u16((size_t)e + 8) : u32((size_t)e + 8);
        switch (tag) {
            case 0x0100: w = v; break;
            case 0x0101: h = v; break;
            case 0x0102: bps = v; break;
            case 0x0103: comp = v; break;
            case 0x0115: spp = v; break;
            case 0x0201: off = v, has_jpeg = true; break;
            case 0x0202: len = v; break;
            default: break;
        }
    }
    if (!has_jpeg && w == 0) return false;
    th->hasThumbNail = 1;
    if (has_jpeg || comp == 6) {
        th->coding = 0x10;
        unsigned ew = 0, eh = 0;
        if ((uint64_t)off + len <= n && embedded_size(t + off, len, &ew, &eh)) w = ew, h = eh;
        th->bitcount = 24;
    } else {
        th->coding = 0x13;
        th->bitcount = clamp_byte(bps * spp);
    }
    th->width = clamp_byte(w);
    th->length = clamp_byte(h);
    return true;
}

void find_thumbnail(j_decompress_ptr ci, JPEG_THUMB_DATA* th) {
    std::memset(th, 0, sizeof *th);
    for (jpeg_saved_marker_ptr m = ci->marker_list; m; m = m->next) {
        const uint8_t* d = m->data;
        size_t n = m->data_length;
        if (m->marker == JPEG_APP0 && n >= 14 && std::memcmp(d, "JFIF", 5) == 0 && d[12] && d[13]) {
            *th = JPEG_THUMB_DATA{1, d[12], d[13], 24, 0x13};
            return;
        }
        if (m->marker == JPEG_APP0 && n >= 6 && std::memcmp(d, "JFXX", 5) == 0) {
            uint8_t code = d[5];
            JPEG_THUMB_DATA t{1, 0, 0, 24, code};
            unsigned w = 0, h = 0;
            if (code == 0x10 && embedded_size(d + 6, n - 6, &w, &h)) t.width = clamp_byte(w), t.length = clamp_byte(h);
            if ((code == 0x11 || code == 0x13) && n >= 8) t.width = d[6], t.length = d[7];
            if (code == 0x11) t.bitcount = 8;
            *th = t;
            return;
        }
        if (m->marker == JPEG_APP0 + 1 && n >= 6 && std::memcmp(d, "Exif\0\0", 6) == 0 &&
            exif_thumbnail(d + 6, n - 6, th))
            return;
    }
}

// Huffman coding spends at least one bit on every block of a scan, and every
// block of every component is in some scan: a file of n bytes holds at most
// 8 n blocks (arithmetic coding has no such bound).
int check_blocks(j_decompress_ptr ci, FILE* fp) {
    struct stat st;
    if (ci->arith_code || fstat(fileno(fp), &st) != 0) return NO_ERROR_CODE;
    unsigned long long blocks = 0;
    for (int k = 0; k < ci->num_components; ++k)
        blocks += (unsigned long long)ci->comp_info[k].width_in_blocks * ci->comp_info[k].height_in_blocks;
    return blocks > 8ull * (unsigned long long)st.st_size + 64 ? BAD_JPEG : NO_ERROR_CODE;
}

struct InfoState {
    FILE* fp = nullptr;
    jpeg_decompress_struct ci;
    bool created = false;
};

int info_body(InfoState* st, ErrMgr* err, JpegDataEx* out) {
    if (setjmp(err->jump)) return err->pub.msg_code == JERR_OUT_OF_MEMORY ? BAD_MEM : BAD_JPEG;
    jpeg_create_decompress(&st->ci);
    st->created = true;
    jpeg_stdio_src(&st->ci, st->fp);
    jpeg_save_markers(&st->ci, JPEG_APP0, 0xFFFF);
    jpeg_save_markers(&st->ci, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&st->ci, TRUE) != JPEG_HEADER_OK) return BAD_JPEG;
    jpeg_decompress_struct& ci = st->ci;
    out->width = ci.image_width;
    out->length = ci.image_height;
    out->comps = (unsigned)ci.num_components;
    out->precision = (unsigned)ci.data_precision;
    for (int k = 0; k < 4 && k < ci.num_components; ++k)
        out->sampFac[k] = (unsigned)(ci.comp_info[k].h_samp_factor << 4 | ci.comp_info[k].v_samp_factor);
    out->vbitcount = ci.num_components == 1 ? 8 : 24;
    out->xres = ci.X_density;
    out->yres = ci.Y_density;
    out->resunit = ci.density_unit;
    find_thumbnail(&ci, &out->thumbNail);
    int rc = check_file_image_size(out->width, out->length, out->vbitcount);
    return rc ? rc : check_blocks(&ci, st->fp);
}

int read_info(const char* fname, JpegDataEx* out) {
    std::memset(out, 0, sizeof *out);
    InfoState st;
    ErrMgr err;
    st.fp = std::fopen(fname, "rb");
    if (!st.fp) return BAD_OPN;
    install(&err, (j_common_ptr)&st.ci);
    int rc = info_body(&st, &err, out);
    if (rc == 0) out->ftype = frame_type(st.fp);
    if (st.created) jpeg_destroy_decompress(&st.ci);
    std::fclose(st.fp);
    return rc;
}

// ---- load -------------------------------------------------------------------

struct LoadState {
    FILE* fp = nullptr;
    jpeg_decompress_struct ci;
    bool created = false;
    uint8_t* tmp = nullptr;  // one CMYK row
    unsigned rows = 0;       // rows stored in the destination
};

inline uint8_t cmyk_channel(unsigned c, unsigned k, bool inverted) {
    unsigned v = inverted ? c * k : (255 - c) * (255 - k);
    return (uint8_t)((v + 127) / 255);
}

int load_body(LoadState* st, ErrMgr* err, imgdes* des) {
    if (setjmp(err->jump)) {
        if (err->pub.msg_code == JERR_OUT_OF_MEMORY && st->rows == 0) return BAD_MEM;
        return st->rows ? BAD_DATA_IN_FILE : BAD_JPEG;
    }
    jpeg_create_decompress(&st->ci);
    st->created = true;
    jpeg_decompress_struct& ci = st->ci;
    ci.mem->max_memory_to_use = (long)(file_image_limit() > 0x7fffffffL ? 0x7fffffffL : file_image_limit());
    jpeg_stdio_src(&ci, st->fp);
    if (jpeg_read_header(&ci, TRUE) != JPEG_HEADER_OK) return BAD_JPEG;
    const unsigned w = ci.image_width, h = ci.image_height;
    int rc = check_file_image_size(w, h, ci.num_components == 1 ? 8 : 24);
    if (rc == 0) rc = check_blocks(&ci, st->fp);
    if (rc) return rc;
    const int bpp = ci.num_components == 1 ? 8 : 24;
    rc = codec::check_dest(des, w, h, bpp);
    if (rc) return rc;
    const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
    if (bpp == 8) ci.out_color_space = JCS_GRAYSCALE;
    else if (cmyk) ci.out_color_space = JCS_CMYK;
    else ci.out_color_space = JCS_EXT_BGR;
    if (cmyk) {
        st->tmp = static_cast<uint8_t*>(kv_calloc((size_t)w, 4));
        if (!st->tmp) return BAD_MEM;
    }
    err->counting = true;
    jpeg_start_decompress(&ci);
    const bool inverted = ci.saw_Adobe_marker;
    while (ci.output_scanline < ci.output_height) {
        uint8_t* out = img_row(des, ci.output_scanline);
        JSAMPROW row = cmyk ? st->tmp : out;
        if (jpeg_read_scanlines(&ci, &row, 1) != 1) break;
        if (cmyk) {
            for (unsigned x = 0; x < w; ++x) {
                const uint8_t* s = st->tmp + 4 * (size_t)x;
                out[3 * x] = cmyk_channel(s[2], s[3], inverted);
                out[3 * x + 1] = cmyk_channel(s[1], s[3], inverted);
                out[3 * x + 2] = cmyk_channel(s[0], s[3], inverted);
            }
        }
        ++st->rows;
    }
    jpeg_finish_decompress(&ci);
    return err->warnings ? BAD_DATA_IN_FILE : NO_ERROR_CODE;
}

void set_gray_palette(imgdes* des) {
    RGBQUAD pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    codec::set_palette(des, pal, 256);
}

// ---- save -------------------------------------------------------------------

struct SaveState {
    SafeSave* out = nullptr;
    jpeg_compress_struct cs;
    bool created = false;
    uint8_t* row = nullptr;
    uint8_t* line = nullptr;
};

int save_body(SaveState* st, ErrMgr* err, imgdes* src, int quality, int mode, bool gray) {
    if (setjmp(err->jump)) {
        if (err->pub.msg_code == JERR_OUT_OF_MEMORY) return BAD_MEM;
        // A failed write says what the system said; any other error is a
        // file that could not be made.
        return safe_error(st->out) ? safe_error(st->out) : BAD_CRT;
    }
    jpeg_create_compress(&st->cs);
    st->created = true;
    jpeg_compress_struct& cs = st->cs;
    FILE* fp = safe_stream(st->out);
    if (!fp) return safe_error(st->out);
    jpeg_stdio_dest(&cs, fp);
    const unsigned w = img_area_w(src), h = img_area_h(src);
    const int bpp = img_bpp(src);
    cs.image_width = w;
    cs.image_height = h;
    cs.input_components = gray ? 1 : 3;
    cs.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cs);
    jpeg_set_quality(&cs, quality, TRUE);
    if (mode == 1) jpeg_simple_progression(&cs);
    cs.optimize_coding = mode == 2 ? TRUE : FALSE;
    jpeg_start_compress(&cs, TRUE);
    for (unsigned y = 0; y < h; ++y) {
        JSAMPROW r;
        if (bpp == 24) {
            r = img_row(src, src->sty + y) + 3 * (size_t)src->stx;
        } else if (gray) {
            r = img_row(src, src->sty + y) + src->stx;
        } else {
            codec::area_row(src, y, st->row);
            for (unsigned x = 0; x < w; ++x) {
                unsigned v = codec::get_index(st->row, x, bpp);
                const RGBQUAD q = (int)v < src->colors ? src->palette[v] : RGBQUAD{0, 0, 0, 0};
                st->line[3 * x] = q.rgbBlue;
                st->line[3 * x + 1] = q.rgbGreen;
                st->line[3 * x + 2] = q.rgbRed;
            }
            r = st->line;
        }
        jpeg_write_scanlines(&cs, &r, 1);
    }
    jpeg_finish_compress(&cs);
    return NO_ERROR_CODE;
}

}  // namespace

int jpeginfoex(const char* fname, JpegDataEx* jdat) {
    JpegDataEx d;
    int rc = read_info(fname, &d);
    if (rc == 0) *jdat = d;
    return rc;
}

int jpeginfo(const char* fname, JpegData* jdat) {
    JpegDataEx d;
    int rc = read_info(fname, &d);
    if (rc) return rc;
    jdat->ftype = d.ftype;
    jdat->width = d.width;
    jdat->length = d.length;
    jdat->comps = d.comps;
    jdat->precision = d.precision;
    std::memcpy(jdat->sampFac, d.sampFac, sizeof d.sampFac);
    jdat->vbitcount = d.vbitcount;
    return NO_ERROR_CODE;
}

int loadjpg(const char* fname, imgdes* des) {
    LoadState st;
    ErrMgr err;
    st.fp = std::fopen(fname, "rb");
    if (!st.fp) return BAD_OPN;
    install(&err, (j_common_ptr)&st.ci);
    int rc = load_body(&st, &err, des);
    if (rc == 0 || rc == BAD_DATA_IN_FILE) {
        if (img_bpp(des) == 8) set_gray_palette(des);
        else des->imgtype = 0;
    }
    if (st.created) jpeg_destroy_decompress(&st.ci);
    kv_free(st.tmp);
    std::fclose(st.fp);
    return rc;
}

int savejpgex(const char* fname, imgdes* src, int quality, int mode) {
    int rc = check_save_source(src);
    if (rc) return rc;
    const int bpp = img_bpp(src);
    if (bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    if (quality < 1 || quality > 100 || mode < 0 || mode > 2) return BAD_RANGE;
    if (img_area_w(src) > JPG_MAX_SIDE || img_area_h(src) > JPG_MAX_SIDE) return BAD_RANGE;
    if (bpp != 24 && (!src->palette || src->colors <= 0)) return BAD_BPP;
    const bool gray = bpp == 8 && (src->imgtype == 1 || codec::palette_is_gray_ramp(src));
    SaveState st;
    ErrMgr err;
    const size_t w = img_area_w(src);
    if (bpp != 24 && !gray) {
        st.row = static_cast<uint8_t*>(kv_calloc(w + 8, 1));
        st.line = static_cast<uint8_t*>(kv_calloc(w, 3));
        if (!st.row || !st.line) {
            kv_free(st.row);
            kv_free(st.line);
            return BAD_MEM;
        }
    }
    SafeSave out;
    st.out = &out;
    rc = safe_begin(&out, fname);
    if (rc == 0) {
        install(&err, (j_common_ptr)&st.cs);
        rc = save_body(&st, &err, src, quality, mode, gray);
        if (st.created) jpeg_destroy_compress(&st.cs);
        if (rc == 0) rc = safe_commit(&out);
        else safe_discard(&out);
    }
    kv_free(st.row);
    kv_free(st.line);
    return rc;
}
