// Templates of the small boxes: "New image" (419) with the size and the depth
// of a new image, and "About Korvane" (407) with the version text 322.
#include "resources/dialogs.h"

namespace {

// Holds two unrelated small dialogs as static tables, which FindDialogTemplate finds by id through
// the exported array and count. Control ids are plain numbers here, so the code that handles these
// dialogs must use the same ones.
const DWORD kDlgStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
const DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// The depth buttons are not automatic, so the dialog's code sets the check mark. Their group ends
// at OK, the next control with WS_GROUP.
const DLGITEM kNewImage[] = {
    {"STATIC", "Enter width", -1, SS_LEFT | WS_GROUP, 8, 10, 48, 10},
    {"EDIT", "", 300, kEdit, 60, 8, 40, 12},
    {"STATIC", "Enter height", -1, SS_LEFT | WS_GROUP, 8, 28, 48, 10},
    {"EDIT", "", 301, kEdit, 60, 26, 40, 12},
    {"BUTTON", "Bits per pixel", -1, BS_GROUPBOX | WS_GROUP, 8, 44, 92, 28},
    {"BUTTON", "1", 340, BS_RADIOBUTTON | WS_GROUP | WS_TABSTOP, 16, 56, 22, 10},
    {"BUTTON", "8", 341, BS_RADIOBUTTON, 44, 56, 22, 10},
    {"BUTTON", "24", 342, BS_RADIOBUTTON, 72, 56, 24, 10},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 112, 8, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 112, 28, 50, 14},
};

// For an SS_ICON control the text is the name of an icon resource, not a caption. Text 322 starts
// empty and shows nothing until it is set at run time.
const DLGITEM kAbout[] = {
    {"STATIC", "KORVANE", -1, SS_ICON, 8, 8, 20, 20},
    {"STATIC", "Korvane", -1, SS_CENTER, 36, 8, 140, 10},
    {"STATIC", "Grayscale and RGB processings", -1, SS_CENTER, 36, 20, 140, 10},
    {"STATIC", "for Linux", -1, SS_CENTER, 36, 30, 140, 10},
    {"STATIC", "by the Korvane developers", -1, SS_CENTER, 36, 44, 140, 10},
    {"STATIC", "", 322, SS_CENTER, 16, 58, 168, 20},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 75, 84, 50, 14},
};

}  // namespace

// The order is free, since lookup goes by id.
extern const DLGRES kDlgMiscTemplates[] = {
    {419, "New image", kDlgStyle, 20, 20, 170, 80, "Helv", 8, DLG_ITEMS(kNewImage)},
    {407, "About Korvane", kDlgStyle, 20, 20, 200, 104, "Helv", 8, DLG_ITEMS(kAbout)},
};
extern const int kDlgMiscTemplateCount = (int)(sizeof(kDlgMiscTemplates) / sizeof(kDlgMiscTemplates[0]));
