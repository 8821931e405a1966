// The generic parameter dialogs and the number helpers of every dialog.
//
// A command points DefInfo (integer values, dialog 400/401/402/404 by the
// record's dlgbox) or DefInfoFloat (one real value, dialog 418) at its record
// and opens the dialog; on OK the record's values are updated, so a command
// offers its last confirmed values the next time.
#pragma once

#include "platform/win/win.h"
#include "ui/dlg_field.h"

// Description of an integer dialog.
struct IPinfo {
    const char* cap;     // dialog caption
    const char** pstr;   // one label per value
    int* val;            // the values (args 1, 2 or 3)
    int min;             // inclusive limits for every value
    int max;
    int args;            // 1, 2, 3, or 10 for the matrix layout
    int dlgbox;          // 400 one value, 401 two, 402 three, 404 matrix
    signed char* bval;   // args 10: the 3 x 3 matrix row by row, then the divisor
};

// Description of the real-number dialog (always dialog 418).
struct IPinfoFloat {
    const char* cap;
    const char** pstr;
    double* val;
    double min;
    double max;
};

extern IPinfo* DefInfo;
extern IPinfoFloat* DefInfoFloat;

// Dialog ids.
enum {
    DLG_ONE_ARG = 400,
    DLG_TWO_ARGS = 401,
    DLG_THREE_ARGS = 402,
    DLG_MATCONV = 404,
    DLG_DOUBLE = 418,
};
// Controls of the generic dialogs: value k has edit IDC_PARAM_EDIT0 + k
// (0..9 in the matrix, the divisor last), label IDC_PARAM_LABEL0 + k and
// spin IDC_PARAM_SPIN0 + k (values 0..2).
enum {
    IDC_PARAM_EDIT0 = 300,
    IDC_PARAM_LABEL0 = 320,
    IDC_PARAM_SPIN0 = 100,
};
// Help context of the real-number dialog.
enum { HELP_CTX_DOUBLE = 703 };

// Field k (0..9) of an integer dialog for its record: the record's limits,
// arrow-key steps of 1 on the first three edits whatever the layout, spins
// beside them outside the matrix; named by the record's label ("K11" ..
// "K33", "DIVISOR" in the matrix).
DlgField ParamDlgField(const IPinfo* info, int k);
// The one field of the real-number dialog: spin and arrow-key steps of 0.1
// within the record's limits.
DlgField DoubleDlgField(const IPinfoFloat* info);

// Opens DefInfo->dlgbox modally with GenMsgProc. 1 on OK (values stored), 0 on
// Cancel, -1 when the dialog cannot be created.
int ShowDlgBox(HWND hWnd);
// Opens dialog 418 modally with DoubleDlgProc for DefInfoFloat. 1 on OK, 0 on
// Cancel, -1 when the dialog cannot be created.
int ShowDoubleDlgBox(HWND hWnd);

INT_PTR GenMsgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR DoubleDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Reads edit dlg_id as a whole signed decimal within definfo's limits into
// *value (0), or reports "Invalid Data" owned by the dialog, focuses the field
// and returns -5.
int GetDlgValue(HWND hDlg, int dlg_id, const IPinfo* definfo, int* value);

// Text of a double: six decimals, scientific notation outside 1e-10..1e10
// (buffer of at least 128 characters).
void doubleToChar(double dblFloat, char* lpszString);
// 0 when the first chrCount characters are an optional leading '-' followed
// by digits and dots only; else -5.
int checkStrAsFloat(const char* szBuff, int chrCount);
// Centres a dialog over its owner, kept on the screen.
void CenterDlgBox(HWND hwndChild);

// Opens the help file at a context (help viewer).
void ShowHelpContext(HWND hWnd, int context);
