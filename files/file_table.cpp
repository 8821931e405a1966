// The file format table, the save lists and the three file entry points
// (load, save, describe), with the buffer sizing used before every load.
//
// The extension of a name is taken from the last dot of its file-name part,
// for loading, saving and describing alike, so that a folder whose name holds
// a dot or a name such as a.b.tif is handled by its real extension. Loading
// and describing search rows 0..14; saving rows 0..15.
#include "files/files.h"

#include <strings.h>

#include <cstring>

#include "core/frame.h"
#include "core/korvane.h"
#include "files/formats.h"

const file_id FileList[FILE_TYPE_COUNT] = {
    {".tif", load_tif, save_tif, info_tif},  // 0 TIF
    {".tif", load_tif, save_tif, info_tif},  // 1 TIF LZW
    {".tif", load_tif, save_tif, info_tif},  // 2 TIF PackBits
    {".tif", load_tif, save_tif, info_tif},  // 3 TIF Group 3
    {".tif", load_tif, save_tif, info_tif},  // 4 TIF Group 4
    {".pcx", load_pcx, save_pcx, info_pcx},  // 5 PCX
    {".gif", load_gif, save_gif, info_gif},  // 6 GIF
    {".tga", load_tga, save_tga, info_tga},  // 7 TGA
    {".tga", load_tga, save_tga, info_tga},  // 8 TGA Comp
    {".bmp", load_bmp, save_bmp, info_bmp},  // 9 BMP
    {".bmp", load_bmp, save_bmp, info_bmp},  // 10 BMP RLE8
    {".jpg", load_jpg, save_jpg, info_jpg},  // 11 JPG
    {".jpg", load_jpg, save_jpg, info_jpg},  // 12 JPG medium quality
    {".bif", load_bif, save_bif, info_bif},  // 13 BIF
    {".png", load_png, save_png, info_png},  // 14 PNG
    {".eps", nullptr, save_eps, nullptr},    // 15 EPS
};

const signed char Savlist1[10] = {9, 6, 5, 14, 0, 3, 4, 1, 2, -1};
const signed char Savlist8[13] = {13, 9, 10, 15, 6, 11, 12, 5, 14, 0, 1, 2, -1};
const signed char Savlist24[9] = {9, 11, 12, 14, 7, 8, 0, 1, -1};

const CompFt compList[5] = {{1, 0}, {2, 3}, {4, 4}, {5, 1}, {32773, 2}};

int WrFileType = 0;

namespace {

// The extension of a name: from the last dot of the part after the last '/'.
const char* extension_of(const char* name) {
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    return std::strrchr(base, '.');
}

// Busy count and hour-glass around a file operation.
struct BusyScope {
    BusyScope() { BeginBusy(); }
    ~BusyScope() { EndBusy(); }
};

}  // namespace

const signed char* SaveListFor(int bppixel) {
    return bppixel == 1 ? Savlist1 : bppixel == 8 ? Savlist8 : Savlist24;
}

int FindFileRow(const char* filnam, int lastRow) {
    if (!filnam) return -1;
    const char* ext = extension_of(filnam);
    if (!ext) return -1;
    for (int r = 0; r <= lastRow && r < FILE_TYPE_COUNT; ++r)
        if (strcasecmp(ext, FileList[r].fextn) == 0) return r;
    return -1;
}

int load_file(const char* filnam, imgdes* image) {
    BusyScope busy;
    // A new image replaces the old one: Undo is no longer available.
    DiscardBackUp();
    int row = FindFileRow(filnam, 14);
    if (row < 0 || !FileList[row].ldfctn) return BAD_FTPE;
    return FileList[row].ldfctn(filnam, image);
}

int save_file(const char* filnam, imgdes* image, int ftype) {
    BusyScope busy;
    int row = FindFileRow(filnam, 15);
    if (row < 0 || !FileList[row].svfctn) return BAD_FTPE;
    return FileList[row].svfctn(filnam, image, ftype);
}

int getInfoOnFile(HWND hWnd, const char* filnam) {
    int row = FindFileRow(filnam, 14);
    if (row < 0 || !FileList[row].infofctn) return BAD_FTPE;
    char text[INFO_TEXT_SIZE];
    text[0] = 0;
    int rc = FileList[row].infofctn(filnam, text);
    if (rc) return rc;
    MessageBox(hWnd, text, "File information", MB_OK);
    return NO_ERROR_CODE;
}

int AddSaveExtn(char* fname, int filetype, imgdes* image) {
    if (!extension_of(fname) && filetype >= 0 && filetype < FILE_TYPE_COUNT)
        std::strcat(fname, FileList[filetype].fextn);
    const char* ext = extension_of(fname);
    if (!ext) return 0;
    for (const signed char* t = SaveListFor(img_bpp(image)); *t != -1; ++t)
        if (strcasecmp(ext, FileList[*t].fextn) == 0) return 1;
    return 0;
}

int resiz_imgbuf(imgdes* image, int width, int length, int bppixel) {
    freeimage(image);
    if (width < 16) width = 16;
    if (length < 16) length = 16;
    int rc = allocimage(image, width, length, bppixel);
    if (rc) {
        // The descriptor must always describe an image.
        allocimage(image, 256, 240, DefImgBppixel);
    }
    return rc;
}
