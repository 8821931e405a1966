// Filters > Low pass filters (averaging, binomial, median, centred weighted
// median) and the Tools commands Homogene and Straighten.
#pragma once

#include "platform/win/win.h"
#include "ui/param_dialogs.h"

void DoMenuAveraging(HWND hWnd);
void DoMenuBinomial(HWND hWnd);
void DoMenuMedian(HWND hWnd);
void DoMenuCWMedian(HWND hWnd);
void DoMenuHomogene(HWND hWnd);
void DoMenuStraighten(HWND hWnd);

// Parameter records of the generic dialogs; the last confirmed values are
// offered again the next time.
extern int AveragingVals[1], BinomialVals[1], MedianVals[2], CWMedianVals[3], HomogeneVals[1], StraightenVals[1];
extern IPinfo AveragingInfo, BinomialInfo, MedianInfo, CWMedianInfo, HomogeneInfo, StraightenInfo;
