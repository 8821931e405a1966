// Dialogs 427 (threshold), 428 (contour), 429 (contrast) and 430 (stages) of
// the edge-driven engine. One procedure body serves the four; a description
// row says which fields a dialog has, its defaults, its help topic and the
// upper limit of the arrow keys in the width field.
//
// Behaviour common to the four: defaults on every opening; the derivative
// radio buttons; the width edit with a spin of range 3 .. minxy; the arrow
// keys held over the width step it by 2 (an odd width stays odd) every
// 100 ms tick, over a real field by 0.5; F1 held while the dialog is active,
// or the Help button, opens the dialog's topic. OK is enabled while the real
// edit that notified last holds text; the width edit does not take part.
//
// In the contrast dialog the k buttons apply to the three k-functions and
// the beta edit to the first two: choosing a function enables one and
// disables the other. The beta value is checked on OK whatever the function,
// even while its edit is disabled.
#include "ui/edge_dlgs.h"

#include <cstdlib>
#include <cstring>

#include "core/frame.h"
#include "core/korvane.h"
#include "platform/imglib/errcodes.h"
#include "platform/spin/spin.h"
#include "ui/param_dialogs.h"

DalmoretInfo DalInfo = {0, 9};
ContourInfo ContInfo = {0, 49, 1.0f};
BorborInfo BorInfo = {0, 9, 1.0f, 0, 0.5f, 0};
FiborInfo FiInfo = {0, 13, 1.0f, 2.0f};

namespace {

const UINT kTimerId = 2;
const UINT kTimerMs = 100;
const int kTextMax = 128;
const int kMinWidth = 3;
const double kRealMin = 0.1, kRealMax = 10.0;

// Every value any of the four dialogs edits.
struct EdgeVals {
    int mode, frame;
    float expo;
    int op_contraste;
    float beta_contraste;
    int k_contraste;
    float delta_puissance;
};

enum ParamEdit { PARAM_NONE, PARAM_BETA, PARAM_DELTA };

struct EdgeDialog {
    int help;
    bool hasExpo;      // edit 105 and spin 106
    ParamEdit param;   // what edit 110 and spin 111 hold
    bool hasContrast;  // radio buttons 120..124 and 112, 113
    int widthUpper;    // limit of the arrow keys in the width edit; 0: minxy
    EdgeVals defaults;
};

const EdgeDialog kDalmoret = {HELP_CTX_DALMORET, false, PARAM_NONE, false, 101, {0, 9, 1.0f, 0, 0.5f, 0, 2.0f}};
const EdgeDialog kContour = {HELP_CTX_CONTOUR, true, PARAM_NONE, false, 0, {0, 49, 1.0f, 0, 0.5f, 0, 2.0f}};
const EdgeDialog kBorbor = {HELP_CTX_BORBOR, true, PARAM_BETA, true, 0, {0, 9, 1.0f, 0, 0.5f, 0, 2.0f}};
const EdgeDialog kFibor = {HELP_CTX_FIBOR, true, PARAM_DELTA, false, 0, {0, 13, 1.0f, 0, 0.5f, 0, 2.0f}};

// Half the smaller side of the image area.
int currentMinxy() {
    int w = (int)img_area_w(&Image), h = (int)img_area_h(&Image);
    return (w < h ? w : h) / 2;
}

bool keyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

int focusedId(HWND hDlg) {
    HWND f = GetFocus();
    return (f && GetParent(f) == hDlg) ? GetDlgCtrlID(f) : 0;
}

// The text of a real edit when it passes checkStrAsFloat.
bool readReal(HWND hDlg, int editId, double* value) {
    char buf[kTextMax];
    GetDlgItemText(hDlg, editId, buf, kTextMax);
    if (checkStrAsFloat(buf, (int)std::strlen(buf)) != 0) return false;
    *value = std::strtod(buf, nullptr);
    return true;
}

void writeReal(HWND hDlg, int editId, double v) {
    char buf[kTextMax];
    doubleToChar(v, buf);
    SetDlgItemText(hDlg, editId, buf);
}

void setRealField(HWND hDlg, int editId, int spinId, float v) {
    writeReal(hDlg, editId, v);
    SPIN_FVALS range{kRealMin, kRealMax, v};
    SendDlgItemMessage(hDlg, spinId, SPIN_SETRANGE, 1, (LPARAM)&range);
}

// OK on one real field. 1: the value is stored; 0: not a number (reported,
// the field focused, the dialog stays); -1: out of range (reported, the
// dialog closed as cancelled).
int acceptReal(HWND hDlg, int editId, float* out) {
    double v;
    if (!readReal(hDlg, editId, &v)) {
        error_handler(hDlg, BAD_DATA);
        SetFocus(GetDlgItem(hDlg, editId));
        return 0;
    }
    *out = (float)v;
    if (*out < kRealMin || *out > kRealMax) {
        error_handler(hDlg, BAD_DATA);
        EndDialog(hDlg, 0);
        return -1;
    }
    return 1;
}

void enableContrastChoices(HWND hDlg, int op) {
    EnableWindow(GetDlgItem(hDlg, IDC_EDGE_K2), op >= 2);
    EnableWindow(GetDlgItem(hDlg, IDC_EDGE_K3), op >= 2);
    EnableWindow(GetDlgItem(hDlg, IDC_EDGE_PARAM), op < 2);
    EnableWindow(GetDlgItem(hDlg, IDC_EDGE_PARAM_SPIN), op < 2);
}

void initDialog(HWND hDlg, const EdgeDialog& d, EdgeVals& v, int minxy) {
    v = d.defaults;
    CenterDlgBox(hDlg);
    SetTimer(hDlg, kTimerId, kTimerMs, nullptr);
    for (int id = IDC_EDGE_SOBEL; id <= IDC_EDGE_ROBERTS; ++id) EnableWindow(GetDlgItem(hDlg, id), TRUE);
    CheckRadioButton(hDlg, IDC_EDGE_SOBEL, IDC_EDGE_ROBERTS, IDC_EDGE_SOBEL + v.mode);
    SetDlgItemInt(hDlg, IDC_EDGE_WIDTH, (UINT)v.frame, TRUE);
    SPIN_IVALS range{kMinWidth, minxy, 0};
    SendDlgItemMessage(hDlg, IDC_EDGE_WIDTH_SPIN, SPIN_SETRANGE, 0, (LPARAM)&range);
    if (d.hasExpo) setRealField(hDlg, IDC_EDGE_EXPO, IDC_EDGE_EXPO_SPIN, v.expo);
    if (d.param == PARAM_DELTA) setRealField(hDlg, IDC_EDGE_PARAM, IDC_EDGE_PARAM_SPIN, v.delta_puissance);
    if (d.hasContrast) {
        for (int k = 0; k < 5; ++k) EnableWindow(GetDlgItem(hDlg, IDC_EDGE_CONTRAST0 + k), TRUE);
        CheckRadioButton(hDlg, IDC_EDGE_CONTRAST0, IDC_EDGE_CONTRAST0 + 4, IDC_EDGE_CONTRAST0 + v.op_contraste);
        EnableWindow(GetDlgItem(hDlg, IDC_EDGE_K2), FALSE);
        EnableWindow(GetDlgItem(hDlg, IDC_EDGE_K3), FALSE);
        CheckRadioButton(hDlg, IDC_EDGE_K2, IDC_EDGE_K3, IDC_EDGE_K2 + v.k_contraste);
        setRealField(hDlg, IDC_EDGE_PARAM, IDC_EDGE_PARAM_SPIN, v.beta_contraste);
    }
}

// Spin code 1 continues from the typed value; code 2 writes the spin's value
// into its edit.
void spinNotify(HWND hDlg, int spinId, int editId, int code, bool real, int minxy) {
    if (code == SPIN_PRESSED) {
        SetFocus(GetDlgItem(hDlg, editId));
        if (real) {
            double v;
            if (!readReal(hDlg, editId, &v)) return;
            SPIN_FVALS sv{kRealMin, kRealMax, v};
            SendDlgItemMessage(hDlg, spinId, SPIN_SETVALUE, 1, (LPARAM)&sv);
        } else {
            BOOL ok = FALSE;
            int v = (int)GetDlgItemInt(hDlg, editId, &ok, TRUE);
            if (!ok) return;
            SPIN_IVALS sv{kMinWidth, minxy, v};
            SendDlgItemMessage(hDlg, spinId, SPIN_SETVALUE, 0, (LPARAM)&sv);
        }
    } else if (code == SPIN_CHANGED) {
        if (real) {
            SPIN_FVALS sv{0.0, 0.0, 0.0};
            SendDlgItemMessage(hDlg, spinId, SPIN_GETVALUE, 1, (LPARAM)&sv);
            writeReal(hDlg, editId, sv.fVal);
        } else {
            SPIN_IVALS sv{0, 0, 0};
            SendDlgItemMessage(hDlg, spinId, SPIN_GETVALUE, 0, (LPARAM)&sv);
            SetDlgItemInt(hDlg, editId, (UINT)sv.iVal, TRUE);
        }
    }
}

void timerTick(HWND hDlg, const EdgeDialog& d, int minxy) {
    if (keyDown(VK_F1) && GetActiveWindow() == hDlg) {
        ShowHelpContext(hDlg, d.help);
        return;
    }
    const bool up = keyDown(VK_UP), down = keyDown(VK_DOWN);
    if (!up && !down) return;
    const int focus = focusedId(hDlg);
    if (focus == IDC_EDGE_WIDTH) {
        const int upper = d.widthUpper ? d.widthUpper : minxy;
        int v = (int)GetDlgItemInt(hDlg, IDC_EDGE_WIDTH, nullptr, TRUE);  // not a number reads as 0
        if (up) {
            if (v < upper) v += 2;
        } else if (v > kMinWidth) {
            v -= 2;
        }
        SetDlgItemInt(hDlg, IDC_EDGE_WIDTH, (UINT)v, TRUE);
        return;
    }
    const bool realField = (focus == IDC_EDGE_EXPO && d.hasExpo) || (focus == IDC_EDGE_PARAM && d.param != PARAM_NONE);
    double v;
    if (!realField || !readReal(hDlg, focus, &v)) return;
    // The limit is tested before the step, so a value may pass it by less
    // than one step; OK then refuses it.
    if (up) {
        if (v < kRealMax) v += 0.5;
    } else if (v > kRealMin) {
        v -= 0.5;
    }
    writeReal(hDlg, focus, v);
}

// OK. Returns true when the values are accepted and the dialog is to close
// with 1.
bool acceptValues(HWND hDlg, const EdgeDialog& d, EdgeVals& v, int minxy) {
    BOOL ok = FALSE;
    if (!d.hasExpo) {
        v.frame = (int)GetDlgItemInt(hDlg, IDC_EDGE_WIDTH, &ok, TRUE);
        if (ok && v.frame >= kMinWidth && v.frame <= minxy) return true;
        error_handler(hDlg, BAD_DATA);
        return false;
    }
    if (acceptReal(hDlg, IDC_EDGE_EXPO, &v.expo) != 1) return false;
    if (d.param != PARAM_NONE &&
        acceptReal(hDlg, IDC_EDGE_PARAM, d.param == PARAM_BETA ? &v.beta_contraste : &v.delta_puissance) != 1)
        return false;
    v.frame = (int)GetDlgItemInt(hDlg, IDC_EDGE_WIDTH, &ok, TRUE);
    if (!ok || v.frame < kMinWidth || v.frame > minxy) {
        error_handler(hDlg, BAD_DATA);
        EndDialog(hDlg, 0);
        return false;
    }
    return true;
}

INT_PTR edgeDlgProc(const EdgeDialog& d, EdgeVals& v, void (*commit)(const EdgeVals&), HWND hDlg, UINT msg,
                    WPARAM wParam) {
    const int minxy = currentMinxy();
    switch (msg) {
    case WM_INITDIALOG:
        initDialog(hDlg, d, v, minxy);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id >= IDC_EDGE_SOBEL && id <= IDC_EDGE_ROBERTS) {
            CheckRadioButton(hDlg, IDC_EDGE_SOBEL, IDC_EDGE_ROBERTS, id);
            v.mode = id - IDC_EDGE_SOBEL;
        } else if (d.hasContrast && (id == IDC_EDGE_K2 || id == IDC_EDGE_K3)) {
            CheckRadioButton(hDlg, IDC_EDGE_K2, IDC_EDGE_K3, id);
            v.k_contraste = id - IDC_EDGE_K2;
        } else if (d.hasContrast && id >= IDC_EDGE_CONTRAST0 && id <= IDC_EDGE_CONTRAST0 + 4) {
            CheckRadioButton(hDlg, IDC_EDGE_CONTRAST0, IDC_EDGE_CONTRAST0 + 4, id);
            v.op_contraste = id - IDC_EDGE_CONTRAST0;
            enableContrastChoices(hDlg, v.op_contraste);
        } else if ((id == IDC_EDGE_EXPO && d.hasExpo) || (id == IDC_EDGE_PARAM && d.param != PARAM_NONE)) {
            EnableWindow(GetDlgItem(hDlg, IDOK), GetWindowTextLength(GetDlgItem(hDlg, id)) > 0);
        } else if (id == IDC_EDGE_WIDTH_SPIN) {
            spinNotify(hDlg, id, IDC_EDGE_WIDTH, code, false, minxy);
        } else if ((id == IDC_EDGE_EXPO_SPIN && d.hasExpo) || (id == IDC_EDGE_PARAM_SPIN && d.param != PARAM_NONE)) {
            spinNotify(hDlg, id, id == IDC_EDGE_EXPO_SPIN ? IDC_EDGE_EXPO : IDC_EDGE_PARAM, code, true, minxy);
        } else if (id == IDC_EDGE_HELP) {
            ShowHelpContext(hDlg, d.help);
        } else if (id == IDOK) {
            if (acceptValues(hDlg, d, v, minxy)) {
                commit(v);
                EndDialog(hDlg, 1);
            }
        } else if (id == IDCANCEL) {
            EndDialog(hDlg, 0);
        } else {
            return FALSE;
        }
        return TRUE;
    }
    case WM_TIMER:
        if (wParam == kTimerId) timerTick(hDlg, d, minxy);
        return TRUE;
    case WM_DESTROY:
        KillTimer(hDlg, kTimerId);
        return TRUE;
    default:
        return FALSE;
    }
}

EdgeVals dalVals, contVals, borVals, fiVals;

}  // namespace

INT_PTR DalmoretDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    return edgeDlgProc(kDalmoret, dalVals, [](const EdgeVals& v) { DalInfo = {v.mode, v.frame}; }, hDlg, msg,
                       wParam);
}

INT_PTR ContourDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    return edgeDlgProc(kContour, contVals, [](const EdgeVals& v) { ContInfo = {v.mode, v.frame, v.expo}; }, hDlg,
                       msg, wParam);
}

INT_PTR BorborDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    return edgeDlgProc(
        kBorbor, borVals,
        [](const EdgeVals& v) {
            BorInfo = {v.mode, v.frame, v.expo, v.op_contraste, v.beta_contraste, v.k_contraste};
        },
        hDlg, msg, wParam);
}

INT_PTR FiborDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    return edgeDlgProc(kFibor, fiVals, [](const EdgeVals& v) { FiInfo = {v.mode, v.frame, v.expo, v.delta_puissance}; },
                       hDlg, msg, wParam);
}
