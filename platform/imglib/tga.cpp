// TGA files: header, decoding into an existing image (raw and run-length,
// colour-mapped, true colour and gray), encoding of an image area.
//
// The pixel stream is checked completely (its length, every packet, every
// colour-map index) before the destination is touched, so a damaged file
// answers -25 and leaves the image as it was.
#include <cstring>

#include "platform/imglib/codecs2.h"

namespace {

constexpr size_t kHeader = 18;

bool truecolour_bits(int b) { return b == 15 || b == 16 || b == 24 || b == 32; }

int parse_header(const unsigned char* h, size_t n, TgaData* info) {
    if (n < kHeader) return BAD_TGA;
    TgaData d{};
    d.IDfieldchars = h[0];
    d.ColorMapType = h[1];
    d.ImageType = h[2];
    unsigned first = kvc2::rd16(h + 3), count = kvc2::rd16(h + 5);
    d.ColorMapEntryBits = h[7];
    d.Xorigin = (int)kvc2::rd16(h + 8);
    d.Yorigin = (int)kvc2::rd16(h + 10);
    d.width = kvc2::rd16(h + 12);
    d.length = kvc2::rd16(h + 14);
    d.BPerPix = h[16];
    d.ABPerPix = h[17] & 0x0f;
    d.ScreenOrigin = (h[17] >> 5) & 1;
    d.Interleave = (h[17] >> 6) & 3;
    if (d.ColorMapType > 1 || d.width == 0 || d.length == 0 || d.Interleave != 0) return BAD_TGA;
    if (d.ColorMapType == 1 && (d.ColorMapEntryBits == 0 || d.ColorMapEntryBits > 32)) return BAD_TGA;
    switch (d.ImageType) {
        case 1:
        case 9:
            if (d.ColorMapType != 1 || d.BPerPix != 8 || !truecolour_bits(d.ColorMapEntryBits)) return BAD_TGA;
            if (count == 0 || first + count > 256) return BAD_TGA;
            d.vbitcount = 8;
            break;
        case 2:
        case 10:
            if (!truecolour_bits(d.BPerPix)) return BAD_TGA;
            d.vbitcount = 24;
            break;
        case 3:
        case 11:
            if (d.BPerPix != 8) return BAD_TGA;
            d.vbitcount = 8;
            break;
        default: return BAD_TGA;
    }
    if (int rc = kvc2::image_size_check(d.width, d.length, d.vbitcount)) return rc;
    *info = d;
    return NO_ERROR_CODE;
}

// Where the pixel stream starts: after the header, the identification field
// and the colour map.
size_t stream_offset(const unsigned char* h, const TgaData& d) {
    size_t entry = d.ColorMapType ? ((size_t)d.ColorMapEntryBits + 7) / 8 : 0;
    return kHeader + (size_t)d.IDfieldchars + (d.ColorMapType ? kvc2::rd16(h + 5) * entry : 0);
}

// -25 unless a file of `size` bytes can hold the pixel stream the header
// promises: every raw pixel, or enough run-length packets (a packet of
// 1 + pb bytes stands for at most 128 pixels).
int check_stream_size(const unsigned char* h, const TgaData& d, unsigned long long size) {
    size_t offset = stream_offset(h, d);
    if (offset > size) return BAD_TGA;
    unsigned long long avail = size - offset, pb = ((unsigned)d.BPerPix + 7) / 8;
    unsigned long long pixels = (unsigned long long)d.width * d.length;
    if (d.ImageType >= 9) return avail / (1 + pb) + 1 < pixels / 128 + 1 ? BAD_TGA : NO_ERROR_CODE;
    return avail < pixels * pb ? BAD_TGA : NO_ERROR_CODE;
}

// Blue, green, red of a 15/16/24/32-bit little-endian TGA pixel.
inline void colour_of(const unsigned char* p, int bits, unsigned char* bgr) {
    if (bits <= 16) {
        unsigned v = (unsigned)p[0] | ((unsigned)p[1] << 8);
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        bgr[0] = (unsigned char)((b << 3) | (b >> 2));
        bgr[1] = (unsigned char)((g << 3) | (g >> 2));
        bgr[2] = (unsigned char)((r << 3) | (r >> 2));
    } else {
        bgr[0] = p[0];
        bgr[1] = p[1];
        bgr[2] = p[2];
    }
}

// Expands run-length packets into exactly `total` bytes of `pb`-byte pixels.
bool unpack(const unsigned char* p, const unsigned char* end, unsigned char* out, size_t total, size_t pb) {
    size_t done = 0;
    while (done < total) {
        if (p >= end) return false;
        unsigned h = *p++;
        size_t n = (size_t)(h & 0x7f) + 1;
        if (n * pb > total - done) return false;
        if (h & 0x80) {
            if ((size_t)(end - p) < pb) return false;
            for (size_t i = 0; i < n; ++i) std::memcpy(out + done + i * pb, p, pb);
            p += pb;
        } else {
            if ((size_t)(end - p) < n * pb) return false;
            std::memcpy(out + done, p, n * pb);
            p += n * pb;
        }
        done += n * pb;
    }
    return true;
}

bool same_px(const unsigned char* a, const unsigned char* b, size_t pb) { return std::memcmp(a, b, pb) == 0; }

// Run-length packets of one row of `n` pixels; packets end at the row's end.
void pack_row(kvc2::Writer& w, const unsigned char* s, size_t n, size_t pb) {
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same_px(s + (i + run) * pb, s + i * pb, pb)) ++run;
        if (run >= 2) {
            w.put8(0x80 | (unsigned)(run - 1));
            w.put(s + i * pb, pb);
            i += run;
            continue;
        }
        // Raw packet up to the next pair of equal pixels.
        size_t raw = 1;
        while (i + raw < n && raw < 128 &&
               !(i + raw + 1 < n && same_px(s + (i + raw) * pb, s + (i + raw + 1) * pb, pb)))
            ++raw;
        w.put8((unsigned)(raw - 1));
        w.put(s + i * pb, raw * pb);
        i += raw;
    }
}

}  // namespace

int tgainfo(const char* fname, TgaData* info) {
    return kvc2::info_from_head<kHeader>(fname, info, parse_header, check_stream_size);
}

int loadtga(const char* fname, imgdes* image) {
    kvc2::FileData f;
    TgaData d;
    int rc = kvc2::begin_load(fname, image, &f, &d, parse_header);
    if (rc) return rc;

    const unsigned char* data = f.data.get();
    const unsigned char* end = data + f.size;
    unsigned first = kvc2::rd16(data + 3), count = kvc2::rd16(data + 5);
    size_t entry = d.ColorMapType ? ((size_t)d.ColorMapEntryBits + 7) / 8 : 0;
    // A stream too short for the picture is refused before its buffer is taken.
    if (int bad = check_stream_size(data, d, f.size)) return bad;
    const unsigned char* cmap = data + kHeader + d.IDfieldchars;

    size_t pb = ((size_t)d.BPerPix + 7) / 8;
    size_t rowbytes = (size_t)d.width * pb;
    size_t total = rowbytes * d.length;
    const unsigned char* stream = data + stream_offset(data, d);
    kv_ptr<unsigned char> unpacked;
    if (d.ImageType >= 9) {
        unpacked = kv_alloc<unsigned char>(total);
        if (!unpacked) return BAD_MEM;
        if (!unpack(stream, end, unpacked.get(), total, pb)) return BAD_TGA;
        stream = unpacked.get();
    }

    if (d.ColorMapType == 1 && (d.ImageType == 1 || d.ImageType == 9))
        for (size_t i = 0; i < total; ++i)
            if (stream[i] < first || stream[i] >= first + count) return BAD_TGA;

    if (d.vbitcount == 8) {
        std::memset(image->palette, 0, sizeof(RGBQUAD) * (size_t)image->colors);
        for (int i = 0; i < image->colors && i < 256; ++i) {
            RGBQUAD& q = image->palette[i];
            if (d.ImageType == 3 || d.ImageType == 11) {
                q.rgbBlue = q.rgbGreen = q.rgbRed = (BYTE)i;
            } else if ((unsigned)i >= first && (unsigned)i < first + count) {
                unsigned char bgr[3];
                colour_of(cmap + (i - first) * entry, d.ColorMapEntryBits, bgr);
                q.rgbBlue = bgr[0];
                q.rgbGreen = bgr[1];
                q.rgbRed = bgr[2];
            }
        }
        image->imgtype = kvc2::gray_ramp_imgtype(image);
    }

    unsigned aw = img_area_w(image), ah = img_area_h(image);
    bool rtl = (data[17] >> 4) & 1;
    for (unsigned r = 0; r < d.length; ++r) {
        unsigned y = d.ScreenOrigin ? r : d.length - 1 - r;
        if (y >= ah) continue;
        const unsigned char* s = stream + (size_t)r * rowbytes;
        unsigned char* row = img_row(image, image->sty + y);
        if (!rtl && (d.BPerPix == 8 || d.BPerPix == 24)) {
            // The file's bytes are the buffer's bytes.
            std::memcpy(row + (size_t)image->stx * pb, s, (size_t)(d.width < aw ? d.width : aw) * pb);
            continue;
        }
        for (unsigned c = 0; c < d.width; ++c) {
            unsigned x = rtl ? d.width - 1 - c : c;
            if (x >= aw) continue;
            const unsigned char* p = s + (size_t)c * pb;
            if (d.vbitcount == 8)
                row[image->stx + x] = p[0];
            else
                colour_of(p, d.BPerPix, row + (size_t)(image->stx + x) * 3);
        }
    }
    return NO_ERROR_CODE;
}

int savetga(const char* fname, imgdes* image, int comp) {
    if (!kvc2::area_ok(image)) return BAD_IBUF;
    if (comp != 0 && comp != 1) return BAD_RANGE;
    int bpp = image->bmh->biBitCount;
    if (bpp != 8 && bpp != 24) return BAD_BPP;
    unsigned w = img_area_w(image), h = img_area_h(image);
    if (w > TGA_MAX_SIDE || h > TGA_MAX_SIDE) return BAD_RANGE;
    // Gray files carry no map: only a gray image whose palette is the ramp
    // can be written as one without losing its colours.
    bool gray = bpp == 8 && (image->imgtype & 1) && kvc2::gray_ramp_imgtype(image) == 1;
    int type = bpp == 24 ? 2 : gray ? 3 : 1;
    if (comp) type += 8;
    unsigned ncol = type == 1 || type == 9 ? (unsigned)(image->colors > 256 ? 256 : image->colors) : 0;
    if ((type == 1 || type == 9) && ncol == 0) return BAD_DATA;

    unsigned char hd[kHeader] = {};
    hd[1] = ncol ? 1 : 0;
    hd[2] = (unsigned char)type;
    hd[5] = (unsigned char)(ncol & 0xff);
    hd[6] = (unsigned char)(ncol >> 8);
    hd[7] = ncol ? 24 : 0;
    hd[12] = (unsigned char)(w & 0xff);
    hd[13] = (unsigned char)(w >> 8);
    hd[14] = (unsigned char)(h & 0xff);
    hd[15] = (unsigned char)(h >> 8);
    hd[16] = (unsigned char)bpp;
    hd[17] = 0;  // lower-left origin: rows bottom-up

    kvc2::Writer out;
    int rc = out.open(fname);
    if (rc) return rc;
    out.put(hd, kHeader);
    for (unsigned i = 0; i < ncol; ++i) {
        out.put8(image->palette[i].rgbBlue);
        out.put8(image->palette[i].rgbGreen);
        out.put8(image->palette[i].rgbRed);
    }
    size_t pb = (size_t)bpp / 8;
    for (unsigned r = 0; r < h; ++r) {
        const unsigned char* s = img_row(image, image->endy - r) + (size_t)image->stx * pb;
        if (comp)
            pack_row(out, s, w, pb);
        else
            out.put(s, (size_t)w * pb);
    }
    return out.close();
}
