// The generic parameter dialogs (integer values: 400, 401, 402, 404; one real
// value: 418) and the number helpers every dialog of the program uses.
//
// Integer dialog: the record's values fill the edits, each edit has a spin
// with the record's limits, OK is enabled while the edit that notified last
// holds text, the arrow keys step the focused field every 100 ms (timer 2),
// and OK validates the fields from the last to the first, storing each one
// that passes, so a refused field leaves the fields after it already stored.
// Real dialog: the same for one value written with doubleToChar; its limits
// bound only the spin and the arrow keys, not a typed value; F1 held while it
// is the active window opens its help topic.
//
// Choices of ours:
// - doubleToChar prints the whole integer part (the fixed notation covers
//   magnitudes up to 1e10, beyond 32 bits), and a fraction that rounds up to
//   1000000 carries into the integer part (0.9999996 gives 1.000000).
// - doubleToChar writes "inf", "-inf" or "nan" for values that are not
//   finite, and the real dialog refuses a text whose value is not finite
//   (a long run of digits) with "Invalid Data", as it refuses other bad text.
// - checkStrAsFloat stops at the end of the text even when chrCount is
//   larger, so it never reads past the terminator.
// - CenterDlgBox keeps the dialog's top-left corner on the screen when the
//   dialog is larger than the screen; without an owner it centres on the
//   screen.
#include "ui/param_dialogs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame.h"
#include "core/korvane.h"
#include "platform/imglib/errcodes.h"
#include "platform/spin/spin.h"

IPinfo* DefInfo = nullptr;
IPinfoFloat* DefInfoFloat = nullptr;

namespace {

const char* label(const char** pstr, int k) { return (pstr && pstr[k]) ? pstr[k] : ""; }

// The ten fields of the integer dialog (all ten also serve the smaller
// layouts: edits a template lacks never notify).
void paramFields(const IPinfo* info, DlgField* fields) {
    for (int k = 0; k < 10; ++k) fields[k] = ParamDlgField(info, k);
}

}  // namespace

DlgField ParamDlgField(const IPinfo* info, int k) {
    static const char* const kMatrixNames[] = {"K11", "K12", "K13", "K21", "K22", "K23", "K31", "K32", "K33", "DIVISOR"};
    const char* name = "VALUE";
    if (info->args == 10 && k < 10)
        name = kMatrixNames[k];
    else if (info->pstr && k < info->args && info->pstr[k])
        name = info->pstr[k];
    // The arrow keys step the first three edits in every layout, the matrix too.
    const bool stepped = k < 3;
    const int spin = stepped && info->args <= 3 ? IDC_PARAM_SPIN0 + k : 0;
    return DlgField{name, DF_INT, IDC_PARAM_EDIT0 + k, spin, (double)info->min, (double)info->max,
                    stepped ? 1.0 : 0.0, 0, 0, nullptr, nullptr};
}

DlgField DoubleDlgField(const IPinfoFloat* info) {
    const char* name = info->pstr && info->pstr[0] ? info->pstr[0] : "VALUE";
    return DlgField{name, DF_REAL, IDC_PARAM_EDIT0, IDC_PARAM_SPIN0, info->min, info->max, 0.1, 0, DFF_FINITE,
                    nullptr, nullptr};
}

int ShowDlgBox(HWND hWnd) {
    if (!DefInfo) return -1;
    INT_PTR r = DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(DefInfo->dlgbox), hWnd, GenMsgProc, 0);
    return r == -1 ? -1 : (int)r;
}

int ShowDoubleDlgBox(HWND hWnd) {
    if (!DefInfoFloat) return -1;
    INT_PTR r = DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(DLG_DOUBLE), hWnd, DoubleDlgProc, 0);
    return r == -1 ? -1 : (int)r;
}

int GetDlgValue(HWND hDlg, int dlg_id, const IPinfo* definfo, int* value) {
    BOOL ok = FALSE;
    int v = (int)GetDlgItemInt(hDlg, dlg_id, &ok, TRUE);
    if (ok && definfo && v >= definfo->min && v <= definfo->max) {
        *value = v;
        return 0;
    }
    error_handler(hDlg, BAD_DATA);
    SetFocus(GetDlgItem(hDlg, dlg_id));
    return BAD_DATA;
}

INT_PTR GenMsgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    IPinfo* info = DefInfo;
    DlgField fields[10];
    if (info) paramFields(info, fields);
    const int nfields = info ? 10 : 0;
    switch (msg) {
    case WM_INITDIALOG: {
        CenterDlgBox(hDlg);
        if (!info) return TRUE;
        SetWindowText(hDlg, info->cap ? info->cap : "");
        SetTimer(hDlg, DLG_FIELD_TIMER, DLG_FIELD_TIMER_MS, nullptr);
        if (info->args >= 1 && info->args <= 3 && info->val) {
            for (int k = info->args - 1; k >= 0; --k) {
                SetDlgItemText(hDlg, IDC_PARAM_LABEL0 + k, label(info->pstr, k));
                DlgFieldInit(hDlg, fields[k], info->val[k]);
            }
        } else if (info->args == 10 && info->bval) {
            for (int i = 0; i < 10; ++i) DlgFieldWrite(hDlg, fields[i], info->bval[i]);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (DlgFieldsCommand(hDlg, fields, nfields, id, HIWORD(wParam))) return TRUE;
        if (id == IDOK) {
            if (!info) {
                EndDialog(hDlg, 1);
                return TRUE;
            }
            if (info->args >= 1 && info->args <= 3 && info->val) {
                for (int k = info->args - 1; k >= 0; --k)
                    if (GetDlgValue(hDlg, fields[k].ctl, info, &info->val[k]) != 0) return TRUE;
            } else if (info->args == 10 && info->bval) {
                for (int i = 0; i < 10; ++i) {
                    int v;
                    if (GetDlgValue(hDlg, fields[i].ctl, info, &v) != 0) return TRUE;
                    info->bval[i] = (signed char)v;
                }
            }
            EndDialog(hDlg, 1);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_TIMER:
        if (wParam == DLG_FIELD_TIMER && info) DlgFieldsTimer(hDlg, fields, nfields, 0);
        return TRUE;
    case WM_DESTROY:
        KillTimer(hDlg, DLG_FIELD_TIMER);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR DoubleDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    IPinfoFloat* info = DefInfoFloat;
    static const IPinfoFloat kNone{};
    const DlgField field = DoubleDlgField(info ? info : &kNone);
    switch (msg) {
    case WM_INITDIALOG:
        CenterDlgBox(hDlg);
        if (!info) return TRUE;
        SetWindowText(hDlg, info->cap ? info->cap : "");
        SetTimer(hDlg, DLG_FIELD_TIMER, DLG_FIELD_TIMER_MS, nullptr);
        SetDlgItemText(hDlg, IDC_PARAM_LABEL0, label(info->pstr, 0));
        DlgFieldInit(hDlg, field, info->val ? *info->val : 0.0);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (DlgFieldsCommand(hDlg, &field, 1, id, HIWORD(wParam))) return TRUE;
        if (id == IDOK) {
            // The limits bound the spin and the arrow keys only, not a typed value.
            double v;
            if (!DlgFieldRead(hDlg, field, &v)) {
                error_handler(hDlg, BAD_DATA);
                SetFocus(GetDlgItem(hDlg, field.ctl));
                return TRUE;
            }
            if (info && info->val) *info->val = v;
            EndDialog(hDlg, 1);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_TIMER:
        if (wParam == DLG_FIELD_TIMER && info) DlgFieldsTimer(hDlg, &field, 1, HELP_CTX_DOUBLE);
        return TRUE;
    case WM_DESTROY:
        KillTimer(hDlg, DLG_FIELD_TIMER);
        return TRUE;
    default:
        return FALSE;
    }
}

void doubleToChar(double dblFloat, char* lpszString) {
    if (!lpszString) return;
    if (std::isnan(dblFloat)) {
        std::strcpy(lpszString, "nan");
        return;
    }
    if (std::isinf(dblFloat)) {
        std::strcpy(lpszString, dblFloat < 0 ? "-inf" : "inf");
        return;
    }
    double x = dblFloat;
    double dblInt;
    double dblFraction = std::modf(x, &dblInt);
    bool scientific = x != 0 && (std::fabs(x) > 1e10 || std::fabs(x) < 1e-10);
    int nDesired10Power = 0;
    if (scientific) {
        int nExponent;
        std::frexp(x, &nExponent);
        nDesired10Power = (int)(nExponent * 0.301029995);
        double dblTempNumber = std::fabs(x) / std::pow(10.0, nDesired10Power);
        dblFraction = std::modf(dblTempNumber, &dblInt);
    }
    double scaled = std::fabs(dblFraction) * 1000000.0;
    unsigned long ulTempFraction = (unsigned long)scaled;
    if (scaled - (double)ulTempFraction >= 0.5) ++ulTempFraction;
    // Printed by magnitude with the sign in front; the same text as a signed
    // integer part would give, and a rounding carry goes into the integer.
    unsigned long long intPart = (unsigned long long)std::fabs(dblInt);
    if (ulTempFraction >= 1000000) {
        ulTempFraction -= 1000000;
        ++intPart;
    }
    const char* sign = x < 0 ? "-" : "";
    if (scientific)
        std::snprintf(lpszString, 128, "%s%llu.%06luE%d", sign, intPart, ulTempFraction, nDesired10Power);
    else
        std::snprintf(lpszString, 128, "%s%llu.%06lu", sign, intPart, ulTempFraction);
}

int checkStrAsFloat(const char* szBuff, int chrCount) {
    if (!szBuff) return chrCount > 0 ? BAD_DATA : 0;
    int i = 0;
    if (chrCount > 0 && szBuff[0] == '-') i = 1;
    for (; i < chrCount && szBuff[i]; ++i) {
        char c = szBuff[i];
        if (!((c >= '0' && c <= '9') || c == '.')) return BAD_DATA;
    }
    return 0;
}

void CenterDlgBox(HWND hwndChild) {
    RECT rcDlg;
    if (!GetWindowRect(hwndChild, &rcDlg)) return;
    int xScreen = GetSystemMetrics(SM_CXSCREEN);
    int yScreen = GetSystemMetrics(SM_CYSCREEN);
    RECT rcOwner{0, 0, xScreen, yScreen};
    HWND owner = GetWindow(hwndChild, GW_OWNER);
    if (owner) GetWindowRect(owner, &rcOwner);
    int w = rcDlg.right - rcDlg.left;
    int h = rcDlg.bottom - rcDlg.top;
    int x = rcOwner.left + ((rcOwner.right - rcOwner.left) - w) / 2;
    int y = rcOwner.top + ((rcOwner.bottom - rcOwner.top) - h) / 2;
    if (x + w > xScreen) x = xScreen - w;
    if (y + h > yScreen) y = yScreen - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(hwndChild, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowHelpContext(HWND hWnd, int context) {
    WinHelp(hWnd, szHelpFileName, HELP_CONTEXT, (ULONG_PTR)context);
}
