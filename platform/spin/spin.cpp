// The "SpinCont" spin control: an up/down arrow pair that steps a value.
//
// The control keeps a value and a range, integer or real (mode of the last
// SPIN_SETRANGE). A mouse press on its upper half steps up, on its lower half
// down: the parent gets SPIN_PRESSED first (it may then set the value from
// its edit with SPIN_SETVALUE), the value moves one step (1, or 0.1 in real
// mode), then the parent gets SPIN_CHANGED and reads the value with
// SPIN_GETVALUE. A step never leaves the range: going up from below the
// maximum stops at the maximum, and a value already beyond the limit in the
// direction of the press stays where it is. An integer range puts the
// position at its minimum until the parent sets a value. One press makes one
// step; holding the arrow does not repeat (the dialogs repeat with the
// arrow keys and their own timer).
#include "platform/spin/spin.h"

#include <algorithm>
#include <map>

namespace {

struct SpinState {
    bool real = false;
    SPIN_IVALS i{0, 100, 0};
    SPIN_FVALS f{0.0, 100.0, 0.0};
};

std::map<HWND, SpinState>& spins() {
    static auto* m = new std::map<HWND, SpinState>;
    return *m;
}

int gLoadCount = 0;
char gLibrary;

void notify(HWND hwnd, WORD code) {
    HWND parent = GetParent(hwnd);
    if (parent) SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), (LPARAM)hwnd);
}

void step(SpinState& s, bool up) {
    if (s.real) {
        double& v = s.f.fVal;
        if (up && v < s.f.fMax) v = std::min(v + 0.1, s.f.fMax);
        else if (!up && v > s.f.fMin) v = std::max(v - 0.1, s.f.fMin);
    } else {
        int& v = s.i.iVal;
        if (up && v < s.i.iMax) ++v;
        else if (!up && v > s.i.iMin) --v;
    }
}

LRESULT SpinProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        spins()[hwnd] = SpinState{};
        return 0;
    case WM_DESTROY:
        spins().erase(hwnd);
        return 0;
    case SPIN_SETRANGE: {
        if (!lParam) return FALSE;
        SpinState& s = spins()[hwnd];
        if (wParam == 0) {
            const SPIN_IVALS* v = (const SPIN_IVALS*)lParam;
            s.real = false;
            s.i.iMin = v->iMin;
            s.i.iMax = v->iMax;
            s.i.iVal = v->iMin;
        } else {
            s.real = true;
            s.f = *(const SPIN_FVALS*)lParam;
        }
        return TRUE;
    }
    case SPIN_SETVALUE: {
        if (!lParam) return FALSE;
        SpinState& s = spins()[hwnd];
        if (s.real) s.f.fVal = ((const SPIN_FVALS*)lParam)->fVal;
        else s.i.iVal = ((const SPIN_IVALS*)lParam)->iVal;
        return TRUE;
    }
    case SPIN_GETVALUE: {
        if (!lParam) return FALSE;
        SpinState& s = spins()[hwnd];
        if (s.real) ((SPIN_FVALS*)lParam)->fVal = s.f.fVal;
        else ((SPIN_IVALS*)lParam)->iVal = s.i.iVal;
        return TRUE;
    }
    case WM_LBUTTONDOWN: {
        if (!IsWindowEnabled(hwnd)) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        int h = std::max((int)rc.bottom, 2);
        bool up = 2 * GET_Y_LPARAM(lParam) < h;
        notify(hwnd, SPIN_PRESSED);
        if (!IsWindow(hwnd)) return 0;
        step(spins()[hwnd], up);
        notify(hwnd, SPIN_CHANGED);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

HINSTANCE LoadSpinLibrary() {
    WNDCLASS wc{};
    wc.lpfnWndProc = SpinProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "SpinCont";
    if (!RegisterClass(&wc)) return nullptr;
    ++gLoadCount;
    return reinterpret_cast<HINSTANCE>(&gLibrary);
}

void FreeSpinLibrary(HINSTANCE lib) {
    if (!lib || gLoadCount == 0) return;
    if (--gLoadCount == 0) UnregisterClass("SpinCont", GetModuleHandle(nullptr));
}
