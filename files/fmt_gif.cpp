// GIF rows of the format table: load (sized from the logical screen), save
// with the options 9 and -1 (GIF89a, rows in sequence, no transparent
// colour), describe. A frame that decodes only in part (-62) is loaded.
#include <cstdio>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs2.h"

int load_gif(const char* fname, imgdes* image) {
    GifData d;
    int rc = gifinfo(fname, &d);
    if (rc == 0) rc = resiz_imgbuf(image, (int)d.width, (int)d.length, d.vbitcount);
    if (rc == 0) rc = loadgif(fname, image);
    if (rc == 0 || rc == BAD_DATA_IN_FILE) {
        WrFileType = 6;
        return NO_ERROR_CODE;
    }
    return rc;
}

int save_gif(const char* fname, imgdes* image, int) { return savegifex(fname, image, 9, -1); }

int info_gif(const char* fname, char* text) {
    GifData d;
    int rc = gifinfo(fname, &d);
    if (rc) return rc;
    std::snprintf(text, INFO_TEXT_SIZE,
                  "File name: %s\nImage width: %d, Image length: %d\nBits per pixel: %d, Code size: %u\n"
                  "Interlace flag: %x, GIF version: %d\nTransparent color: %d, Korvane bits per pixel: %d",
                  fname, (int)d.width, (int)d.length, d.BitsPPixel, (unsigned)d.Codesize, (unsigned)d.Laceflag,
                  d.GIFvers, d.BckCol, d.vbitcount);
    return NO_ERROR_CODE;
}
