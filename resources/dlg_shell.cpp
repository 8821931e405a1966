// Templates of the sign-on box (411) and of the open dialog's extra strip
// (425: the "&Info on" button beside the dialog's own controls).
#include "resources/dialogs.h"

namespace {

const DLGITEM kSignOn[] = {
    {"STATIC", "KORVANE", -1, SS_ICON, 12, 12, 20, 20},
    {"STATIC", "Korvane", -1, SS_CENTER, 40, 10, 140, 10},
    {"STATIC", "Grayscale and RGB processings", -1, SS_CENTER, 40, 24, 140, 10},
    {"STATIC", "for Linux", -1, SS_CENTER, 40, 36, 140, 10},
    {"STATIC", "by the Korvane developers", -1, SS_CENTER, 40, 54, 140, 10},
};

const DLGITEM kOpenStrip[] = {
    {"BUTTON", "&Info on", 369, BS_PUSHBUTTON | WS_TABSTOP, 222, 0, 50, 14},
};

}  // namespace

extern const DLGRES kDlgShellTemplates[] = {
    {411, nullptr, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_BORDER, 0, 0, 192, 76, "Helv", 8, DLG_ITEMS(kSignOn)},
    {425, nullptr, WS_CHILD | DS_SETFONT, 0, 0, 300, 20, "Helv", 8, DLG_ITEMS(kOpenStrip)},
};
extern const int kDlgShellTemplateCount = (int)(sizeof(kDlgShellTemplates) / sizeof(kDlgShellTemplates[0]));
