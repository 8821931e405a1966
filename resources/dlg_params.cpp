// Templates of the generic parameter dialogs: 400 one value, 401 two, 402
// three, 404 the 3 x 3 matrix with a divisor, 418 one real value. The titles
// are placeholders: the dialogs show the caption of their record.
#include "resources/dialogs.h"
#include "ui/param_dialogs.h"

namespace {

// Provides reusable input dialogs whose labels are empty in the template, so that one layout can
// serve many commands. Labels, edits and spins are numbered from three base ids plus the index of
// the value, which lets the dialog code loop over the values. The template array joins each
// control table to its id and size for FindDialogTemplate.
const DWORD kDlgStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
const DWORD kLabel = SS_RIGHT | WS_GROUP;
// There is no ES_NUMBER, so the control itself does not hold input to digits. ES_AUTOHSCROLL lets
// the text grow past the visible width.
const DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
const DWORD kSpin = 0;
const DWORD kOk = BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP;
const DWORD kCancel = BS_PUSHBUTTON | WS_TABSTOP;

// One row per value: label, edit, spin.
#define VALUE_ROW(k, y)                                          \
    {"STATIC", "", IDC_PARAM_LABEL0 + (k), kLabel, 6, (y) + 2, 70, 10},       \
    {"EDIT", "", IDC_PARAM_EDIT0 + (k), kEdit, 80, (y), 40, 12},             \
    {"SpinCont", nullptr, IDC_PARAM_SPIN0 + (k), kSpin, 120, (y), 8, 12}

const DLGITEM kOneArg[] = {
    VALUE_ROW(0, 8),
    {"BUTTON", "OK", IDOK, kOk, 18, 30, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, kCancel, 80, 30, 50, 14},
};

// The second row uses index 1 and so the next id of each base. Rows are 18 units apart, and the
// buttons and the dialog height shift by the same 18.
const DLGITEM kTwoArgs[] = {
    VALUE_ROW(0, 8),
    VALUE_ROW(1, 26),
    {"BUTTON", "OK", IDOK, kOk, 18, 48, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, kCancel, 80, 48, 50, 14},
};

const DLGITEM kThreeArgs[] = {
    VALUE_ROW(0, 8),
    VALUE_ROW(1, 26),
    VALUE_ROW(2, 44),
    {"BUTTON", "OK", IDOK, kOk, 18, 66, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, kCancel, 80, 66, 50, 14},
};

#undef VALUE_ROW

// The index k must equal 3 * row + col for the ids to run row by row. CELL(5, 2, 1) is the sixth
// edit, at x = 14 + 68 = 82 and y = 18 + 16 = 34.
#define CELL(k, col, row) {"EDIT", "", IDC_PARAM_EDIT0 + (k), kEdit, 14 + 34 * (col), 18 + 16 * (row), 28, 12}

// The divisor takes index 9, right after the cells 0 to 8, so ten edits can be read in one loop.
// This layout has no spins.
const DLGITEM kMatConv[] = {
    {"BUTTON", "Matrix", -1, BS_GROUPBOX | WS_GROUP, 6, 4, 116, 66},
    CELL(0, 0, 0), CELL(1, 1, 0), CELL(2, 2, 0),
    CELL(3, 0, 1), CELL(4, 1, 1), CELL(5, 2, 1),
    CELL(6, 0, 2), CELL(7, 1, 2), CELL(8, 2, 2),
    {"STATIC", "Divisor:", -1, kLabel, 6, 78, 40, 10},
    {"EDIT", "", IDC_PARAM_EDIT0 + 9, kEdit, 48, 76, 28, 12},
    {"BUTTON", "OK", IDOK, kOk, 132, 10, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, kCancel, 132, 30, 50, 14},
};

#undef CELL

// Uses the ids of index 0, as the one-value dialog does, with an edit 60 units wide in place of
// 40.
const DLGITEM kDouble[] = {
    {"STATIC", "", IDC_PARAM_LABEL0, kLabel, 6, 10, 60, 10},
    {"EDIT", "", IDC_PARAM_EDIT0, kEdit, 70, 8, 60, 12},
    {"SpinCont", nullptr, IDC_PARAM_SPIN0, kSpin, 130, 8, 8, 12},
    {"BUTTON", "OK", IDOK, kOk, 20, 30, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, kCancel, 82, 30, 50, 14},
};

}  // namespace

// The heights 52, 70 and 88 grow by one row of 18 each.
extern const DLGRES kDlgParamTemplates[] = {
    {DLG_ONE_ARG, "One Arg", kDlgStyle, 20, 20, 148, 52, "Helv", 8, DLG_ITEMS(kOneArg)},
    {DLG_TWO_ARGS, "Two Args", kDlgStyle, 20, 20, 148, 70, "Helv", 8, DLG_ITEMS(kTwoArgs)},
    {DLG_THREE_ARGS, "Three Args", kDlgStyle, 20, 20, 148, 88, "Helv", 8, DLG_ITEMS(kThreeArgs)},
    {DLG_MATCONV, "MatConv", kDlgStyle, 20, 20, 190, 96, "Helv", 8, DLG_ITEMS(kMatConv)},
    {DLG_DOUBLE, "Double", kDlgStyle, 20, 20, 152, 52, "Helv", 8, DLG_ITEMS(kDouble)},
};
extern const int kDlgParamTemplateCount = (int)(sizeof(kDlgParamTemplates) / sizeof(kDlgParamTemplates[0]));
