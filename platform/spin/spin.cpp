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
//
// It paints two raised buttons, the upper half with an arrow up and the
// lower with an arrow down (grey when the control is disabled); the half
// under a held left button is drawn sunken until the button is let go.
#include "platform/spin/spin.h"

#include <algorithm>
#include <map>

namespace {

struct SpinState {
    int pressed = 0;  // 1 the upper button, 2 the lower one, 0 none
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

void line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// One button in r: face, edges (raised or sunken) and its arrow.
void paintButton(HDC dc, RECT r, bool up, bool sunken, bool enabled) {
    if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW));
    HPEN frame = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
    HGDIOBJ old = SelectObject(dc, frame);
    const POINT box[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                         {r.left, r.top}};
    Polyline(dc, box, 5);
    SelectObject(dc, light);
    line(dc, r.left + 1, r.bottom - 2, r.left + 1, r.top + 1);
    line(dc, r.left + 1, r.top + 1, r.right - 1, r.top + 1);
    SelectObject(dc, dark);
    line(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom - 1);
    line(dc, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 2);
    // The arrow: rows of a triangle around the button's middle, at most as
    // wide as the face leaves room for.
    int cx = (r.left + r.right - 1) / 2 + (sunken ? 1 : 0);
    int cy = (r.top + r.bottom - 1) / 2 + (sunken ? 1 : 0);
    int half = std::max(1, std::min((r.right - r.left - 5) / 2, (r.bottom - r.top - 4) / 2));
    int rows = (half + 1) / 2 + 1;
    HPEN ink = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    SelectObject(dc, ink);
    for (int i = 0; i < rows; ++i) {
        int y = up ? cy - rows / 2 + i : cy + rows / 2 - i;
        line(dc, cx - i, y, cx + i + 1, y);
    }
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
    DeleteObject(frame);
    DeleteObject(ink);
}

void paint(HWND hwnd, const SpinState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        int mid = rc.bottom / 2;
        bool enabled = IsWindowEnabled(hwnd) != FALSE;
        paintButton(dc, RECT{0, 0, rc.right, mid}, true, s.pressed == 1, enabled);
        paintButton(dc, RECT{0, mid, rc.right, rc.bottom}, false, s.pressed == 2, enabled);
    }
    EndPaint(hwnd, &ps);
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
    case WM_PAINT:
        paint(hwnd, spins()[hwnd]);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP:
        if (spins()[hwnd].pressed) {
            spins()[hwnd].pressed = 0;
            if (GetCapture() == hwnd) ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONDOWN: {
        if (!IsWindowEnabled(hwnd)) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        int h = std::max((int)rc.bottom, 2);
        bool up = 2 * GET_Y_LPARAM(lParam) < h;
        spins()[hwnd].pressed = up ? 1 : 2;
        SetCapture(hwnd);  // the button stays sunken until let go, wherever
        InvalidateRect(hwnd, nullptr, FALSE);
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
