// The derivative-image commands have no parameters and no check of their
// own: the method routine refuses an unsuitable image inside the frame,
// after the undo copy. The engine's commands check the depth first, so an
// unsuitable image never shows their dialog, and run only on OK; the undo
// copy is taken before the engine runs, so a failing run can be undone.
#include "commands/edge_cmds.h"

#include "algorithms/edges/derivatives.h"
#include "algorithms/edges/engine.h"
#include "core/frame.h"

namespace {

const BatchArg kMode = {"MODE", BA_RADIO, IDC_EDGE_SOBEL, 3, nullptr};
const BatchArg kFrame = {"FRAME", BA_EDIT, IDC_EDGE_WIDTH, 0, "3..min(area_w,area_h)/2"};
const BatchArg kExpo = {"EXPO", BA_EDIT, IDC_EDGE_EXPO, 0, "0.1..10 (real)"};

const BatchArg kDalmoretArgs[] = {kMode, kFrame};
const BatchArg kContourArgs[] = {kMode, kFrame, kExpo};
const BatchArg kZorlanetArgs[] = {kMode,
                                  kFrame,
                                  kExpo,
                                  {"OP", BA_RADIO, IDC_EDGE_CONTRAST0, 5, nullptr},
                                  {"BETA", BA_EDIT, IDC_EDGE_PARAM, 0, "0.1..10 (real)"},
                                  {"K", BA_RADIO, IDC_EDGE_K2, 2, nullptr}};
const BatchArg kImpressionismArgs[] = {kMode, kFrame, kExpo, {"DELTA", BA_EDIT, IDC_EDGE_PARAM, 0, "0.1..10 (real)"}};

#define ARGS(a) a, (int)(sizeof(a) / sizeof((a)[0]))

// Steps 1 and 2 of the engine's commands: the depth check, then the dialog.
bool askParameters(HWND hWnd, int dialogId, DLGPROC proc) {
    if (!CheckImageGrayOrRGB(hWnd)) return false;
    return DialogBoxParam(hThisInstance, MAKEINTRESOURCE(dialogId), hWnd, proc, 0) == 1;
}

}  // namespace

const BatchDialog DalmoretBatch = {DLG_DALMORET, ARGS(kDalmoretArgs)};
const BatchDialog ContourBatch = {DLG_CONTOUR, ARGS(kContourArgs)};
const BatchDialog ZorlanetBatch = {DLG_BORBOR, ARGS(kZorlanetArgs)};
const BatchDialog ImpressionismBatch = {DLG_FIBOR, ARGS(kImpressionismArgs)};

void DoMenuSobel(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return sobel_method(&Image, &Image); });
}

void DoMenuRosenfeld(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return rosenfeld_method(&Image, &Image); });
}

void DoMenuRoberts(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return roberts_method(&Image, &Image); });
}

void DoMenuSubtraction(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return subtraction(&Image, &Image); });
}

void DoMenuDalmoret(HWND hWnd) {
    if (!askParameters(hWnd, DLG_DALMORET, DalmoretDlgProc)) return;
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return dalmoret(&Image, &Image, DalInfo.mode, DalInfo.frame); });
}

void DoMenuContour(HWND hWnd) {
    if (!askParameters(hWnd, DLG_CONTOUR, ContourDlgProc)) return;
    RunOperation(hWnd, 0, REFRESH_ALWAYS,
                 [] { return contour(&Image, &Image, ContInfo.mode, ContInfo.frame, ContInfo.expo); });
}

void DoMenuZorlanet(HWND hWnd) {
    if (!askParameters(hWnd, DLG_BORBOR, BorborDlgProc)) return;
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] {
        return zorlanet(&Image, &Image, BorInfo.mode, BorInfo.frame, BorInfo.expo, BorInfo.op_contraste,
                        BorInfo.beta_contraste, BorInfo.k_contraste);
    });
}

void DoMenuImpressionism(HWND hWnd) {
    if (!askParameters(hWnd, DLG_FIBOR, FiborDlgProc)) return;
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] {
        return impressionism(&Image, &Image, FiInfo.mode, FiInfo.frame, FiInfo.expo, FiInfo.delta_puissance);
    });
}
