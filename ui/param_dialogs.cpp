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

const UINT kTimerId = 2;
const UINT kTimerMs = 100;
const int kTextMax = 128;

bool keyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The edit control that has the focus, when it is one of this dialog's edits
// firstId..lastId; 0 otherwise.
int focusedEdit(HWND hDlg, int firstId, int lastId) {
    HWND f = GetFocus();
    if (!f || GetParent(f) != hDlg) return 0;
    int id = GetDlgCtrlID(f);
    return (id >= firstId && id <= lastId) ? id : 0;
}

void enableOkForEdit(HWND hDlg, int editId) {
    EnableWindow(GetDlgItem(hDlg, IDOK), GetWindowTextLength(GetDlgItem(hDlg, editId)) > 0);
}

const char* label(const char** pstr, int k) { return (pstr && pstr[k]) ? pstr[k] : ""; }

// Text of the real edit, when it passes checkStrAsFloat and converts to a
// finite value.
bool readReal(HWND hDlg, int editId, double* value) {
    char buf[kTextMax];
    GetDlgItemText(hDlg, editId, buf, kTextMax);
    if (checkStrAsFloat(buf, (int)std::strlen(buf)) != 0) return false;
    double v = std::strtod(buf, nullptr);
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}

void writeReal(HWND hDlg, int editId, double v) {
    char buf[kTextMax];
    doubleToChar(v, buf);
    SetDlgItemText(hDlg, editId, buf);
}

}  // namespace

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
    switch (msg) {
    case WM_INITDIALOG: {
        CenterDlgBox(hDlg);
        if (!info) return TRUE;
        SetWindowText(hDlg, info->cap ? info->cap : "");
        SetTimer(hDlg, kTimerId, kTimerMs, nullptr);
        SPIN_IVALS range{info->min, info->max, 0};
        if (info->args >= 1 && info->args <= 3 && info->val) {
            for (int k = info->args - 1; k >= 0; --k) {
                SetDlgItemText(hDlg, 320 + k, label(info->pstr, k));
                SetDlgItemInt(hDlg, 300 + k, (UINT)info->val[k], TRUE);
                SendDlgItemMessage(hDlg, 100 + k, SPIN_SETRANGE, 0, (LPARAM)&range);
            }
        } else if (info->args == 10 && info->bval) {
            for (int i = 0; i < 10; ++i) SetDlgItemInt(hDlg, 300 + i, (UINT)(int)info->bval[i], TRUE);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        int code = HIWORD(wParam);
        if (id >= 300 && id <= 309) {
            enableOkForEdit(hDlg, id);
            return TRUE;
        }
        if (id >= 100 && id <= 102) {
            int edit = 300 + (id - 100);
            if (code == SPIN_PRESSED) {
                SetFocus(GetDlgItem(hDlg, edit));
                BOOL ok = FALSE;
                int v = (int)GetDlgItemInt(hDlg, edit, &ok, TRUE);
                if (ok && info) {
                    SPIN_IVALS sv{info->min, info->max, v};
                    SendDlgItemMessage(hDlg, id, SPIN_SETVALUE, 0, (LPARAM)&sv);
                }
            } else if (code == SPIN_CHANGED) {
                SPIN_IVALS sv{0, 0, 0};
                SendDlgItemMessage(hDlg, id, SPIN_GETVALUE, 0, (LPARAM)&sv);
                SetDlgItemInt(hDlg, edit, (UINT)sv.iVal, TRUE);
            }
            return TRUE;
        }
        if (id == IDOK) {
            if (!info) {
                EndDialog(hDlg, 1);
                return TRUE;
            }
            if (info->args >= 1 && info->args <= 3 && info->val) {
                for (int k = info->args - 1; k >= 0; --k)
                    if (GetDlgValue(hDlg, 300 + k, info, &info->val[k]) != 0) return TRUE;
            } else if (info->args == 10 && info->bval) {
                for (int i = 0; i < 10; ++i) {
                    int v;
                    if (GetDlgValue(hDlg, 300 + i, info, &v) != 0) return TRUE;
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
    case WM_TIMER: {
        if (wParam != kTimerId || !info) return TRUE;
        bool up = keyDown(VK_UP), down = keyDown(VK_DOWN);
        if (!up && !down) return TRUE;
        int edit = focusedEdit(hDlg, 300, 302);
        if (!edit) return TRUE;
        int v = (int)GetDlgItemInt(hDlg, edit, nullptr, TRUE);  // not a number reads as 0
        if (up) {
            if (v < info->max) ++v;
        } else if (v > info->min) {
            --v;
        }
        SetDlgItemInt(hDlg, edit, (UINT)v, TRUE);
        return TRUE;
    }
    case WM_DESTROY:
        KillTimer(hDlg, kTimerId);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR DoubleDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    IPinfoFloat* info = DefInfoFloat;
    switch (msg) {
    case WM_INITDIALOG: {
        CenterDlgBox(hDlg);
        if (!info) return TRUE;
        SetWindowText(hDlg, info->cap ? info->cap : "");
        SetTimer(hDlg, kTimerId, kTimerMs, nullptr);
        double v = info->val ? *info->val : 0.0;
        writeReal(hDlg, 300, v);
        SetDlgItemText(hDlg, 320, label(info->pstr, 0));
        SPIN_FVALS range{info->min, info->max, v};
        SendDlgItemMessage(hDlg, 100, SPIN_SETRANGE, 1, (LPARAM)&range);
        return TRUE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        int code = HIWORD(wParam);
        if (id == 300) {
            enableOkForEdit(hDlg, 300);
            return TRUE;
        }
        if (id == 100) {
            if (code == SPIN_PRESSED) {
                SetFocus(GetDlgItem(hDlg, 300));
                double v;
                if (info && readReal(hDlg, 300, &v)) {
                    SPIN_FVALS sv{info->min, info->max, v};
                    SendDlgItemMessage(hDlg, 100, SPIN_SETVALUE, 1, (LPARAM)&sv);
                }
            } else if (code == SPIN_CHANGED) {
                SPIN_FVALS sv{0.0, 0.0, 0.0};
                SendDlgItemMessage(hDlg, 100, SPIN_GETVALUE, 1, (LPARAM)&sv);
                writeReal(hDlg, 300, sv.fVal);
            }
            return TRUE;
        }
        if (id == IDOK) {
            double v;
            if (!readReal(hDlg, 300, &v)) {
                error_handler(hDlg, BAD_DATA);
                SetFocus(GetDlgItem(hDlg, 300));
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
    case WM_TIMER: {
        if (wParam != kTimerId || !info) return TRUE;
        if (keyDown(VK_F1) && GetActiveWindow() == hDlg) {
            ShowHelpContext(hDlg, HELP_CTX_DOUBLE);
            return TRUE;
        }
        bool up = keyDown(VK_UP), down = keyDown(VK_DOWN);
        if (!up && !down) return TRUE;
        if (focusedEdit(hDlg, 300, 300) != 300) return TRUE;
        double v;
        if (!readReal(hDlg, 300, &v)) return TRUE;
        // The limit is tested before the step, so a value may pass it by
        // less than one step.
        if (up) {
            if (v < info->max) v = v + 0.1;
        } else if (v > info->min) {
            v = v - 0.1;
        }
        writeReal(hDlg, 300, v);
        return TRUE;
    }
    case WM_DESTROY:
        KillTimer(hDlg, kTimerId);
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
