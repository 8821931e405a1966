// PCX files: header, run-length decoding into an existing image, encoding of
// an image area.
//
// A PCX scan line is Nplanes x BytesPerLine bytes, the planes one after the
// other. Byte b with its two top bits set is a run of (b & 0x3f) copies of the
// next byte, any other byte stands for itself. A run may cross from one plane
// into the next within a scan line (some writers do that) but a run reaching
// past the end of the scan line, or data ending before the last line, makes
// the file unreadable (-16). The writer never lets a run cross a plane.
#include <cstring>

#include "platform/imglib/codecs2.h"

namespace {

constexpr size_t kHeader = 128;

// The 16 colours meant by a 4-plane file whose header palette is empty.
const unsigned char kEgaPalette[48] = {
    0,   0,   0,   0,   0,   170, 0,   170, 0,   0,   170, 170, 170, 0,   0,   170,
    0,   170, 170, 85,  0,   170, 170, 170, 85,  85,  85,  85,  85,  255, 85,  255,
    85,  85,  255, 255, 255, 85,  85,  255, 85,  255, 255, 255, 85,  255, 255, 255};

int depth_of(int bpp, int planes) {
    if (bpp == 1 && planes == 1) return 1;
    if (bpp == 1 && planes >= 2 && planes <= 4) return 8;
    if (bpp == 4 && planes == 1) return 8;
    if (bpp == 8 && planes == 1) return 8;
    if (bpp == 8 && (planes == 3 || planes == 4)) return 24;
    return 0;
}

int parse_header(const unsigned char* h, size_t n, PcxData* info) {
    if (n < kHeader) return BAD_PCX;
    if (h[0] != 0x0A || h[2] > 1) return BAD_PCX;
    unsigned xmin = kvc2::rd16(h + 4), ymin = kvc2::rd16(h + 6);
    unsigned xmax = kvc2::rd16(h + 8), ymax = kvc2::rd16(h + 10);
    if (xmax < xmin || ymax < ymin) return BAD_PCX;
    PcxData d{};
    d.PCXvers = h[1];
    d.width = xmax - xmin + 1;
    d.length = ymax - ymin + 1;
    d.BPPixel = h[3];
    d.Nplanes = h[65];
    d.BytesPerLine = (int)kvc2::rd16(h + 66);
    d.PalInt = (int)kvc2::rd16(h + 68);
    d.vbitcount = depth_of(d.BPPixel, d.Nplanes);
    if (!d.vbitcount) return BAD_PCX;
    if (int rc = kvc2::image_size_check(d.width, d.length, d.vbitcount)) return rc;
    // A line must hold the pixels its header promises.
    if ((unsigned long long)d.BytesPerLine * 8 < (unsigned long long)d.width * (unsigned)d.BPPixel)
        return BAD_PCX;
    *info = d;
    return NO_ERROR_CODE;
}

// -16 unless a file of `size` bytes can hold the scan lines the header
// promises: two bytes of run-length data stand for at most 63 bytes of a line.
int check_data_size(const unsigned char* h, const PcxData& d, unsigned long long size) {
    unsigned long long avail = size > kHeader ? size - kHeader : 0;
    unsigned long long most = h[2] == 1 ? (avail / 2 + 1) * 63 : avail;
    unsigned long long need = (unsigned long long)d.BytesPerLine * (unsigned)d.Nplanes * d.length;
    return most < need ? BAD_PCX : NO_ERROR_CODE;
}

// Decodes one scan line of `n` bytes; false when the data ends or a run
// would pass the end of the line.
bool decode_line(const unsigned char*& p, const unsigned char* end, unsigned char* line, size_t n,
                 bool rle) {
    if (!rle) {
        if ((size_t)(end - p) < n) return false;
        std::memcpy(line, p, n);
        p += n;
        return true;
    }
    size_t i = 0;
    while (i < n) {
        if (p >= end) return false;
        unsigned char b = *p++;
        if ((b & 0xC0) == 0xC0) {
            size_t count = b & 0x3F;
            if (p >= end) return false;
            unsigned char v = *p++;
            if (count > n - i) return false;
            std::memset(line + i, v, count);
            i += count;
        } else {
            line[i++] = b;
        }
    }
    return true;
}

void set_pal(RGBQUAD* q, const unsigned char* rgb) {
    q->rgbRed = rgb[0];
    q->rgbGreen = rgb[1];
    q->rgbBlue = rgb[2];
    q->rgbReserved = 0;
}

void put_bit(unsigned char* row, unsigned x, unsigned v) {
    unsigned char m = (unsigned char)(0x80 >> (x & 7));
    if (v)
        row[x >> 3] |= m;
    else
        row[x >> 3] &= (unsigned char)~m;
}

// Run-length codes `n` bytes.
void encode_segment(kvc2::Writer& w, const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        size_t run = 1;
        while (i + run < n && run < 63 && s[i + run] == b) ++run;
        if (run > 1 || (b & 0xC0) == 0xC0) {
            w.put8(0xC0 | (unsigned)run);
            w.put8(b);
        } else {
            w.put8(b);
        }
        i += run;
    }
}

}  // namespace

int pcxinfo(const char* fname, PcxData* info) {
    return kvc2::info_from_head<kHeader>(fname, info, parse_header, check_data_size);
}

int loadpcx(const char* fname, imgdes* image) {
    kvc2::FileData f;
    PcxData d;
    int rc = kvc2::begin_load(fname, image, &f, &d, parse_header);
    if (rc) return rc;

    const unsigned char* data = f.data.get();
    const unsigned char* end = data + f.size;
    // The 256-colour palette follows the pixel data after a 0x0C marker.
    const unsigned char* pal256 = nullptr;
    if (d.BPPixel == 8 && d.Nplanes == 1 && f.size >= kHeader + 769 && end[-769] == 0x0C) {
        pal256 = end - 768;
        end -= 769;
    }

    size_t bpl = (size_t)d.BytesPerLine;
    size_t linelen = bpl * (size_t)d.Nplanes;
    auto line = kv_alloc<unsigned char>(linelen ? linelen : 1);
    if (!line) return BAD_MEM;

    unsigned aw = img_area_w(image);
    unsigned ah = img_area_h(image);
    unsigned w = d.width < aw ? d.width : aw;
    unsigned h = d.length < ah ? d.length : ah;
    bool rle = data[2] == 1;

    // Data too short for the picture is refused before its buffer is taken.
    if (int bad = check_data_size(data, d, (unsigned long long)(end - data))) return bad;

    // Decode everything first: a damaged file leaves the image as it was.
    // Lines beyond the area are decoded too so that damage there is found.
    size_t keep = (size_t)h * linelen;
    auto pixels = kv_alloc<unsigned char>(keep ? keep : 1);
    if (!pixels) return BAD_MEM;
    const unsigned char* p = data + kHeader;
    for (unsigned y = 0; y < d.length; ++y) {
        unsigned char* dst = y < h ? pixels.get() + (size_t)y * linelen : line.get();
        if (!decode_line(p, end, dst, linelen, rle)) return BAD_PCX;
    }

    // Palette.
    if (d.vbitcount == 1) {
        const unsigned char* hp = data + 16;
        if (std::memcmp(hp, hp + 3, 3) != 0) {
            set_pal(&image->palette[0], hp);
            set_pal(&image->palette[1], hp + 3);
        } else {
            static const unsigned char bw[6] = {0, 0, 0, 255, 255, 255};
            set_pal(&image->palette[0], bw);
            set_pal(&image->palette[1], bw + 3);
        }
    } else if (d.vbitcount == 8) {
        std::memset(image->palette, 0, sizeof(RGBQUAD) * (size_t)image->colors);
        if (d.BPPixel == 8) {
            for (int i = 0; i < 256 && i < image->colors; ++i) {
                if (pal256) {
                    set_pal(&image->palette[i], pal256 + 3 * i);
                } else {
                    unsigned char g[3] = {(unsigned char)i, (unsigned char)i, (unsigned char)i};
                    set_pal(&image->palette[i], g);
                }
            }
        } else {
            const unsigned char* hp = data + 16;
            bool empty = true;
            for (int i = 0; i < 48; ++i) empty = empty && hp[i] == 0;
            for (int i = 0; i < 16 && i < image->colors; ++i)
                set_pal(&image->palette[i], (empty ? kEgaPalette : hp) + 3 * i);
        }
        image->imgtype = kvc2::gray_ramp_imgtype(image);
    }

    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* s = pixels.get() + (size_t)y * linelen;
        unsigned char* row = img_row(image, image->sty + y);
        if (d.vbitcount == 24) {
            unsigned char* o = row + (size_t)image->stx * 3;
            for (unsigned x = 0; x < w; ++x) {
                o[3 * x + 0] = s[2 * bpl + x];
                o[3 * x + 1] = s[bpl + x];
                o[3 * x + 2] = s[x];
            }
        } else if (d.vbitcount == 1) {
            for (unsigned x = 0; x < w; ++x) put_bit(row, image->stx + x, (s[x >> 3] >> (7 - (x & 7))) & 1);
        } else if (d.BPPixel == 8) {
            std::memcpy(row + image->stx, s, w);
        } else if (d.BPPixel == 4) {
            for (unsigned x = 0; x < w; ++x) row[image->stx + x] = (unsigned char)kvc2::index_at(s, 4, x);
        } else {
            for (unsigned x = 0; x < w; ++x) {
                unsigned v = 0;
                for (int k = 0; k < d.Nplanes; ++k) v |= ((s[k * bpl + (x >> 3)] >> (7 - (x & 7))) & 1u) << k;
                row[image->stx + x] = (unsigned char)v;
            }
        }
    }
    return NO_ERROR_CODE;
}

int savepcx(const char* fname, imgdes* image) {
    if (!kvc2::area_ok(image)) return BAD_IBUF;
    int bpp = image->bmh->biBitCount;
    if (bpp != 1 && bpp != 8 && bpp != 24) return BAD_BPP;
    unsigned w = img_area_w(image), h = img_area_h(image);
    int planes = bpp == 24 ? 3 : 1;
    size_t bpl = bpp == 1 ? (w + 7) / 8 : w;
    bpl += bpl & 1;  // lines are an even number of bytes
    if (w > PCX_MAX_SIDE || h > PCX_MAX_SIDE || bpl > PCX_MAX_LINE) return BAD_RANGE;
    auto line = kv_alloc<unsigned char>(bpl * (size_t)planes);
    if (!line) return BAD_MEM;

    unsigned char hd[kHeader] = {};
    hd[0] = 0x0A;
    hd[1] = 5;
    hd[2] = 1;
    hd[3] = (unsigned char)(bpp == 1 ? 1 : 8);
    hd[8] = (unsigned char)((w - 1) & 0xff);
    hd[9] = (unsigned char)((w - 1) >> 8);
    hd[10] = (unsigned char)((h - 1) & 0xff);
    hd[11] = (unsigned char)((h - 1) >> 8);
    hd[12] = 72;  // resolution
    hd[14] = 72;
    if (bpp == 1) {
        for (int i = 0; i < 2 && i < image->colors; ++i) {
            hd[16 + 3 * i] = image->palette[i].rgbRed;
            hd[17 + 3 * i] = image->palette[i].rgbGreen;
            hd[18 + 3 * i] = image->palette[i].rgbBlue;
        }
    }
    hd[65] = (unsigned char)planes;
    hd[66] = (unsigned char)(bpl & 0xff);
    hd[67] = (unsigned char)(bpl >> 8);
    hd[68] = (unsigned char)(bpp == 8 && image->imgtype == 1 ? 2 : 1);

    kvc2::Writer out;
    int rc = out.open(fname);
    if (rc) return rc;
    out.put(hd, kHeader);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* row = img_row(image, image->sty + y);
        std::memset(line.get(), 0, bpl * (size_t)planes);
        if (bpp == 24) {
            const unsigned char* s = row + (size_t)image->stx * 3;
            for (unsigned x = 0; x < w; ++x) {
                line[x] = s[3 * x + 2];
                line[bpl + x] = s[3 * x + 1];
                line[2 * bpl + x] = s[3 * x];
            }
        } else if (bpp == 8) {
            std::memcpy(line.get(), row + image->stx, w);
        } else {
            for (unsigned x = 0; x < w; ++x)
                if (kvc2::index_at(row, 1, image->stx + x)) line[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
        }
        for (int k = 0; k < planes; ++k) encode_segment(out, line.get() + (size_t)k * bpl, bpl);
    }
    if (bpp == 8) {
        out.put8(0x0C);
        for (int i = 0; i < 256; ++i) {
            if (i < image->colors) {
                out.put8(image->palette[i].rgbRed);
                out.put8(image->palette[i].rgbGreen);
                out.put8(image->palette[i].rgbBlue);
            } else {
                out.put8(0);
                out.put8(0);
                out.put8(0);
            }
        }
    }
    return out.close();
}
