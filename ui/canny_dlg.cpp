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

#include "core/frame.h"
#include "platform/imglib/errcodes.h"
#include "ui/param_dialogs.h"

CannyInfo CanInfo = {2.0f, 0.1f, 0.1f};

namespace {

// Where each field's value lives in a CannyInfo, in the order of CannyFields.
float CannyInfo::*const kValues[] = {&CannyInfo::sigma, &CannyInfo::tlow, &CannyInfo::thigh};

const DlgField kFields[] = {
    {"SIGMA", DF_REAL, IDC_CANNY_SIGMA, IDC_CANNY_SIGMA_SPIN, 0.1, 200.0, 0.5, 0, 0, nullptr, nullptr},
    {"TLOW", DF_REAL, IDC_CANNY_TLOW, IDC_CANNY_TLOW_SPIN, 0.0, 1.0, 0.05, 0, 0, nullptr, nullptr},
    {"THIGH", DF_REAL, IDC_CANNY_THIGH, IDC_CANNY_THIGH_SPIN, 0.0, 1.0, 0.05, 0, 0, nullptr, nullptr},
};
const int kFieldCount = (int)(sizeof kFields / sizeof kFields[0]);

// The working copy, shown afresh each time the dialog opens.
CannyInfo vals;

// Sigma, t low, t high in turn; the first failure decides.
void onOk(HWND hDlg) {
    for (int k = 0; k < kFieldCount; ++k) {
        const DlgField& f = kFields[k];
        double v;
        if (!DlgFieldRead(hDlg, f, &v)) {
            error_handler(hDlg, BAD_DATA);
            SetFocus(GetDlgItem(hDlg, f.ctl));
            return;
        }
        vals.*kValues[k] = (float)v;
        const double stored = (double)(vals.*kValues[k]);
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

const DlgFieldTable CannyFields = {DLG_CANNY, kFields, kFieldCount};

INT_PTR CannyDlgProc(HWND hDlg, UINT Message, WPARAM wParam, LPARAM lParam) {
    switch (Message) {
    case WM_INITDIALOG:
        vals = CannyInfo{2.0f, 0.1f, 0.1f};
        CenterDlgBox(hDlg);
        SetTimer(hDlg, DLG_FIELD_TIMER, DLG_FIELD_TIMER_MS, nullptr);
        for (int k = 0; k < kFieldCount; ++k) DlgFieldInit(hDlg, kFields[k], (double)(vals.*kValues[k]));
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (DlgFieldsCommand(hDlg, kFields, kFieldCount, id, HIWORD(wParam))) return TRUE;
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
        if (wParam == DLG_FIELD_TIMER) DlgFieldsTimer(hDlg, kFields, kFieldCount, HELP_CTX_CANNY);
        return TRUE;
    case WM_DESTROY:
        KillTimer(hDlg, DLG_FIELD_TIMER);
        return TRUE;
    default:
        return FALSE;
    }
}
