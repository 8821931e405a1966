// BMP files through the format table: type 9 uncompressed, type 10 RLE8.
#include <cstdio>
#include <cstdlib>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs.h"

int load_bmp(const char* fname, imgdes* image) {
    BITMAPINFOHEADER bh;
    int rc = bmpinfo(fname, &bh);
    if (rc) return rc;
    // Files of 16 and 32 bits are widened to 24 as loadbmp decodes them, so the buffer is sized by
    // the same rule as vbits in the codec.
    int bits = bh.biBitCount < 16 ? bh.biBitCount : 24;
    // A top-down file gives its height negated; the image is as high either way.
    long height = bh.biHeight < 0 ? -(long)bh.biHeight : (long)bh.biHeight;
    rc = resiz_imgbuf(image, bh.biWidth, (int)height, bits);
    if (rc) return rc;
    rc = loadbmp(fname, image);
    // Set only after a full decode, so a failed load keeps the previous type. RLE4 counts as 9,
    // since only RLE8 has a type of its own.
    if (rc == 0) WrFileType = bh.biCompression == BI_RLE8 ? 10 : 9;
    return rc;
}

int save_bmp(const char* fname, imgdes* image, int ftype) {
    // Type 9 gives 0 and type 10 gives 1, the value savebmp takes as RLE8; other types fall back
    // to 0.
    int comp = (ftype == 9 || ftype == 10) ? ftype - 9 : 0;
    return savebmp(fname, image, comp);
}

int info_bmp(const char* fname, char* text) {
    BITMAPINFOHEADER bh;
    int rc = bmpinfo(fname, &bh);
    if (rc) return rc;
    // The height is printed with its sign, so a top-down file shows a negative length.
    std::snprintf(text, INFO_TEXT_SIZE,
                  "File name: %s\nImage width: %ld, Image length: %ld\nPlanes: %d\nBitCount: %d\n"
                  "Header size: %ld\nCompression: %ld, Image size: %ld\nColors used: %ld, Colors Important: %ld",
                  fname, (long)bh.biWidth, (long)bh.biHeight, (int)bh.biPlanes, (int)bh.biBitCount,
                  (long)bh.biSize, (long)bh.biCompression, (long)bh.biSizeImage, (long)bh.biClrUsed,
                  (long)bh.biClrImportant);
    return NO_ERROR_CODE;
}
