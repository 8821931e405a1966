// PNG codec over libpng: information, load and save.
//
// libpng reports errors by a long jump back to the setjmp of the calling
// routine. Every routine here keeps the state that must survive the jump in
// a plain record (no object with a destructor lives between setjmp and the
// jump) and releases it after the jump, in one place.
//
// Loading reduces every layout to one the image descriptor holds: 16-bit
// samples to their high byte, alpha dropped, gray of 2 or 4 bits expanded to
// 8-bit gray, palettes of 2 to 8 bits to an 8-bit palette image (1-bit files,
// gray or palette, stay 1-bit). Before anything is allocated the image size
// is checked against the pixel and file size limits and against the file's
// own size (deflate gives at most 1032 bytes for one): a few bytes that
// announce a huge image are refused. Rows are decoded one at a time straight
// into the destination, so a file that ends early costs only its rows.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/imglib/codec_util.h"
#include "platform/imglib/codecs.h"
#include "platform/imglib/safe_save.h"

namespace {

// The most bytes deflate can give for one byte of compressed data.
const unsigned long long kDeflateMaxRatio = 1032;

void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

struct ReadState {
    FILE* fp = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    long long file_size = -1;
};

void release(ReadState* st) {
    if (st->png) png_destroy_read_struct(&st->png, st->info ? &st->info : nullptr, nullptr);
    if (st->fp) std::fclose(st->fp);
}

int open_read(const char* fname, ReadState* st) {
    st->fp = std::fopen(fname, "rb");
    if (!st->fp) return BAD_OPN;
    st->file_size = codec::file_size(st->fp);
    uint8_t sig[8];
    if (std::fread(sig, 1, 8, st->fp) != 8 || png_sig_cmp(sig, 0, 8) != 0) return BAD_PNG;
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (!st->png) return BAD_MEM;
    st->info = png_create_info_struct(st->png);
    if (!st->info) return BAD_MEM;
    // The size limit is ours (checked after the header); libpng's own cap of
    // a million pixels a side is lifted to the format's.
    png_set_user_limits(st->png, 0x7fffffff, 0x7fffffff);
    png_init_io(st->png, st->fp);
    png_set_sig_bytes(st->png, 8);
    return NO_ERROR_CODE;
}

int vbitcount_of(int colorType, int bitDepth) {
    if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE) && bitDepth == 1) return 1;
    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) return 24;
    return 8;
}

// After png_read_info: fills the record. Returns the size check.
int fill_info(ReadState* st, PngData* pd) {
    png_structp png = st->png;
    png_infop info = st->info;
    std::memset(pd, 0, sizeof *pd);
    pd->width = png_get_image_width(png, info);
    pd->length = png_get_image_height(png, info);
    pd->bitDepth = png_get_bit_depth(png, info);
    pd->colorType = png_get_color_type(png, info);
    pd->interlaced = png_get_interlace_type(png, info);
    pd->imageId = 0;
    pd->channels = png_get_channels(png, info);
    pd->pixelDepth = pd->bitDepth * pd->channels;
    pd->rowBytes = (uint32_t)png_get_rowbytes(png, info);
    pd->vbitcount = vbitcount_of(pd->colorType, pd->bitDepth);
    png_bytep trans = nullptr;
    int ntrans = 0;
    png_color_16p tcol = nullptr;
    if (png_get_tRNS(png, info, &trans, &ntrans, &tcol)) {
        pd->transData.isPresent = 1;
        if (pd->colorType == PNG_COLOR_TYPE_PALETTE && trans) {
            int n = ntrans < 6 ? ntrans : 6;
            std::memcpy(pd->transData.data, trans, (size_t)n);
            pd->transData.byteCount = ntrans;
        } else if (tcol) {
            uint16_t v[3] = {tcol->red, tcol->green, tcol->blue};
            if (pd->colorType == PNG_COLOR_TYPE_GRAY) v[0] = tcol->gray;
            int nv = pd->colorType == PNG_COLOR_TYPE_GRAY ? 1 : 3;
            for (int i = 0; i < nv; ++i) {
                pd->transData.data[2 * i] = (uint8_t)(v[i] >> 8);
                pd->transData.data[2 * i + 1] = (uint8_t)v[i];
            }
            pd->transData.byteCount = 2 * nv;
        }
    }
    png_color_16p bk = nullptr;
    if (png_get_bKGD(png, info, &bk) && bk) {
        pd->backData.isPresent = 1;
        uint16_t v[3] = {bk->red, bk->green, bk->blue};
        int nv = 3;
        if (pd->colorType == PNG_COLOR_TYPE_PALETTE) {
            pd->backData.data[0] = bk->index;
            pd->backData.byteCount = 1;
            nv = 0;
        } else if (!(pd->colorType & PNG_COLOR_MASK_COLOR)) {
            v[0] = bk->gray;
            nv = 1;
        }
        for (int i = 0; i < nv; ++i) {
            pd->backData.data[2 * i] = (uint8_t)(v[i] >> 8);
            pd->backData.data[2 * i + 1] = (uint8_t)v[i];
        }
        if (nv) pd->backData.byteCount = 2 * nv;
    }
    png_fixed_point g;
    if (png_get_gAMA_fixed(png, info, &g)) pd->igamma = (uint32_t)g;
    png_uint_32 rx, ry;
    int unit;
    if (png_get_pHYs(png, info, &rx, &ry, &unit)) {
        pd->physXres = rx;
        pd->physYres = ry;
        pd->physUnits = (uint32_t)unit;
    }
    png_color_8p sb = nullptr;
    if (png_get_sBIT(png, info, &sb) && sb) {
        pd->sigBit[0] = (pd->colorType & PNG_COLOR_MASK_COLOR) ? sb->red : sb->gray;
        pd->sigBit[1] = sb->green;
        pd->sigBit[2] = sb->blue;
        pd->sigBit[3] = sb->alpha;
    }
    png_int_32 ox, oy;
    if (png_get_oFFs(png, info, &ox, &oy, &unit)) {
        pd->offsXoffset = (uint32_t)ox;
        pd->offsYoffset = (uint32_t)oy;
        pd->offsUnits = (uint8_t)unit;
    }
    int rc = check_file_image_size(pd->width, pd->length, pd->vbitcount);
    if (rc) return rc;
    // Deflate turns at most 1032 bytes out of one byte of data: a file too
    // small for the rows it announces cannot be whole, and is refused before
    // any row is asked of it.
    if (st->file_size >= 0 &&
        (unsigned long long)pd->rowBytes * pd->length > (unsigned long long)st->file_size * kDeflateMaxRatio + 4096)
        return BAD_PNG;
    return NO_ERROR_CODE;
}

int info_body(ReadState* st, PngData* pd) {
    if (setjmp(png_jmpbuf(st->png))) return BAD_PNG;
    png_read_info(st->png, st->info);
    return fill_info(st, pd);
}

int load_body(ReadState* st, imgdes* des) {
    if (setjmp(png_jmpbuf(st->png))) return BAD_PNG;
    png_structp png = st->png;
    png_infop info = st->info;
    png_read_info(png, info);
    PngData pd;
    int rc = fill_info(st, &pd);
    if (rc) return rc;
    const unsigned w = pd.width, h = pd.length;
    rc = codec::check_dest(des, w, h, pd.vbitcount);
    if (rc) return rc;

    const int ct = pd.colorType, depth = pd.bitDepth;
    RGBQUAD pal[256];
    int npal = 0;
    if (ct == PNG_COLOR_TYPE_PALETTE) {
        png_colorp plte = nullptr;
        if (!png_get_PLTE(png, info, &plte, &npal) || npal <= 0) return BAD_PNG;
        if (npal > 256) npal = 256;
        for (int i = 0; i < npal; ++i) pal[i] = RGBQUAD{plte[i].blue, plte[i].green, plte[i].red, 0};
        if (depth < 8 && depth > 1) png_set_packing(png);
    } else if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) {
        npal = depth == 1 ? 2 : 256;
        for (int i = 0; i < npal; ++i) {
            BYTE v = (BYTE)(depth == 1 ? i * 255 : i);
            pal[i] = RGBQUAD{v, v, v, 0};
        }
        if (depth < 8 && depth > 1) png_set_expand_gray_1_2_4_to_8(png);
    }
    if (depth == 16) png_set_strip_16(png);
    if (ct & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (ct & PNG_COLOR_MASK_COLOR) png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) > des->buffwidth) return BAD_PNG;

    if (npal) codec::set_palette(des, pal, npal);
    else des->imgtype = 0;
    // Row by row into the destination: a file that ends early has cost the
    // memory of the rows it held, not of the rows it announced.
    for (int p = 0; p < passes; ++p)
        for (unsigned y = 0; y < h; ++y) png_read_row(png, img_row(des, y), nullptr);

    // Indices beyond the palette make the file unreadable.
    if (ct == PNG_COLOR_TYPE_PALETTE && npal < (1 << (depth < 8 ? depth : 8))) {
        int bpp = depth == 1 ? 1 : 8;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if ((int)codec::get_index(img_row(des, y), x, bpp) >= npal) return BAD_PNG;
    }
    if (depth == 1) {
        // Bits past the last pixel of a row are not pixels.
        unsigned used = w % 8;
        if (used)
            for (unsigned y = 0; y < h; ++y) img_row(des, y)[w / 8] &= (uint8_t)(0xff00 >> used);
    }
    return NO_ERROR_CODE;
}

struct WriteState {
    SafeSave* out = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* row = nullptr;
};

void png_write_data(png_structp png, png_bytep data, size_t n) {
    if (!safe_write(static_cast<SafeSave*>(png_get_io_ptr(png)), data, n)) png_error(png, "write failed");
}
void png_flush_data(png_structp) {}

int save_body(WriteState* st, imgdes* src) {
    // A failed write says what the system said; any other error of libpng
    // while writing is a file that could not be made.
    if (setjmp(png_jmpbuf(st->png))) return safe_error(st->out) ? safe_error(st->out) : BAD_CRT;
    png_structp png = st->png;
    png_infop info = st->info;
    const int bpp = src->bmh->biBitCount;
    const unsigned w = img_area_w(src), h = img_area_h(src);
    png_set_write_fn(png, st->out, png_write_data, png_flush_data);
    // libpng's own default of a million pixels a side is lifted to the format's.
    png_set_user_limits(png, PNG_MAX_SIDE, PNG_MAX_SIDE);
    int ct, depth = bpp == 24 ? 8 : bpp;
    bool gray = false;
    if (bpp == 24) {
        ct = PNG_COLOR_TYPE_RGB;
    } else if (bpp == 8 && (src->imgtype == 1 || codec::palette_is_gray_ramp(src))) {
        ct = PNG_COLOR_TYPE_GRAY;
        gray = true;
    } else if (bpp == 1 && codec::palette_is_black_white(src)) {
        ct = PNG_COLOR_TYPE_GRAY;
        gray = true;
    } else {
        ct = PNG_COLOR_TYPE_PALETTE;
    }
    png_set_IHDR(png, info, w, h, depth, ct, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (ct == PNG_COLOR_TYPE_PALETTE) {
        png_color plte[256];
        int n = src->colors;
        if (n > (1 << bpp)) n = 1 << bpp;
        if (n <= 0 || !src->palette) return BAD_BPP;
        for (int i = 0; i < n; ++i)
            plte[i] = png_color{src->palette[i].rgbRed, src->palette[i].rgbGreen, src->palette[i].rgbBlue};
        png_set_PLTE(png, info, plte, n);
    }
    (void)gray;
    png_write_info(png, info);
    if (bpp == 24) png_set_bgr(png);
    for (unsigned y = 0; y < h; ++y) {
        if (bpp >= 8) {
            png_write_row(png, img_row(src, src->sty + y) + (size_t)src->stx * (unsigned)(bpp / 8));
        } else {
            codec::area_row(src, y, st->row);
            png_write_row(png, st->row);
        }
    }
    png_write_end(png, info);
    return NO_ERROR_CODE;
}

}  // namespace

int pnginfo(const char* fname, PngData* pdat) {
    ReadState st;
    int rc = open_read(fname, &st);
    if (rc == 0) rc = info_body(&st, pdat);
    release(&st);
    return rc;
}

int loadpng(const char* fname, imgdes* des) {
    ReadState st;
    int rc = open_read(fname, &st);
    if (rc == 0) rc = load_body(&st, des);
    release(&st);
    return rc;
}

int savepng(const char* fname, imgdes* src, int comp) {
    if (!src || !src->bmh || !src->ibuff) return BAD_IBUF;
    const int bpp = src->bmh->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    if (int rc = check_save_source(src)) return rc;
    if (img_area_w(src) > PNG_MAX_SIDE || img_area_h(src) > PNG_MAX_SIDE) return BAD_RANGE;
    WriteState st;
    SafeSave out;
    st.out = &out;
    st.row = static_cast<uint8_t*>(kv_calloc((size_t)img_area_w(src) * 3 + 8, 1));
    if (!st.row) return BAD_MEM;
    st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (st.png) st.info = png_create_info_struct(st.png);
    int rc = (!st.png || !st.info) ? BAD_MEM : safe_begin(&out, fname);
    if (rc == 0) rc = save_body(&st, src);
    if (st.png) png_destroy_write_struct(&st.png, st.info ? &st.info : nullptr);
    kv_free(st.row);
    if (rc == 0) return safe_commit(&out);
    safe_discard(&out);
    return rc;
}
