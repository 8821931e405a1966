// PNG files through the format table: type 14.
#include <cstdio>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs.h"

int load_png(const char* fname, imgdes* image) {
    PngData pd;
    int rc = pnginfo(fname, &pd);
    if (rc) return rc;
    // The depth comes from vbitcount, the depth of the image in memory, which can differ from the
    // file's own bitDepth.
    rc = resiz_imgbuf(image, (int)pd.width, (int)pd.length, pd.vbitcount);
    if (rc) return rc;
    rc = loadpng(fname, image);
    // Only a complete load changes the remembered type; any error code goes back to the caller as
    // it is.
    if (rc == 0) WrFileType = 14;
    return rc;
}

// The type number is not consulted: savepng gets 0 as its last argument whatever ftype says.
int save_png(const char* fname, imgdes* image, int ftype) { return savepng(fname, image, 0); }

int info_png(const char* fname, char* text) {
    PngData pd;
    int rc = pnginfo(fname, &pd);
    if (rc) return rc;
    std::snprintf(text, INFO_TEXT_SIZE,
                  "File name: %s\nImage width: %d, Image length: %d\nImageId: %d\n"
                  "Color type: %d, bit depth: %d, channels: %d\nInterlace: %d\nKorvane bits per pixel: %d",
                  fname, (int)pd.width, (int)pd.length, pd.imageId, pd.colorType, pd.bitDepth, pd.channels,
                  pd.interlaced, pd.vbitcount);
    return NO_ERROR_CODE;
}
