// Templates of the edge-engine dialogs: 427 threshold, 428 contour, 429
// contrast, 430 stages. Every one has the window width (edit 304, spin 100),
// the derivative operator in a group "Derivation" (radio buttons 340..342)
// and OK, Cancel and Help (370); 428..430 add the derivation exponent (edit
// 105, spin 106); 429 the beta edit (110, spin 111), the five contrast
// functions (automatic radio buttons 120..124 in the groups "Contrast + " and
// "Contrast - ") and k (112, 113); 430 the weight exponent a (110, 111)
// beside the formula of the weight.
#include "resources/dialogs.h"
#include "ui/edge_dlgs.h"

namespace {

// Builds four related dialogs from shared row macros, so that a control common to several of them
// has the same id, style and size in each. The macros expand to control entries inside the item
// tables; the template array then ties each table to a title and a size. FindDialogTemplate
// searches that array by id. Coordinates are dialog units, scaled by the font that DS_SETFONT
// makes the template carry.
const DWORD kDlgStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// WS_GROUP on a label ends the group before it, so arrow keys do not run on from one row into the
// next.
const DWORD kLabel = SS_RIGHT | WS_GROUP;
const DWORD kText = SS_LEFT;
const DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// No WS_TABSTOP: Tab goes from edit to edit and passes over the spins.
const DWORD kSpin = 0;
const DWORD kGroupBox = BS_GROUPBOX;
// The first button of a group carries WS_GROUP: an automatic radio button
// clears the others of its group when clicked.
const DWORD kRadioFirst = BS_RADIOBUTTON | WS_GROUP | WS_TABSTOP;
// Not automatic: a click only notifies the dialog, whose code has to move the check mark itself.
const DWORD kRadio = BS_RADIOBUTTON;
const DWORD kAutoFirst = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
const DWORD kAuto = BS_AUTORADIOBUTTON;
const DWORD kOk = BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP;
const DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;

// Expands to three entries without a trailing comma; the table that uses it adds the comma. The
// label sits 2 units lower to line its text up with the edit.
#define WIDTH_ROW(y)                                                  \
    {"STATIC", "Window width:", -1, kLabel, 6, (y) + 2, 78, 10},      \
    {"EDIT", "", IDC_EDGE_WIDTH, kEdit, 88, (y), 40, 12},                        \
    {"SpinCont", nullptr, IDC_EDGE_WIDTH_SPIN, kSpin, 128, (y), 8, 12}

#define EXPO_ROW(y)                                                   \
    {"STATIC", "Derivation exponent :", -1, kLabel, 6, (y) + 2, 78, 10}, \
    {"EDIT", "", IDC_EDGE_EXPO, kEdit, 88, (y), 40, 12},                        \
    {"SpinCont", nullptr, IDC_EDGE_EXPO_SPIN, kSpin, 128, (y), 8, 12}

// Positions follow from x: with x = 144 the edit covers 208 to 248 and the spin starts at 248.
#define PARAM_ROW(label, x, y)                                        \
    {"STATIC", label, -1, kLabel, (x), (y) + 2, 60, 10},              \
    {"EDIT", "", IDC_EDGE_PARAM, kEdit, (x) + 64, (y), 40, 12},                  \
    {"SpinCont", nullptr, IDC_EDGE_PARAM_SPIN, kSpin, (x) + 104, (y), 8, 12}

// The group box has no WS_GROUP; the group starts at the first radio button and runs to the next
// control that has the style.
#define DERIVATION_GROUP(x, y)                                        \
    {"BUTTON", "Derivation", -1, kGroupBox, (x), (y), 80, 50},        \
    {"BUTTON", "Sobel", IDC_EDGE_SOBEL, kRadioFirst, (x) + 8, (y) + 12, 64, 10}, \
    {"BUTTON", "Rosenfeld", IDC_EDGE_ROSENFELD, kRadio, (x) + 8, (y) + 24, 64, 10},  \
    {"BUTTON", "Roberts", IDC_EDGE_ROBERTS, kRadio, (x) + 8, (y) + 36, 64, 10}

// Only x varies; the buttons stay at y 8, 26 and 44, with OK as the default button for Enter.
#define BUTTONS(x)                                                    \
    {"BUTTON", "&OK", IDOK, kOk, (x), 8, 50, 14},                     \
    {"BUTTON", "Cancel", IDCANCEL, kPush, (x), 26, 50, 14},           \
    {"BUTTON", "&Help", IDC_EDGE_HELP, kPush, (x), 44, 50, 14}

// Has no exponent row, so the derivation group moves up to y 26, from 44 in the other tables.
const DLGITEM kDalmoret[] = {
    WIDTH_ROW(8),
    DERIVATION_GROUP(6, 26),
    BUTTONS(148),
};

const DLGITEM kContour[] = {
    WIDTH_ROW(8),
    EXPO_ROW(26),
    DERIVATION_GROUP(6, 44),
    BUTTONS(148),
};

// The five contrast buttons form one exclusive group across two boxes, because the box "Contrast -
// " lacks WS_GROUP. Offset 1 is the button in that second box, so the offsets do not follow table
// order. "k = 2" opens a new group. The literal is split before "C" because C is a hex digit and
// would be taken into the escape.
const DLGITEM kBorbor[] = {
    WIDTH_ROW(8),
    EXPO_ROW(26),
    PARAM_ROW("\xc3\x9f parameter :", 144, 26),
    DERIVATION_GROUP(6, 44),
    {"BUTTON", "Contrast + ", -1, kGroupBox, 92, 44, 90, 62},
    {"BUTTON", "C exponent \xc3\x9f", IDC_EDGE_CONTRAST0, kAutoFirst, 100, 56, 76, 10},
    {"BUTTON", "1-exp(-kC)", IDC_EDGE_CONTRAST0 + 2, kAuto, 100, 68, 76, 10},
    {"BUTTON", "log(1+kC)", IDC_EDGE_CONTRAST0 + 3, kAuto, 100, 80, 76, 10},
    {"BUTTON", "tanh(kC)", IDC_EDGE_CONTRAST0 + 4, kAuto, 100, 92, 76, 10},
    {"BUTTON", "Contrast - ", -1, kGroupBox, 188, 44, 80, 26},
    {"BUTTON", "C\xc2\xb2(1+\xc3\x9f" "C\xc2\xb2)", IDC_EDGE_CONTRAST0 + 1, kAuto, 196, 56, 66, 10},
    {"BUTTON", "k parameter", -1, kGroupBox, 188, 74, 80, 32},
    {"BUTTON", "k = 2", IDC_EDGE_K2, kAutoFirst, 196, 86, 30, 10},
    {"BUTTON", "k = 3", IDC_EDGE_K3, kAuto, 230, 86, 30, 10},
    BUTTONS(276),
};

// The formula is made of adjoining texts: 100 + 18 = 118, 118 + 20 = 138, 138 + 6 = 144. The "a"
// sits 4 units higher, as an exponent.
const DLGITEM kFibor[] = {
    WIDTH_ROW(8),
    EXPO_ROW(26),
    PARAM_ROW("a parameter :", 144, 26),
    DERIVATION_GROUP(6, 44),
    {"STATIC", "1 / (", -1, kText, 100, 60, 18, 10},
    {"STATIC", "1 + d", -1, kText, 118, 60, 20, 10},
    {"STATIC", "a", -1, kText, 138, 56, 6, 8},
    {"STATIC", ")", -1, kText, 144, 60, 6, 10},
    BUTTONS(276),
};

#undef WIDTH_ROW
#undef EXPO_ROW
#undef PARAM_ROW
#undef DERIVATION_GROUP
#undef BUTTONS

}  // namespace

// Sizes leave 8 units beyond the outermost control: 148 + 50 + 8 = 206 wide, and 26 + 50 + 8 = 84
// high for the first. Moving a control means adjusting them here.
extern const DLGRES kDlgEdgeTemplates[] = {
    {DLG_DALMORET, "Threshold by Edge Detection Method", kDlgStyle, 20, 20, 206, 84, "Helv", 8, DLG_ITEMS(kDalmoret)},
    {DLG_CONTOUR, "Contour by Edge Detection Method", kDlgStyle, 20, 20, 206, 102, "Helv", 8, DLG_ITEMS(kContour)},
    {DLG_BORBOR, "Contrast by Edge Detection Method", kDlgStyle, 20, 20, 334, 114, "Helv", 8, DLG_ITEMS(kBorbor)},
    {DLG_FIBOR, "Edge delimited stages effect", kDlgStyle, 20, 20, 334, 102, "Helv", 8, DLG_ITEMS(kFibor)},
};
extern const int kDlgEdgeTemplateCount = (int)(sizeof(kDlgEdgeTemplates) / sizeof(kDlgEdgeTemplates[0]));
