// PCX rows of the format table: load (sized from the header), save, describe.
#include <cstdio>

#include "files/formats.h"
#include "platform/imglib/codecs2.h"
#include "files/files.h"

int load_pcx(const char* fname, imgdes* image) {
    PcxData d;
    int rc = pcxinfo(fname, &d);
    if (rc) return rc;
    // The buffer must have the file's size and depth before loadpcx fills it, hence the separate
    // pcxinfo call first.
    rc = resiz_imgbuf(image, (int)d.width, (int)d.length, d.vbitcount);
    if (rc) return rc;
    rc = loadpcx(fname, image);
    // A load that fails leaves the remembered type alone.
    if (rc == 0) WrFileType = 5;
    return rc;
}

// PCX has a single type, so the type number is ignored.
int save_pcx(const char* fname, imgdes* image, int) { return savepcx(fname, image); }

int info_pcx(const char* fname, char* text) {
    PcxData d;
    int rc = pcxinfo(fname, &d);
    if (rc) return rc;
    // snprintf cuts the text at INFO_TEXT_SIZE and still ends it with a zero.
    std::snprintf(text, INFO_TEXT_SIZE,
                  "File name: %s\nImage width: %d, Image length: %d\nPlanes: %d\nBits per pixel: %d\n"
                  "Version: %d, Bytes per line: %d\nPalette interp: %d\nKorvane bits per pixel: %d",
                  fname, (int)d.width, (int)d.length, d.Nplanes, d.BPPixel, d.PCXvers, d.BytesPerLine,
                  d.PalInt, d.vbitcount);
    return NO_ERROR_CODE;
}
