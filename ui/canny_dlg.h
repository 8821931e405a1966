// The Canny Edge Detector dialog (431): sigma, t low and t high.
#pragma once

#include "algorithms/canny/canny.h"
#include "platform/win/win.h"
#include "ui/dlg_field.h"

enum {
    DLG_CANNY = 431,
    IDC_CANNY_SIGMA = 105,
    IDC_CANNY_SIGMA_SPIN = 106,
    IDC_CANNY_TLOW = 110,
    IDC_CANNY_TLOW_SPIN = 111,
    IDC_CANNY_THIGH = 101,
    IDC_CANNY_THIGH_SPIN = 102,
    IDC_CANNY_HELP = 370,
    HELP_CTX_CANNY = 714,
};

// The parameters the detector runs with: sigma 2.0, t low 0.1, t high 0.1
// at start-up, replaced only by a confirmed dialog with valid values.
extern CannyInfo CanInfo;
// Sigma, t low and t high: edits with real spins, limits 0.1 .. 200 and
// 0 .. 1, arrow-key steps 0.5 and 0.05.
extern const DlgFieldTable CannyFields;

// Opens with sigma 2.0, t low 0.1, t high 0.1 whatever was used last. OK
// reads sigma, t low, t high in that order: a text that is not a number is
// refused with "Invalid Data" and the dialog stays open on that field; a
// number outside its range (sigma 0.1 .. 200, the thresholds 0 .. 1) is
// refused with "Invalid Data" and the dialog closes with 0, CanInfo
// unchanged. 1 when all three pass and CanInfo holds them.
INT_PTR CannyDlgProc(HWND hDlg, UINT Message, WPARAM wParam, LPARAM lParam);
