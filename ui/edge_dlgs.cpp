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

#include "core/frame.h"
#include "core/korvane.h"
#include "platform/imglib/errcodes.h"
#include "ui/param_dialogs.h"

DalmoretInfo DalInfo = {0, 9};
ContourInfo ContInfo = {0, 49, 1.0f};
BorborInfo BorInfo = {0, 9, 1.0f, 0, 0.5f, 0};
FiborInfo FiInfo = {0, 13, 1.0f, 2.0f};

namespace {

const int kMinWidth = 3;
const double kRealMin = 0.1, kRealMax = 10.0;

// Half the smaller side of the image area.
int currentMinxy() {
    int w = (int)img_area_w(&Image), h = (int)img_area_h(&Image);
    return (w < h ? w : h) / 2;
}

const char kMinxyText[] = "min(area_w,area_h)/2";

// The fields; the width edit does not take part in enabling OK. The
// threshold dialog's arrow keys stop at 101 instead of minxy.
const DlgField kMode = {"MODE", DF_RADIO, IDC_EDGE_SOBEL, 3, 0, 0, 0, 0, 0, nullptr, nullptr};
const DlgField kWidth = {"FRAME", DF_INT, IDC_EDGE_WIDTH, IDC_EDGE_WIDTH_SPIN, kMinWidth, 0, 2, 0, DFF_NO_OK,
                         currentMinxy, kMinxyText};
const DlgField kWidth101 = {"FRAME", DF_INT, IDC_EDGE_WIDTH, IDC_EDGE_WIDTH_SPIN, kMinWidth, 0, 2, 101, DFF_NO_OK,
                            currentMinxy, kMinxyText};
const DlgField kExpo = {"EXPO", DF_REAL, IDC_EDGE_EXPO, IDC_EDGE_EXPO_SPIN, kRealMin, kRealMax, 0.5, 0, 0, nullptr, nullptr};
const DlgField kOp = {"OP", DF_RADIO, IDC_EDGE_CONTRAST0, 5, 0, 0, 0, 0, 0, nullptr, nullptr};
const DlgField kBeta = {"BETA", DF_REAL, IDC_EDGE_PARAM, IDC_EDGE_PARAM_SPIN, kRealMin, kRealMax, 0.5, 0, 0, nullptr, nullptr};
const DlgField kK = {"K", DF_RADIO, IDC_EDGE_K2, 2, 0, 0, 0, 0, 0, nullptr, nullptr};
const DlgField kDelta = {"DELTA", DF_REAL, IDC_EDGE_PARAM, IDC_EDGE_PARAM_SPIN, kRealMin, kRealMax, 0.5, 0, 0, nullptr, nullptr};

const DlgField kDalmoretFields[] = {kMode, kWidth101};
const DlgField kContourFields[] = {kMode, kWidth, kExpo};
const DlgField kBorborFields[] = {kMode, kWidth, kExpo, kOp, kBeta, kK};
const DlgField kFiborFields[] = {kMode, kWidth, kExpo, kDelta};

}  // namespace

#define FIELDS(a) a, (int)(sizeof(a) / sizeof((a)[0]))
const DlgFieldTable DalmoretFields = {DLG_DALMORET, FIELDS(kDalmoretFields)};
const DlgFieldTable ContourFields = {DLG_CONTOUR, FIELDS(kContourFields)};
const DlgFieldTable BorborFields = {DLG_BORBOR, FIELDS(kBorborFields)};
const DlgFieldTable FiborFields = {DLG_FIBOR, FIELDS(kFiborFields)};
#undef FIELDS

namespace {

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
    const DlgFieldTable* table;
    ParamEdit param;  // what edit 110 holds
    EdgeVals defaults;
};

const EdgeDialog kDalmoret = {HELP_CTX_DALMORET, &DalmoretFields, PARAM_NONE, {0, 9, 1.0f, 0, 0.5f, 0, 2.0f}};
const EdgeDialog kContour = {HELP_CTX_CONTOUR, &ContourFields, PARAM_NONE, {0, 49, 1.0f, 0, 0.5f, 0, 2.0f}};
const EdgeDialog kBorbor = {HELP_CTX_BORBOR, &BorborFields, PARAM_BETA, {0, 9, 1.0f, 0, 0.5f, 0, 2.0f}};
const EdgeDialog kFibor = {HELP_CTX_FIBOR, &FiborFields, PARAM_DELTA, {0, 13, 1.0f, 0, 0.5f, 0, 2.0f}};

const DlgField* field(const EdgeDialog& d, int ctl) { return FindDlgField(d.table->fields, d.table->count, ctl); }

// OK on one real field. 1: the value is stored; 0: not a number (reported,
// the field focused, the dialog stays); -1: out of range (reported, the
// dialog closed as cancelled).
int acceptReal(HWND hDlg, const DlgField& f, float* out) {
    double v;
    if (!DlgFieldRead(hDlg, f, &v)) {
        error_handler(hDlg, BAD_DATA);
        SetFocus(GetDlgItem(hDlg, f.ctl));
        return 0;
    }
    *out = (float)v;
    if (*out < f.min || *out > f.max) {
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

void initDialog(HWND hDlg, const EdgeDialog& d, EdgeVals& v) {
    v = d.defaults;
    CenterDlgBox(hDlg);
    SetTimer(hDlg, DLG_FIELD_TIMER, DLG_FIELD_TIMER_MS, nullptr);
    for (int id = IDC_EDGE_SOBEL; id <= IDC_EDGE_ROBERTS; ++id) EnableWindow(GetDlgItem(hDlg, id), TRUE);
    CheckRadioButton(hDlg, IDC_EDGE_SOBEL, IDC_EDGE_ROBERTS, IDC_EDGE_SOBEL + v.mode);
    DlgFieldInit(hDlg, *field(d, IDC_EDGE_WIDTH), v.frame);
    if (const DlgField* f = field(d, IDC_EDGE_EXPO)) DlgFieldInit(hDlg, *f, v.expo);
    const DlgField* param = field(d, IDC_EDGE_PARAM);
    if (d.param == PARAM_DELTA) DlgFieldInit(hDlg, *param, v.delta_puissance);
    if (field(d, IDC_EDGE_CONTRAST0)) {
        for (int k = 0; k < 5; ++k) EnableWindow(GetDlgItem(hDlg, IDC_EDGE_CONTRAST0 + k), TRUE);
        CheckRadioButton(hDlg, IDC_EDGE_CONTRAST0, IDC_EDGE_CONTRAST0 + 4, IDC_EDGE_CONTRAST0 + v.op_contraste);
        EnableWindow(GetDlgItem(hDlg, IDC_EDGE_K2), FALSE);
        EnableWindow(GetDlgItem(hDlg, IDC_EDGE_K3), FALSE);
        CheckRadioButton(hDlg, IDC_EDGE_K2, IDC_EDGE_K3, IDC_EDGE_K2 + v.k_contraste);
        DlgFieldInit(hDlg, *param, v.beta_contraste);
    }
}

// OK. Returns true when the values are accepted and the dialog is to close
// with 1.
bool acceptValues(HWND hDlg, const EdgeDialog& d, EdgeVals& v) {
    const int minxy = currentMinxy();
    BOOL ok = FALSE;
    const DlgField* expo = field(d, IDC_EDGE_EXPO);
    if (!expo) {
        v.frame = (int)GetDlgItemInt(hDlg, IDC_EDGE_WIDTH, &ok, TRUE);
        if (ok && v.frame >= kMinWidth && v.frame <= minxy) return true;
        error_handler(hDlg, BAD_DATA);
        return false;
    }
    if (acceptReal(hDlg, *expo, &v.expo) != 1) return false;
    if (const DlgField* param = field(d, IDC_EDGE_PARAM)) {
        float* out = d.param == PARAM_BETA ? &v.beta_contraste : &v.delta_puissance;
        if (acceptReal(hDlg, *param, out) != 1) return false;
    }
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
    const bool hasContrast = field(d, IDC_EDGE_CONTRAST0) != nullptr;
    switch (msg) {
    case WM_INITDIALOG:
        initDialog(hDlg, d, v);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id >= IDC_EDGE_SOBEL && id <= IDC_EDGE_ROBERTS) {
            CheckRadioButton(hDlg, IDC_EDGE_SOBEL, IDC_EDGE_ROBERTS, id);
            v.mode = id - IDC_EDGE_SOBEL;
        } else if (hasContrast && (id == IDC_EDGE_K2 || id == IDC_EDGE_K3)) {
            CheckRadioButton(hDlg, IDC_EDGE_K2, IDC_EDGE_K3, id);
            v.k_contraste = id - IDC_EDGE_K2;
        } else if (hasContrast && id >= IDC_EDGE_CONTRAST0 && id <= IDC_EDGE_CONTRAST0 + 4) {
            CheckRadioButton(hDlg, IDC_EDGE_CONTRAST0, IDC_EDGE_CONTRAST0 + 4, id);
            v.op_contraste = id - IDC_EDGE_CONTRAST0;
            enableContrastChoices(hDlg, v.op_contraste);
        } else if (DlgFieldsCommand(hDlg, d.table->fields, d.table->count, id, code)) {
        } else if (id == IDC_EDGE_HELP) {
            ShowHelpContext(hDlg, d.help);
        } else if (id == IDOK) {
            if (acceptValues(hDlg, d, v)) {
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
        if (wParam == DLG_FIELD_TIMER) DlgFieldsTimer(hDlg, d.table->fields, d.table->count, d.help);
        return TRUE;
    case WM_DESTROY:
        KillTimer(hDlg, DLG_FIELD_TIMER);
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
