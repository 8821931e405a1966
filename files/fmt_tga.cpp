// TGA rows of the format table: load (sized from the header), save
// uncompressed (type 7) or run-length (type 8), describe.
#include <cstdio>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs2.h"

int load_tga(const char* fname, imgdes* image) {
    TgaData d;
    int rc = tgainfo(fname, &d);
    if (rc) return rc;
    rc = resiz_imgbuf(image, (int)d.width, (int)d.length, d.vbitcount);
    if (rc) return rc;
    rc = loadtga(fname, image);
    // Image type 10 is run-length true colour and is remembered as 8; any other image type is
    // remembered as 7. A failed load changes nothing.
    if (rc == 0) WrFileType = d.ImageType == 10 ? 8 : 7;
    return rc;
}

int save_tga(const char* fname, imgdes* image, int ftype) {
    // Type 7 gives 0 and type 8 gives 1; another type number falls back to 0 instead of being
    // refused.
    int comp = (ftype == 7 || ftype == 8) ? ftype - 7 : 0;
    return savetga(fname, image, comp);
}

int info_tga(const char* fname, char* text) {
    // The text buffer is written only once tgainfo has succeeded, so on an error it keeps its old
    // contents.
    TgaData d;
    int rc = tgainfo(fname, &d);
    if (rc) return rc;
    std::snprintf(text, INFO_TEXT_SIZE,
                  "File name: %s\nImage width: %d, Image length: %d\nBits per sample: %d\nScreen origin: %d\n"
                  "Image type: %d\nKorvane bits per pixel: %d",
                  fname, (int)d.width, (int)d.length, d.BPerPix, d.ScreenOrigin, d.ImageType, d.vbitcount);
    return NO_ERROR_CODE;
}
