// The New command (dialog 419 "New image"), the descriptor box of Display
// Imgdes, and the About box (dialog 407) with the program's and the imaging
// library's versions.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

// Size and depth of a new image.
struct NEWIMAGEINFO {
    int width;     // pixels
    int length;    // pixels
    int bitcount;  // 1, 8 or 24
};
// The last confirmed answer of the New dialog: 640 x 480 x 8 at first, then
// the profile's keys, written back at exit.
extern NEWIMAGEINFO NewImageDefs;

enum {
    DLG_NEWIMAGE = 419,
    IDC_NEW_WIDTH = 300,
    IDC_NEW_HEIGHT = 301,
    IDC_NEW_BPP1 = 340,  // radio buttons 340, 341, 342: 1, 8, 24 bits
    DLG_ABOUT = 407,
    IDC_ABOUT_VERSIONS = 322,  // the centred text under the credit lines
};

// Command 116: the dialog, the question about unsaved changes, then the blank
// image of NewImageDefs (level 127, "untitled", sizes below 16 become 16).
void DoMenuNew(HWND hWnd);
// Dialog 419. OK refuses a width or height that is not a whole number with
// "Invalid Data" and the focus on that edit; any number passes (the image
// routine raises small sizes to 16).
INT_PTR NewImageDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// The text of the descriptor box: every field of `image`, addresses and the
// bitmap handle at the full width of a pointer.
void FormatImgdes(const imgdes* image, char* out, size_t size);
// Shows FormatImgdes in a box "Image descriptor" owned by hwnd.
void DisplayImgdes(HWND hwnd, imgdes* image);

// The program's version: major in the high byte, minor in the low byte.
unsigned short appVersion();
// The two version lines of the About box, joined by a line break.
void FormatVersions(char* out, size_t size);
// Command 242 and dialog 407.
void DoMenuAbout(HWND hWnd);
INT_PTR About(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
