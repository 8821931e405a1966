// The derivative-image commands (Sobel, Rosenfeld, Roberts, Gradient) and the
// four commands of the edge-driven engine: threshold (Dalmoret), contour,
// contrast (Zorlanet) and stages (Impressionism).
#pragma once

#include "platform/win/win.h"
#include "ui/edge_dlgs.h"

void DoMenuSobel(HWND hWnd);
void DoMenuRosenfeld(HWND hWnd);
void DoMenuRoberts(HWND hWnd);
void DoMenuSubtraction(HWND hWnd);

void DoMenuDalmoret(HWND hWnd);
void DoMenuContour(HWND hWnd);
void DoMenuZorlanet(HWND hWnd);
void DoMenuImpressionism(HWND hWnd);
