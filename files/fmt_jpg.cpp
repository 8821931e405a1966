// JPG files through the format table: types 11 (quality 75) and 12 (quality
// 50), both written in save mode 2 (baseline, Huffman tables optimised for
// the image). A load always remembers type 11: the quality cannot be read
// back. A file whose data end early or are damaged keeps what decoded and
// counts as loaded.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs.h"

int load_jpg(const char* fname, imgdes* image) {
    JpegData jd;
    int rc = jpeginfo(fname, &jd);
    if (rc) return rc;
    rc = resiz_imgbuf(image, (int)jd.width, (int)jd.length, jd.vbitcount);
    if (rc) return rc;
    rc = loadjpg(fname, image);
    if (rc == 0 || rc == BAD_DATA_IN_FILE) {
        WrFileType = 11;
        rc = NO_ERROR_CODE;
    }
    return rc;
}

int save_jpg(const char* fname, imgdes* image, int ftype) {
    return savejpgex(fname, image, ftype == 11 ? 75 : 50, 2);
}

namespace {

// Appends to the description while it has room; n is the length so far.
__attribute__((format(printf, 3, 4))) void append(char* text, int& n, const char* fmt, ...) {
    if (n < 0 || n >= INFO_TEXT_SIZE) return;
    va_list ap;
    va_start(ap, fmt);
    n += std::vsnprintf(text + n, (size_t)(INFO_TEXT_SIZE - n), fmt, ap);
    va_end(ap);
}

}  // namespace

int info_jpg(const char* fname, char* text) {
    JpegDataEx jd;
    int rc = jpeginfoex(fname, &jd);
    if (rc) return rc;
    char ftext[16];
    if (jd.ftype == -1) std::snprintf(ftext, sizeof ftext, "Unknown");
    else std::snprintf(ftext, sizeof ftext, "SOF%d", jd.ftype);
    const char* units = jd.resunit == 0 ? "none" : jd.resunit == 1 ? "dpi" : "cm";
    // A very long path is cut with the rest of the text at the buffer's end.
    int n = std::snprintf(text, INFO_TEXT_SIZE,
                          "File name: %s\nFile type: %s\nImage width: %d, Image length: %d\nComponents: %d\n"
                          "Sample precision: %d\nKorvane bits per pixel: %d\nX,Y pixel density: %d,%d, units: %s\n"
                          "Sampling factors",
                          fname, ftext, (int)jd.width, (int)jd.length, (int)jd.comps, (int)jd.precision,
                          jd.vbitcount, (int)jd.xres, (int)jd.yres, units);
    for (unsigned k = 1; k <= jd.comps && k <= 4; ++k) append(text, n, "\n\tComp %d:  %x", (int)k, jd.sampFac[k - 1]);
    const JPEG_THUMB_DATA& th = jd.thumbNail;
    if (th.hasThumbNail) {
        const char* coding = th.coding == 0x10 ? "jpeg" : th.coding == 0x11 ? "palette" : "rgb";
        append(text, n, "\nThumbnail:\nWidth: %d, length: %d, bitcount: %d\nCoding: %s (%x)", th.width, th.length,
               th.bitcount, coding, th.coding);
    } else {
        append(text, n, "\nThumbnail not present");
    }
    return NO_ERROR_CODE;
}
