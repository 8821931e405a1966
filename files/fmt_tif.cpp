// TIF files through the format table: types 0 to 4, the type number being the
// compression used when saving. A load remembers the type of the file's
// compression (compList); a file whose data fail part-way keeps what was read
// and counts as loaded.
#include <cstdio>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs.h"

namespace {

int type_of_compression(unsigned comp) {
    for (int i = 4; i >= 1; --i)
        if (compList[i].comp == comp) return compList[i].ftype;
    return compList[0].ftype;
}

}  // namespace

int load_tif(const char* fname, imgdes* image) {
    TiffData td;
    int rc = tiffinfo(fname, &td);
    if (rc) return rc;
    rc = resiz_imgbuf(image, (int)td.width, (int)td.length, td.vbitcount);
    if (rc) return rc;
    rc = loadtif(fname, image);
    if (rc == 0 || rc == BAD_DATA_IN_FILE) {
        WrFileType = type_of_compression(td.Comp);
        rc = NO_ERROR_CODE;
    }
    return rc;
}

// The type number is the compression; any other type (a .tif name saved with
// the PNG type chosen) writes no compression rather than failing.
int save_tif(const char* fname, imgdes* image, int ftype) {
    return savetif(fname, image, ftype >= 0 && ftype <= 4 ? ftype : 0);
}

int info_tif(const char* fname, char* text) {
    TiffData td;
    int rc = tiffinfo(fname, &td);
    if (rc) return rc;
    int pages = 0;
    rc = tiffgetpageinfo(fname, &pages, nullptr, 0);
    if (rc) return rc;
    const char* cls = "";
    if (td.PhotoInt <= 1) {
        if (td.BitsPSample == 1) cls = "Bitmapped";
        else if (td.SamplesPPixel == 1) cls = "Grayscale";
    } else if (td.PhotoInt == 2 && td.SamplesPPixel == 3) {
        cls = "RGB";
    } else if (td.PhotoInt == 3 && td.SamplesPPixel == 1) {
        cls = "Palette color";
    }
    std::snprintf(text, INFO_TEXT_SIZE,
                  "File name: %s\nImage width: %d, Image length: %d\nBits per sample: %d\nCompression: %u\n"
                  "ByteOrder: %x, Samples per pixel: %d\nPhoto interp: %d, Planar config: %d\n"
                  "Korvane bits per pixel: %d\nPages: %d\n\nClass: %s",
                  fname, (int)td.width, (int)td.length, (int)td.BitsPSample, td.Comp, td.ByteOrder,
                  (int)td.SamplesPPixel, (int)td.PhotoInt, (int)td.PlanarCfg, td.vbitcount, pages, cls);
    return NO_ERROR_CODE;
}
