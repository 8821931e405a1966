// The Canny Edge Detector dialog.
//
// Each field is an edit with a real-valued spin. OK is enabled while the edit
// that notified last holds text. Every 100 ms (timer 2) the dialog polls the
// keyboard: F1 held while it is the active window opens its help topic;
// otherwise Up or Down held (Up wins) steps the focused field by its step
// when the value is still inside the limit on that side. The test comes
// before the step, so a field may pass its limit by less than one step
// (0.3 - 0.5 gives -0.2); OK then refuses it.
#include "ui/canny_dlg.h"

#include <cstdlib>

#include "core/frame.h"
#include "platform/imglib/errcodes.h"
#include "platform/spin/spin.h"
#include "ui/param_dialogs.h"

CannyInfo CanInfo = {2.0f, 0.1f, 0.1f};

namespace {

const UINT kTimerId = 2;
const UINT kTimerMs = 100;
const int kTextMax = 128;

// One field: its edit and spin, its limits, its arrow-key step and where its
// value lives in a CannyInfo.
struct Field {
    int edit;
    int spin;
    double min;
    double max;
    double step;
    float CannyInfo::*value;
};
const Field kFields[] = {
    {IDC_CANNY_SIGMA, IDC_CANNY_SIGMA_SPIN, 0.1, 200.0, 0.5, &CannyInfo::sigma},
    {IDC_CANNY_TLOW, IDC_CANNY_TLOW_SPIN, 0.0, 1.0, 0.05, &CannyInfo::tlow},
    {IDC_CANNY_THIGH, IDC_CANNY_THIGH_SPIN, 0.0, 1.0, 0.05, &CannyInfo::thigh},
};

// The working copy, shown afresh each time the dialog opens.
CannyInfo vals;

const Field* fieldOfEdit(int id) {
    for (const Field& f : kFields)
        if (f.edit == id) return &f;
    return nullptr;
}
const Field* fieldOfSpin(int id) {
    for (const Field& f : kFields)
        if (f.spin == id) return &f;
    return nullptr;
}

bool keyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The edit's text when it passes checkStrAsFloat, converted.
bool readNumber(HWND hDlg, int edit, double* value) {
    char szBuff[kTextMax];
    int n = (int)GetDlgItemText(hDlg, edit, szBuff, kTextMax);
    if (checkStrAsFloat(szBuff, n) != 0) return false;
    *value = std::strtod(szBuff, nullptr);
    return true;
}

void writeNumber(HWND hDlg, int edit, double v) {
    char szBuff[kTextMax];
    doubleToChar(v, szBuff);
    SetDlgItemText(hDlg, edit, szBuff);
}

void onSpin(HWND hDlg, const Field& f, int code) {
    if (code == SPIN_PRESSED) {
        SetFocus(GetDlgItem(hDlg, f.edit));
        double v;
        if (readNumber(hDlg, f.edit, &v)) {
            SPIN_FVALS sv{f.min, f.max, v};
            SendDlgItemMessage(hDlg, f.spin, SPIN_SETVALUE, 1, (LPARAM)&sv);
        }
    } else if (code == SPIN_CHANGED) {
        SPIN_FVALS sv{0.0, 0.0, 0.0};
        SendDlgItemMessage(hDlg, f.spin, SPIN_GETVALUE, 1, (LPARAM)&sv);
        writeNumber(hDlg, f.edit, sv.fVal);
    }
}

void onTimer(HWND hDlg) {
    if (keyDown(VK_F1) && GetActiveWindow() == hDlg) {
        ShowHelpContext(hDlg, HELP_CTX_CANNY);
        return;
    }
    bool up = keyDown(VK_UP), down = keyDown(VK_DOWN);
    if (!up && !down) return;
    HWND focus = GetFocus();
    if (!focus || GetParent(focus) != hDlg) return;
    const Field* f = fieldOfEdit(GetDlgCtrlID(focus));
    double v;
    if (!f || !readNumber(hDlg, f->edit, &v)) return;
    if (up) {
        if (v < f->max) v = v + f->step;
    } else if (v > f->min) {
        v = v - f->step;
    }
    writeNumber(hDlg, f->edit, v);
}

// Sigma, t low, t high in turn; the first failure decides.
void onOk(HWND hDlg) {
    for (const Field& f : kFields) {
        double v;
        if (!readNumber(hDlg, f.edit, &v)) {
            error_handler(hDlg, BAD_DATA);
            SetFocus(GetDlgItem(hDlg, f.edit));
            return;
        }
        vals.*f.value = (float)v;
        const double stored = (double)(vals.*f.value);
        if (!(stored >= f.min && stored <= f.max)) {
            error_handler(hDlg, BAD_DATA);
            EndDialog(hDlg, 0);
            return;
        }
    }
    CanInfo = vals;
    EndDialog(hDlg, 1);
}

}  // namespace

INT_PTR CannyDlgProc(HWND hDlg, UINT Message, WPARAM wParam, LPARAM lParam) {
    switch (Message) {
    case WM_INITDIALOG:
        vals = CannyInfo{2.0f, 0.1f, 0.1f};
        CenterDlgBox(hDlg);
        SetTimer(hDlg, kTimerId, kTimerMs, nullptr);
        for (const Field& f : kFields) {
            const double v = (double)(vals.*f.value);
            writeNumber(hDlg, f.edit, v);
            SPIN_FVALS range{f.min, f.max, v};
            SendDlgItemMessage(hDlg, f.spin, SPIN_SETRANGE, 1, (LPARAM)&range);
        }
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (const Field* f = fieldOfEdit(id)) {
            EnableWindow(GetDlgItem(hDlg, IDOK), GetWindowTextLength(GetDlgItem(hDlg, f->edit)) > 0);
            return TRUE;
        }
        if (const Field* f = fieldOfSpin(id)) {
            onSpin(hDlg, *f, code);
            return TRUE;
        }
        switch (id) {
        case IDC_CANNY_HELP:
            ShowHelpContext(hDlg, HELP_CTX_CANNY);
            return TRUE;
        case IDOK:
            onOk(hDlg);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_TIMER:
        if (wParam == kTimerId) onTimer(hDlg);
        return TRUE;
    case WM_DESTROY:
        KillTimer(hDlg, kTimerId);
        return TRUE;
    default:
        return FALSE;
    }
}
