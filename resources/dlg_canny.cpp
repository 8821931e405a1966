// Template of the Canny Edge Detector dialog (431): sigma, t low and t high,
// each an edit with its spin, beside OK, Cancel and Help.
#include "resources/dialogs.h"
#include "ui/canny_dlg.h"

namespace {

// Describes one modal-style dialog as static data: a table of controls, a template record that
// gives its title, size and font, and a count. FindDialogTemplate reaches the record through the
// exported array and count, and the record in turn points to the control table.
const DWORD kDlgStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
const DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// Table order is also the Tab order. A spin starts where its edit ends: 24 + 44 = 68. Style 0
// leaves the spins out of the Tab sequence.
const DLGITEM kCanny[] = {
    {"STATIC", "Sigma", -1, SS_RIGHT | WS_GROUP, 32, 8, 24, 12},
    {"EDIT", "", IDC_CANNY_SIGMA, kEdit, 24, 16, 44, 12},
    {"SpinCont", nullptr, IDC_CANNY_SIGMA_SPIN, 0, 68, 16, 8, 12},
    {"STATIC", "t low", -1, SS_CENTER | WS_GROUP, 24, 32, 48, 12},
    {"EDIT", "", IDC_CANNY_TLOW, kEdit, 24, 40, 44, 12},
    {"SpinCont", nullptr, IDC_CANNY_TLOW_SPIN, 0, 68, 40, 8, 12},
    {"STATIC", "t high", -1, SS_CENTER | WS_GROUP, 24, 56, 48, 12},
    {"EDIT", "", IDC_CANNY_THIGH, kEdit, 24, 64, 44, 12},
    {"SpinCont", nullptr, IDC_CANNY_THIGH_SPIN, 0, 68, 64, 8, 12},
    {"BUTTON", "&OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 108, 18, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 108, 40, 50, 14},
    {"BUTTON", "&Help", IDC_CANNY_HELP, BS_PUSHBUTTON | WS_TABSTOP, 108, 62, 50, 14},
};

}  // namespace

// Without extern a const array has internal linkage, and the list in dialogs.cpp would not link.
extern const DLGRES kDlgCannyTemplates[] = {
    {DLG_CANNY, "Canny Edge Detector", kDlgStyle, 20, 20, 184, 84, "Helv", 8, DLG_ITEMS(kCanny)},
};
extern const int kDlgCannyTemplateCount = (int)(sizeof(kDlgCannyTemplates) / sizeof(kDlgCannyTemplates[0]));
