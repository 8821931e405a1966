// The state of the image core shared by every command.
#include "core/korvane.h"

// Holds the state the commands share, with helpers that rederive the palette flag and area
// rectangle from Image, release the undo copy and check the pixel format.
imgdes Image;
int PaletteColorImage = 0;
AreaInfo AreaData;
int DisplayBits = 24;
int ColorRednMode = 1;
int DefImgBppixel = 8;
char szFileName[MAXPATH];
char szRealFile[MAXPATH] = "untitled";
const char szUntitled[] = "untitled";
const char szAppName[] = "KORVANE";

// The modified bit starts clear, so AskToSave answers IDNO without a prompt until something sets
// it.
unsigned UpdateFlag = UF_ERASE;
int IsBusy = 0;
HCURSOR hHourGlass;
HCURSOR hSaveCursor;
BackUpInfo BackUp;
int inErrflag = 0;
int HelpFlag = 0;

HWND hWndMain;
HINSTANCE hThisInstance;
HistoInfo HistoData;
char szHelpFileName[MAXPATH];

void UpdatePaletteColorImage() { PaletteColorImage = (Image.imgtype & 1) ? 0 : 1; }

void SyncAreaData() { imageareatorect(&Image, &AreaData.rcArea); }

void DiscardBackUp() {
    // Clearing yes after the free makes a repeated call harmless.
    if (BackUp.yes == 1) {
        freeimage(&BackUp.image);
        BackUp.yes = 0;
    }
}

int CheckGrayOrRGB(const imgdes* image) {
    // A descriptor without a bitmap header gets the same code as an unsupported depth.
    if (!image->bmh) return BAD_BPP;
    return img_is_gray_or_rgb(image) ? NO_ERROR_CODE : BAD_BPP;
}
