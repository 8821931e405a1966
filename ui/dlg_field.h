// Numeric fields of the dialogs: one row per value a dialog asks for, read by
// the dialog procedures (filling, spins, arrow keys, OK-enabling), by the
// batch runner (what it types where) and by --list (the limits shown).
//
// A field is an edit with an optional "SpinCont" spin, or a group of radio
// buttons. Every 100 ms (timer 2) a dialog with fields polls the keyboard:
// F1 held while it is the active window opens its help topic; otherwise Up
// or Down held (Up wins) steps the focused field by its step when the value
// is still inside the limit on that side. The test comes before the step,
// so a value may pass a limit by less than one step.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win.h"

struct CommandRow;

enum DlgFieldKind {
    DF_INT,    // whole signed decimal
    DF_REAL,   // digits, dots and a leading '-' (checkStrAsFloat), written by doubleToChar
    DF_RADIO,  // radio buttons ctl .. ctl + spin - 1; the value is the index
};

// Field flags.
enum : unsigned {
    DFF_NO_OK = 1,   // the edit's notifications leave the OK button alone
    DFF_FINITE = 2,  // a text that converts to infinity is not a number
};

struct DlgField {
    const char* name;  // the value's name for the batch runner
    DlgFieldKind kind;
    int ctl;           // the edit, or the first radio button
    int spin;          // the spin (0: none); DF_RADIO: the number of buttons
    double min, max;   // range of the spin and of the arrow keys
    double step;       // arrow-key step (0: the arrow keys leave it)
    double keyMax;     // when not 0, the arrow keys' upper limit instead of max
    unsigned flags;
    int (*maxNow)();     // when set, the upper limit as the dialog sees it now (max unused)
    const char* maxText; // maxNow's description for --list
};

// The fields of a dialog in the order the batch runner takes its values.
struct DlgFieldTable {
    int dialogId;
    const DlgField* fields;
    int count;
};

enum {
    DLG_FIELD_TIMER = 2,
    DLG_FIELD_TIMER_MS = 100,
};

// The upper limit (maxNow when set).
double DlgFieldMax(const DlgField& f);
// The edit's value; false when the text is not a number of the field's kind.
bool DlgFieldRead(HWND hDlg, const DlgField& f, double* value);
void DlgFieldWrite(HWND hDlg, const DlgField& f, double value);
// Writes the value and gives the spin the field's range.
void DlgFieldInit(HWND hDlg, const DlgField& f, double value);
// An edit or spin notification of one of the fields: OK follows the edit's
// text, a spin press continues from the typed value and a spin change is
// written into the edit. False when id is none of the fields' controls.
bool DlgFieldsCommand(HWND hDlg, const DlgField* fields, int count, int id, int code);
// The 100 ms poll: F1 (helpContext 0: none), then the arrow keys.
void DlgFieldsTimer(HWND hDlg, const DlgField* fields, int count, int helpContext);
// The field whose edit or first radio button is ctl, or null.
const DlgField* FindDlgField(const DlgField* fields, int count, int ctl);

// The limits as --list shows them: "3..101", "0.1..10 (real)",
// "3..min(area_w,area_h)/2", "0..2".
std::string DlgFieldLimits(const DlgField& f);
// The dialog and fields of a command's parameters, in the runner's order:
// the generic dialogs' from the command's record, others' from their table.
// False for a command without parameters.
bool CommandDlgFields(const CommandRow* row, int* dialogId, std::vector<DlgField>* fields);
