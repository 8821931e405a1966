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

// Steps 1 and 2 of the engine's commands: the depth check, then the dialog.
bool askParameters(HWND hWnd, int dialogId, DLGPROC proc) {
    if (!CheckImageGrayOrRGB(hWnd)) return false;
    return DialogBoxParam(hThisInstance, MAKEINTRESOURCE(dialogId), hWnd, proc, 0) == 1;
}

}  // namespace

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
