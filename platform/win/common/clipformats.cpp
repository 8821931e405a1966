// Conversions between packed DIBs and the files other programs put on the
// clipboard, and the palette record. The DIB side always goes through the
// imaging library's DIB reader, so a block that reaches the program has
// passed the same checks as a pasted DIB.
#include "platform/win/common/clipformats.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"

const char* const kClipPaletteMime = "application/x-korvane-palette";

namespace {

const size_t kFileHeader = 14;

// Both writers store the low byte first, whatever the machine's byte order. The buffer must
// already reach past `at`, since nothing here grows it.
void put16(KvBytes& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void put32(KvBytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = (uint8_t)(v >> (8 * k));
}
// The top byte is widened before its shift, so that a value of 0x80 or more does not land in the
// sign bit of an int.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

// An image made from a packed DIB, freed with the record.
struct OwnedImage {
    // Zeroed at the start because the destructor runs on every return, also when dibtoimage failed
    // and filled nothing in.
    imgdes des{};
    ~OwnedImage() { freeimage(&des); }
};

// Copies the block that imagetodib allocates into `out` and frees it with kv_free. On failure
// `out` keeps its old content.
bool dib_of(imgdes* img, KvBytes* out) {
    unsigned char* dib = nullptr;
    size_t n = 0;
    if (imagetodib(img, &dib, &n) != 0 || !dib) return false;
    out->assign(dib, dib + n);
    kv_free(dib);
    return true;
}

struct PngWriter {
    KvBytes* out;
};
// libpng delivers the file in pieces of varying size. Each is appended, so the caller must start
// with an empty vector.
void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
    w->out->insert(w->out->end(), data, data + n);
}
// The bytes are already in the vector, so there is nothing to flush. Given a null function, libpng
// would fall back to its own flush, which takes the io pointer for a FILE.
void png_flush_none(png_structp) {}

struct PngReader {
    const uint8_t* p;
    size_t left;
};
void png_read_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // png_error does not return: it ends in the longjmp of png_quiet, so the copy below runs only
    // when enough bytes are left.
    if (n > r->left) png_error(png, "truncated");
    std::memcpy(data, r->p, n);
    r->p += n;
    r->left -= n;
}
// An error handler of libpng must not return. This one prints nothing and jumps back to the setjmp
// of the running conversion, which cleans up. The jump runs no destructors, so whatever is created
// after the setjmp must be freed by hand there.
void png_quiet(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

// Over white: (v * a + 255 * (255 - a)) / 255, rounded.
inline uint8_t over_white(unsigned v, unsigned a) { return (uint8_t)((v * a + 255u * (255u - a) + 127u) / 255u); }

}  // namespace

bool kv_clip_dib_to_bmp(const uint8_t* dib, size_t size, KvBytes* bmp) {
    OwnedImage img;
    if (dibtoimage(dib, size, &img.des) != 0) return false;
    // The clean DIB goes straight behind the file header: a photograph's
    // tens of megabytes are copied once here, not twice.
    unsigned char* clean = nullptr;
    size_t n = 0;
    if (imagetodib(&img.des, &clean, &n) != 0 || !clean) return false;
    // Taken from the rebuilt DIB, not from the caller's, whose header may have another size.
    const uint32_t biSize = get32(clean);
    const uint32_t colors = (uint32_t)img.des.colors;
    // Zero filling also sets the reserved bytes 6 to 9 of the file header.
    bmp->assign(kFileHeader + n, 0);
    (*bmp)[0] = 'B';
    (*bmp)[1] = 'M';
    put32(*bmp, 2, (uint32_t)(kFileHeader + n));
    // Offset of the pixels from the start of the file: with a 40-byte header and 256 colours 14 +
    // 40 + 1024 = 1078, with no colours 54.
    put32(*bmp, 10, (uint32_t)(kFileHeader + biSize + 4 * colors));
    kv_copy_bytes(bmp->data() + kFileHeader, clean, n);
    kv_free(clean);
    return true;
}

bool kv_clip_bmp_to_dib(const uint8_t* data, size_t size, KvBytes* dib) {
    if (!data) return false;
    // The two forms cannot be confused: a bare DIB starts with the low byte of its header size,
    // 40, 108 or 124, while 'B' is 66.
    if (size >= kFileHeader + 40 && data[0] == 'B' && data[1] == 'M') {
        data += kFileHeader;
        size -= kFileHeader;
    }
    // Must come before get32, which reads four bytes without a check of its own.
    if (size < 40) return false;
    const uint32_t biSize = get32(data);
    if (biSize != 40 && biSize != 108 && biSize != 124) return false;
    OwnedImage img;
    if (dibtoimage(data, size, &img.des) != 0) return false;
    return dib_of(&img.des, dib);
}

bool kv_clip_dib_to_png(const uint8_t* dib, size_t size, KvBytes* out) {
    OwnedImage img;
    if (dibtoimage(dib, size, &img.des) != 0) return false;
    // Three bytes per pixel is the widest row written; gray and palette rows use only the first
    // third. It is made before the setjmp, so an error jump still leaves it to be destroyed
    // normally.
    KvBytes row((size_t)img_width(&img.des) * 3);
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet, png_quiet_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Entered directly when there is no info struct, and a second time by longjmp on any later
    // libpng error. The partial file is then dropped.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        out->clear();
        return false;
    }
    // Set after setjmp, so that a longjmp cannot find them clobbered.
    const imgdes& d = img.des;
    const int w = img_width(&d), h = img_height(&d), bpp = img_bpp(&d);
    // Only such an image is written without a colour table, its bytes being the gray values
    // themselves.
    const bool gray = bpp == 8 && d.imgtype == 1;
    PngWriter writer{out};
    png_set_write_fn(png, &writer, png_write_bytes, png_flush_none);
    // Raises libpng's default limit of one million pixels per side.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // The depth is 8 for every type: 1-bit and 4-bit images are unpacked below to one palette
    // index per byte.
    int colorType = bpp == 24 ? PNG_COLOR_TYPE_RGB : gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // A palette PNG needs between 1 and 256 entries, so an image without colours gets a single
        // black one.
        const int n = d.colors < 1 ? 1 : d.colors > 256 ? 256 : d.colors;
        for (int i = 0; i < n; ++i) {
            const RGBQUAD q = i < d.colors ? d.palette[i] : RGBQUAD{0, 0, 0, 0};
            pal[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
        }
        png_set_PLTE(png, info, pal, n);
    }
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = img_row(&d, (unsigned)y);
        for (int x = 0; x < w; ++x) {
            switch (bpp) {
            case 24:
                // DIB pixels are stored blue, green, red; PNG wants red first.
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
                break;
            case 8: row[x] = src[x]; break;
            // The left pixel is in the high half: a byte 0xA3 gives 10, then 3.
            case 4: row[x] = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1.
            default: row[x] = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool kv_clip_png_to_dib(const uint8_t* data, size_t size, KvBytes* dib) {
    // The signature is only looked at, not consumed: the reader below starts at byte 0 again and
    // libpng checks it itself.
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet, png_quiet_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    imgdes img{};
    // Both are touched after setjmp, so they live in memory, not registers.
    KvBytes* volatile rowbuf = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        freeimage(&img);
        delete rowbuf;
        return false;
    }
    PngReader reader{data, size};
    png_set_read_fn(png, &reader, png_read_bytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int ct = png_get_color_type(png, info);
    // Transformations have to be requested before png_read_update_info, which works out the row
    // size and channel count they lead to.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_interlace_handling(png);
    const bool palette = ct == PNG_COLOR_TYPE_PALETTE;
    const bool grayIn = (ct & PNG_COLOR_MASK_COLOR) == 0;
    // Transparency may also come from a tRNS chunk in a file whose colour type has no alpha
    // channel.
    const bool hasAlpha = (ct & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    int outBpp = 24;
    RGBQUAD pal[256];
    int ncolors = 0;
    if (palette) {
        png_colorp plte = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &plte, &n);
        png_bytep trans = nullptr;
        int ntrans = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &trans, &ntrans, nullptr);
        ncolors = n > 256 ? 256 : n;
        for (int i = 0; i < ncolors; ++i) {
            // tRNS may list fewer entries than the palette has; the rest are opaque. Blending the
            // colours here leaves the pixel indices as they are. For example, value 100 with alpha
            // 51 becomes (5100 + 52020 + 127) / 255 = 224.
            const unsigned a = i < ntrans ? trans[i] : 255;
            pal[i] = {over_white(plte[i].blue, a), over_white(plte[i].green, a), over_white(plte[i].red, a), 0};
        }
        outBpp = 8;
    } else if (grayIn) {
        // Scales the samples as well as unpacking them: a 1-bit white becomes 255, where packing
        // alone would leave 1.
        png_set_expand_gray_1_2_4_to_8(png);
        outBpp = 8;
        if (hasAlpha) png_set_tRNS_to_alpha(png);
    } else if (hasAlpha) {
        png_set_tRNS_to_alpha(png);
    }
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    // Reporting the failure through png_error reuses the cleanup at the setjmp.
    if (allocimage(&img, (int)w, (int)h, outBpp) != 0) png_error(png, "memory");
    if (palette) {
        std::memcpy(img.palette, pal, sizeof(RGBQUAD) * (size_t)ncolors);
        for (int i = ncolors; i < img.colors; ++i) img.palette[i] = RGBQUAD{0, 0, 0, 0};
        // Marks the pixels as palette indices; kv_clip_dib_to_png takes an 8-bit image of type 1
        // for gray.
        img.imgtype = 0;
    }
    rowbuf = new KvBytes(png_get_rowbytes(png, info));
    // Gives 7 for an interlaced file and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            unsigned char* dst = img_row(&img, y);
            uint8_t* r = rowbuf->data();
            if (passes > 1) {
                // Rows of earlier passes are read back in, converted the
                // other way, so that the later passes add to them.
                for (png_uint_32 x = 0; x < w; ++x) {
                    if (outBpp == 8) {
                        if (channels == 2) {
                            r[2 * x] = dst[x];
                            // Pixels outside the current pass go through over_white again below.
                            // Alpha 255 brings them back unchanged, (v * 255 + 127) / 255 = v, so
                            // they are not blended twice.
                            r[2 * x + 1] = 255;
                        } else {
                            r[x] = dst[x];
                        }
                    } else {
                        r[channels * x] = dst[3 * x + 2];
                        r[channels * x + 1] = dst[3 * x + 1];
                        r[channels * x + 2] = dst[3 * x];
                        if (channels == 4) r[4 * x + 3] = 255;
                    }
                }
            }
            // In an interlaced file this overwrites only the pixels belonging to the current pass.
            png_read_row(png, r, nullptr);
            for (png_uint_32 x = 0; x < w; ++x) {
                if (outBpp == 8) {
                    dst[x] = channels == 2 ? over_white(r[2 * x], r[2 * x + 1]) : r[x];
                } else {
                    const unsigned a = channels == 4 ? r[4 * x + 3] : 255;
                    dst[3 * x] = over_white(r[channels * x + 2], a);
                    dst[3 * x + 1] = over_white(r[channels * x + 1], a);
                    dst[3 * x + 2] = over_white(r[channels * x], a);
                }
            }
        }
    }
    // Reads on to the end of the file, so damage after the last row still makes the whole
    // conversion fail.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete rowbuf;
    // libpng is finished by now, so no jump can skip the freeing of the image.
    const bool ok = dib_of(&img, dib);
    freeimage(&img);
    return ok;
}

bool kv_clip_palette_to_bytes(const KvPaletteEntry* entries, int count, KvBytes* out) {
    if (count < 0 || count > 256 || (count && !entries)) return false;
    // Two 16-bit fields, then four bytes per entry: 16 colours take 68 bytes.
    out->assign(4 + 4 * (size_t)count, 0);
    put16(*out, 0, 0x300);
    put16(*out, 2, (uint32_t)count);
    std::memcpy(out->data() + 4, entries, 4 * (size_t)count);
    return true;
}

bool kv_clip_bytes_to_palette(const uint8_t* data, size_t size, std::vector<KvPaletteEntry>* entries) {
    if (!data || size < 4) return false;
    const unsigned version = data[0] | (data[1] << 8), count = data[2] | (data[3] << 8);
    // The length must match the stored count exactly, even a count above 256: 300 entries in 1204
    // bytes pass, and the first 256 are taken.
    if (version != 0x300 || count == 0 || size != 4 + 4 * (size_t)count) return false;
    const unsigned take = count > 256 ? 256 : count;
    entries->resize(take);
    // Works as a plain copy because KvPaletteEntry is four single bytes in the order of the
    // record.
    std::memcpy(entries->data(), data + 4, 4 * (size_t)take);
    return true;
}
