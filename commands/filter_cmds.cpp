// The smoothing and illumination-correction commands. Averaging and the
// binomial filter show their dialog on any image and let the routine refuse
// an unsuitable one inside the frame; the median filters and the two Tools
// commands check the depth first, so an unsuitable image never shows their
// dialog. Every one ORs 27 into UpdateFlag, whatever the result.
#include "commands/filter_cmds.h"

#include "algorithms/filters/binomial.h"
#include "algorithms/filters/flou.h"
#include "algorithms/filters/homogene.h"
#include "algorithms/filters/median.h"
#include "core/frame.h"

int AveragingVals[1] = {7};
int BinomialVals[1] = {5};
int MedianVals[2] = {3, 3};
int CWMedianVals[3] = {3, 3, 3};
int HomogeneVals[1] = {45};
int StraightenVals[1] = {45};

static const char* WidthStrs[] = {"Windows width"};
static const char* MedianStrs[] = {"Width", "Height"};
static const char* CWMedianStrs[] = {"Width", "Height", "Weight"};

IPinfo AveragingInfo = {"Blur by Averaging Method", WidthStrs, AveragingVals, 3, 101, 1, DLG_ONE_ARG, nullptr};
IPinfo BinomialInfo = {"Binomial Filter Method", WidthStrs, BinomialVals, 3, 101, 1, DLG_ONE_ARG, nullptr};
IPinfo MedianInfo = {"Median Filter", MedianStrs, MedianVals, 3, 101, 2, DLG_TWO_ARGS, nullptr};
IPinfo CWMedianInfo = {"Centered Weighted Median", CWMedianStrs, CWMedianVals, 3, 101, 3, DLG_THREE_ARGS, nullptr};
IPinfo HomogeneInfo = {"Homegenization", WidthStrs, HomogeneVals, 3, 511, 1, DLG_ONE_ARG, nullptr};
IPinfo StraightenInfo = {"Straighten", WidthStrs, StraightenVals, 3, 511, 1, DLG_ONE_ARG, nullptr};

namespace {

// The dialog of `info` (after the depth check when `check` is set), then the
// operation inside the frame.
void Filter(HWND hWnd, bool check, IPinfo* info, int (*op)()) {
    if (check && !CheckImageGrayOrRGB(hWnd)) return;
    DefInfo = info;
    if (ShowDlgBox(hWnd) != 1) return;
    RunOperation(hWnd, REFRESH_PALETTE, REFRESH_ALWAYS, op);
}

}  // namespace

void DoMenuAveraging(HWND hWnd) {
    Filter(hWnd, false, &AveragingInfo, [] { return averaging(AveragingVals[0], &Image, &Image); });
}

void DoMenuBinomial(HWND hWnd) {
    Filter(hWnd, false, &BinomialInfo, [] { return binomial(BinomialVals[0], &Image, &Image); });
}

void DoMenuMedian(HWND hWnd) {
    Filter(hWnd, true, &MedianInfo, [] { return median(MedianVals[0], MedianVals[1], 0, &Image, &Image); });
}

void DoMenuCWMedian(HWND hWnd) {
    Filter(hWnd, true, &CWMedianInfo,
           [] { return median(CWMedianVals[0], CWMedianVals[1], CWMedianVals[2], &Image, &Image); });
}

void DoMenuHomogene(HWND hWnd) {
    Filter(hWnd, true, &HomogeneInfo, [] { return homogene(HomogeneVals[0], &Image, &Image); });
}

void DoMenuStraighten(HWND hWnd) {
    Filter(hWnd, true, &StraightenInfo, [] { return straighten(StraightenVals[0], &Image, &Image); });
}
