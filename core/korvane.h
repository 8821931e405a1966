// The image core: the current image and the state that every command shares.
//
// `Image` always holds an image while the program runs. `AreaData.rcArea` is
// kept equal to the image area of `Image` (inclusive rectangle).
// `PaletteColorImage` is 1 when bit 0 of Image.imgtype is clear; it decides
// whether the undo backup covers the whole image and which repaint bits a
// command sets.
#pragma once

#include <climits>

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

// Paths are kept whole up to the system's limit; a longer one is refused.
#define MAXPATH PATH_MAX

struct AreaInfo {
    RECT rcArea;
};

// The one-level undo backup.
struct BackUpInfo {
    imgdes image;  // own buffer holding a copy of the saved rectangle
    RECT rc;       // saved rectangle, image coordinates, inclusive
    RECT rcArea;   // image area when the backup was taken
    int yes;       // 1 when image holds a backup
};

// The histogram window's record (the window itself lives in ui/).
struct HistoInfo {
    HWND hwnd;
    long* redtab;
    long* grntab;
    long* blutab;
    RECT rect;
};

// UpdateFlag bits.
enum : unsigned {
    UF_MODIFIED = 1,     // changed since loaded, created or saved
    UF_REPAINT = 2,      // repaint the whole view without erasing
    UF_ERASE = 4,        // repaint the whole view with erasing
    UF_HISTOGRAM = 8,    // histogram must be computed again
    UF_AREA = 16,        // pixels of the area changed
};

// Values commands OR into UpdateFlag.
enum : unsigned {
    REFRESH_STD = 25,       // operation on a grayscale or non-palette image
    REFRESH_PALETTE = 27,   // PaletteColorImage is 1, or fixed 27
    REFRESH_FLIP = 17,
    REFRESH_NEWIMAGE = 15,
    REFRESH_PASTEPAL = 14,
    REFRESH_ROTATE = 5,
};

extern imgdes Image;
extern int PaletteColorImage;
extern AreaInfo AreaData;
extern int DisplayBits;
extern int ColorRednMode;
extern int DefImgBppixel;
extern char szFileName[MAXPATH];
extern char szRealFile[MAXPATH];
extern const char szUntitled[];
extern const char szAppName[];

extern unsigned UpdateFlag;
extern int IsBusy;
extern HCURSOR hHourGlass;
extern HCURSOR hSaveCursor;
extern BackUpInfo BackUp;
extern int inErrflag;
extern int HelpFlag;

extern HWND hWndMain;
extern HINSTANCE hThisInstance;
extern HistoInfo HistoData;
extern char szHelpFileName[MAXPATH];

// 27 when PaletteColorImage is 1, else 25.
inline unsigned StdRefresh() { return PaletteColorImage ? REFRESH_PALETTE : REFRESH_STD; }

// Recomputes PaletteColorImage from Image.imgtype.
void UpdatePaletteColorImage();
// AreaData = the area of Image.
void SyncAreaData();
// Frees the undo backup if it holds one (commands that replace the image).
void DiscardBackUp();
// The gray-or-RGB check: 0, or -26 for anything but 8-bit grayscale or 24-bit.
int CheckGrayOrRGB(const imgdes* image);
