// Templates of printing: "Print image" (408) with the position, size, frame
// and mode of the print, and the progress box (409) with the band being
// imaged and Cancel.
#include "resources/dialogs.h"

namespace {

// Describes the print options dialog and the progress box as static control tables, found by id
// through the exported array and count. The options are laid out in rows whose edit and range
// label have matching ids, 300 to 303 with 320 to 323. The range labels and the progress line are
// empty in the template and show text only once it is set.
const DWORD kDlgStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// WS_GROUP makes each edit a group of its own.
const DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP;
const DWORD kLabel = SS_LEFT | WS_GROUP;

// One row of a group: label, edit, range label.
#define MILS_ROW(label, edit, range, y)                        \
    {"STATIC", label, -1, kLabel, 12, (y) + 2, 26, 10},        \
    {"EDIT", "", edit, kEdit, 40, (y), 50, 12},                \
    {"STATIC", "", range, kLabel, 96, (y) + 2, 62, 10}

// Neither the check box nor the mode buttons are automatic, so a click changes nothing on screen
// until the dialog's code sets the check mark.
const DLGITEM kPrint[] = {
    {"BUTTON", "Print Position (in mils)", -1, BS_GROUPBOX | WS_GROUP, 6, 4, 156, 46},
    MILS_ROW("X:", 300, 320, 16),
    MILS_ROW("Y:", 301, 321, 31),
    {"BUTTON", "Print Size (in mils)", -1, BS_GROUPBOX | WS_GROUP, 6, 54, 156, 60},
    MILS_ROW("Width:", 302, 322, 66),
    MILS_ROW("Length:", 303, 323, 81),
    {"BUTTON", "Length auto adjust", 365, BS_CHECKBOX | WS_TABSTOP | WS_GROUP, 12, 98, 100, 10},
    {"STATIC", "Frame width:", -1, kLabel, 8, 122, 50, 10},
    {"EDIT", "", 304, kEdit, 60, 120, 30, 12},
    {"SpinCont", nullptr, 100, 0, 90, 120, 8, 12},
    {"BUTTON", "Print mode", -1, BS_GROUPBOX | WS_GROUP, 168, 4, 86, 52},
    {"BUTTON", "Default", 340, BS_RADIOBUTTON | WS_GROUP | WS_TABSTOP, 174, 16, 76, 10},
    {"BUTTON", "B/W Halftone", 341, BS_RADIOBUTTON, 174, 28, 76, 10},
    {"BUTTON", "B/W Scatter", 342, BS_RADIOBUTTON, 174, 40, 76, 10},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 186, 68, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 186, 86, 50, 14},
    {"BUTTON", "&Help", 370, BS_PUSHBUTTON | WS_TABSTOP, 186, 104, 50, 14},
};

// Cancel is the default button, so Enter cancels as Esc does.
const DLGITEM kProgress[] = {
    {"STATIC", "", 320, SS_CENTER, 8, 10, 144, 10},
    {"BUTTON", "Cancel", IDCANCEL, BS_DEFPUSHBUTTON | WS_TABSTOP, 55, 28, 50, 14},
};

}  // namespace

// WS_VISIBLE makes the progress box appear on creation; a modeless dialog without it stays hidden
// until it is shown.
extern const DLGRES kDlgPrintTemplates[] = {
    {408, "Print image", kDlgStyle, 20, 20, 260, 140, "Helv", 8, DLG_ITEMS(kPrint)},
    {409, "Print image", kDlgStyle | WS_VISIBLE, 40, 40, 160, 50, "Helv", 8, DLG_ITEMS(kProgress)},
};
extern const int kDlgPrintTemplateCount = (int)(sizeof(kDlgPrintTemplates) / sizeof(kDlgPrintTemplates[0]));
