// EPS files (written only): Encapsulated PostScript of an image area, one
// point per pixel, samples as hexadecimal text.
//
// Grayscale images (every palette entry the area's pixels use is a gray,
// r = g = b) are written as 8-bit `image` data of those gray levels; all
// other images as 8-bit RGB `colorimage` data, palette images through their
// palette. The image matrix [w 0 0 -h 0 h] puts the first data row at the top.
#include <cstring>
#include <string>

#include "platform/imglib/codecs2.h"

namespace {

const char kHex[] = "0123456789abcdef";

// Hexadecimal lines of at most 72 digits.
struct HexOut {
    kvc2::Writer& w;
    int col = 0;
    void byte(unsigned v) {
        w.put8((unsigned char)kHex[(v >> 4) & 15]);
        w.put8((unsigned char)kHex[v & 15]);
        col += 2;
        if (col >= 72) {
            w.put8('\n');
            col = 0;
        }
    }
    void end() {
        if (col) w.put8('\n');
        col = 0;
    }
};

}  // namespace

int saveeps(const char* fname, imgdes* image) {
    if (!kvc2::area_ok(image)) return BAD_IBUF;
    int bpp = image->bmh->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return BAD_BPP;
    unsigned w = img_area_w(image), h = img_area_h(image);

    bool gray = bpp != 24;
    if (gray) {
        bool used[256] = {};
        for (unsigned y = 0; y < h; ++y) {
            const unsigned char* row = img_row(image, image->sty + y);
            for (unsigned x = 0; x < w; ++x) used[kvc2::index_at(row, bpp, image->stx + x)] = true;
        }
        for (int i = 0; i < 256 && gray; ++i) {
            if (!used[i]) continue;
            if (i >= image->colors) {
                gray = false;  // an index without an entry is written as black
                break;
            }
            const RGBQUAD& q = image->palette[i];
            gray = q.rgbRed == q.rgbGreen && q.rgbGreen == q.rgbBlue;
        }
    }

    kvc2::Writer out;
    int rc = out.open(fname);
    if (rc) return rc;
    const char* base = std::strrchr(fname, '/');
    base = base ? base + 1 : fname;
    char line[512];
    out.puts("%!PS-Adobe-3.0 EPSF-3.0\n");
    std::snprintf(line, sizeof line, "%%%%BoundingBox: 0 0 %u %u\n", w, h);
    out.puts(line);
    std::snprintf(line, sizeof line, "%%%%HiResBoundingBox: 0 0 %u %u\n", w, h);
    out.puts(line);
    // Only printable characters of the name go into the comment.
    std::string title;
    for (const char* c = base; *c && title.size() < 200; ++c)
        title += (*c >= 32 && *c < 127 && *c != '(' && *c != ')' && *c != '\\') ? *c : '_';
    out.puts("%%Title: (");
    out.puts(title.c_str());
    // colorimage is not part of the first language level's core.
    out.puts(")\n%%Creator: Korvane\n");
    out.puts(gray ? "%%LanguageLevel: 1\n" : "%%LanguageLevel: 2\n");
    out.puts("%%Pages: 1\n%%EndComments\n");
    out.puts("%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n");
    out.puts("gsave\n");
    // readhexstring fills the whole string, so its length must divide the
    // data exactly (or it would eat the text after the samples), and a
    // string holds at most 65535 bytes.
    unsigned long long rowbytes = gray ? w : 3ull * w, chunk = rowbytes;
    for (unsigned long long k = 1; chunk > 65535; ++k)
        if (rowbytes % k == 0) chunk = rowbytes / k;
    std::snprintf(line, sizeof line, "/picstr %llu string def\n", chunk);
    out.puts(line);
    std::snprintf(line, sizeof line, "%u %u scale\n", w, h);
    out.puts(line);
    if (gray)
        std::snprintf(line, sizeof line,
                      "%u %u 8 [%u 0 0 -%u 0 %u]\n{currentfile picstr readhexstring pop}\nimage\n", w, h, w, h,
                      h);
    else
        std::snprintf(line, sizeof line,
                      "%u %u 8 [%u 0 0 -%u 0 %u]\n{currentfile picstr readhexstring pop}\nfalse 3\ncolorimage\n",
                      w, h, w, h, h);
    out.puts(line);

    HexOut hex{out};
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* row = img_row(image, image->sty + y);
        for (unsigned x = 0; x < w; ++x) {
            unsigned dx = image->stx + x;
            if (bpp == 24) {
                const unsigned char* p = row + (size_t)dx * 3;
                hex.byte(p[2]);
                hex.byte(p[1]);
                hex.byte(p[0]);
                continue;
            }
            unsigned i = kvc2::index_at(row, bpp, dx);
            RGBQUAD q{};
            if ((int)i < image->colors) q = image->palette[i];
            if (gray) {
                hex.byte(q.rgbRed);
            } else {
                hex.byte(q.rgbRed);
                hex.byte(q.rgbGreen);
                hex.byte(q.rgbBlue);
            }
        }
    }
    hex.end();
    out.puts("grestore\nshowpage\n%%Trailer\n%%EOF\n");
    return out.close();
}
