// The dialogs of the edge-driven engine's four commands and their parameter
// records.
//
// Each dialog starts from its own defaults on every opening (never from the
// values of the previous run), edits a working copy, and copies it whole into
// its global record when OK succeeds. The window width is bounded by minxy,
// half the smaller side of the current image area, taken afresh on every
// message. Two kinds of refusal on OK: a text that is not a number (and, in
// the threshold dialog, any bad width) reports "Invalid Data" and the dialog
// stays open for a correction; a number out of range reports it and closes
// the dialog as cancelled.
#pragma once

#include "platform/win/win.h"
#include "ui/dlg_field.h"

struct DalmoretInfo {
    int mode;   // derivative operator: 0 Sobel, 1 Rosenfeld, 2 Roberts
    int frame;  // window width as typed, 3 .. minxy
};
struct ContourInfo {
    int mode;
    int frame;
    float expo;  // exponent of the edge weight, 0.1 .. 10.0
};
struct BorborInfo {
    int mode;
    int frame;
    float expo;
    int op_contraste;      // contrast function 0..4
    float beta_contraste;  // 0.1 .. 10.0
    int k_contraste;       // 0 for k = 2, 1 for k = 3
};
struct FiborInfo {
    int mode;
    int frame;
    float expo;
    float delta_puissance;  // exponent a of the weight 1 / (1 + d^a), 0.1 .. 10.0
};

// The values last confirmed in each dialog.
extern DalmoretInfo DalInfo;
extern ContourInfo ContInfo;
extern BorborInfo BorInfo;
extern FiborInfo FiInfo;

enum {
    DLG_DALMORET = 427,  // "Threshold by Edge Detection Method"
    DLG_CONTOUR = 428,   // "Contour by Edge Detection Method"
    DLG_BORBOR = 429,    // "Contrast by Edge Detection Method"
    DLG_FIBOR = 430,     // "Edge delimited stages effect"
};

// Controls of the four dialogs.
enum {
    IDC_EDGE_WIDTH = 304,      // edit: window width
    IDC_EDGE_WIDTH_SPIN = 100,
    IDC_EDGE_SOBEL = 340,      // radio buttons 340..342: mode
    IDC_EDGE_ROSENFELD = 341,
    IDC_EDGE_ROBERTS = 342,
    IDC_EDGE_EXPO = 105,       // edit: derivation exponent (428..430)
    IDC_EDGE_EXPO_SPIN = 106,
    IDC_EDGE_PARAM = 110,      // edit: beta (429) or a (430)
    IDC_EDGE_PARAM_SPIN = 111,
    IDC_EDGE_CONTRAST0 = 120,  // radio buttons 120..124: contrast function (429)
    IDC_EDGE_K2 = 112,         // radio buttons 112, 113: k = 2, k = 3 (429)
    IDC_EDGE_K3 = 113,
    IDC_EDGE_HELP = 370,
};

// Help topics of the four dialogs.
enum {
    HELP_CTX_DALMORET = 710,
    HELP_CTX_CONTOUR = 711,
    HELP_CTX_BORBOR = 712,
    HELP_CTX_FIBOR = 713,
};

// The fields of each dialog in the batch runner's order: MODE (radio index),
// FRAME, then EXPO, then OP, BETA, K (429) or DELTA (430).
extern const DlgFieldTable DalmoretFields;
extern const DlgFieldTable ContourFields;
extern const DlgFieldTable BorborFields;
extern const DlgFieldTable FiborFields;

INT_PTR DalmoretDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR ContourDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR BorborDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR FiborDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
