// The dialog conformance cases: one scripted user per case, played by the
// headless backend (tests/ui/dialog_conformance_test.cpp, input through the
// core's input seam) and by the desktop backend (tests/desktop, real Qt
// mouse and key events). Each run writes a trace of what the dialog
// procedure saw (WM_INITDIALOG, WM_COMMAND with the sending control, the
// message boxes it raised), its result and the values it left in its
// record; both backends must write the trace kept in
// tests/data/dialog_conformance.txt. KORVANE_WRITE_CONFORMANCE=1 rewrites
// that file from the headless run.
//
// Header only: every test program includes tests/support/*.cpp, and only
// these two use the cases.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/canny/canny.h"
#include "core/korvane.h"
#include "platform/imglib/memory.h"
#include "platform/spin/spin.h"
#include "platform/win/win.h"
#include "ui/canny_dlg.h"
#include "ui/edge_dlgs.h"
#include "ui/param_dialogs.h"

namespace kvconf {

enum StepKind {
    CLICK,     // a left click in the middle of control id
    SPIN_UP,   // a click on the upper half of spin control id
    SPIN_DOWN, // a click on its lower half
    TYPE,      // the characters of text, typed into the focus
    KEY,       // a press and release of virtual key vk
    HOLD,      // vk held down for count of the dialog's timer periods
};

struct Step {
    StepKind kind;
    int id = 0;
    const char* text = nullptr;
    int vk = 0;
    int count = 0;
};

inline Step Click(int id) { return Step{CLICK, id}; }
inline Step SpinUp(int id) { return Step{SPIN_UP, id}; }
inline Step SpinDown(int id) { return Step{SPIN_DOWN, id}; }
inline Step Type(const char* text) { return Step{TYPE, 0, text}; }
inline Step Key(int vk) { return Step{KEY, 0, nullptr, vk}; }
inline Step Hold(int vk, int periods) { return Step{HOLD, 0, nullptr, vk, periods}; }

// What a backend does for the scripted user.
struct Player {
    virtual ~Player() = default;
    // A left button press and release at (x, y) of a control's client area.
    virtual void click(HWND ctl, int x, int y) = 0;
    // A key press and release; ch is the character it types (0: none).
    virtual void key(int vk, int ch) = 0;
    // vk held while the dialog's timer fires `periods` times.
    virtual void hold(HWND dlg, int vk, int periods) = 0;
};

// ---- the trace --------------------------------------------------------------

inline std::string& Trace() {
    static std::string t;
    return t;
}
inline DLGPROC& RealProc() {
    static DLGPROC p = nullptr;
    return p;
}
inline int& TimerCount() {
    static int n = 0;
    return n;
}

inline INT_PTR RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    char line[160];
    if (msg == WM_INITDIALOG) {
        Trace() += "INITDIALOG\n";
    } else if (msg == WM_COMMAND) {
        std::snprintf(line, sizeof line, "COMMAND %d %d from %d\n", (int)LOWORD(wParam), (int)HIWORD(wParam),
                      lParam ? GetDlgCtrlID((HWND)lParam) : 0);
        Trace() += line;
    } else if (msg == WM_CLOSE) {
        Trace() += "CLOSE\n";
    } else if (msg == WM_TIMER) {
        ++TimerCount();  // how many depends on the clock: counted, not traced
    }
    return RealProc()(dlg, msg, wParam, lParam);
}

// A message box raised while the dialog runs, as both backends report it.
inline void TraceBox(const std::string& text) { Trace() += "BOX " + text + "\n"; }

// Dispatches what is queued as the dialog's own loop does.
inline void Settle(HWND dlg) {
    MSG m;
    for (int i = 0; i < 100000 && IsWindow(dlg) && IsWindowVisible(dlg); ++i) {
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return;
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam);
            return;
        }
        if (!IsDialogMessage(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}

inline void Play(Player& p, HWND dlg, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        if (!IsWindow(dlg) || !IsWindowVisible(dlg)) return;  // the dialog has ended
        HWND ctl = s.id ? GetDlgItem(dlg, s.id) : nullptr;
        RECT rc{};
        if (ctl) GetClientRect(ctl, &rc);
        switch (s.kind) {
        case CLICK: p.click(ctl, rc.right / 2, rc.bottom / 2); break;
        case SPIN_UP: p.click(ctl, rc.right / 2, rc.bottom / 4); break;
        case SPIN_DOWN: p.click(ctl, rc.right / 2, rc.bottom * 3 / 4); break;
        case TYPE:
            for (const char* c = s.text; *c; ++c) {
                int vk = *c >= 'a' && *c <= 'z' ? *c - 'a' + 'A'
                         : *c == '.'           ? 0xBE
                         : *c == '-'           ? 0xBD
                                               : *c;
                p.key(vk, *c);
                Settle(dlg);
            }
            break;
        case KEY: p.key(s.vk, s.vk == VK_RETURN || s.vk == VK_ESCAPE || s.vk == VK_TAB || s.vk == VK_BACK ? s.vk : 0); break;
        case HOLD: p.hold(dlg, s.vk, s.count); break;
        }
        Settle(dlg);
    }
}

// ---- the cases -----------------------------------------------------------------

struct Case {
    const char* name;
    int templateId;
    DLGPROC proc;
    std::function<void()> setup;      // the record and image the dialog reads
    std::vector<Step> steps;
    std::function<std::string()> outcome;  // the record after the dialog
};

inline std::string Ints(const int* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}
inline std::string Real(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// Records of the generic dialogs (the commands' own live in commands/).
inline int gVals[3];
inline const char* gLabels[3] = {"Width:", "Height:", "Weight:"};
inline signed char gMatrix[10];
inline double gReal;
inline IPinfo gInfo;
inline IPinfoFloat gInfoFloat;

inline void UseInts(int dlgbox, int args, int a, int b, int c, int lo, int hi) {
    gVals[0] = a;
    gVals[1] = b;
    gVals[2] = c;
    gInfo = IPinfo{"Values", gLabels, gVals, lo, hi, args, dlgbox, nullptr};
    DefInfo = &gInfo;
}

inline void UseImage(int w, int h) {
    freeimage(&Image);
    allocimage(&Image, w, h, 8);
    Image.imgtype = 1;
}

inline std::vector<Case> Cases() {
    const int E0 = IDC_PARAM_EDIT0, S0 = IDC_PARAM_SPIN0;
    return {
        {"one value typed", DLG_ONE_ARG, GenMsgProc, [] { UseInts(DLG_ONE_ARG, 1, 3, 0, 0, 3, 31); },
         {Click(E0), Key(VK_BACK), Type("7"), Click(IDOK)}, [] { return Ints(gVals, 1); }},
        {"one value not a number", DLG_ONE_ARG, GenMsgProc, [] { UseInts(DLG_ONE_ARG, 1, 3, 0, 0, 3, 31); },
         {Click(E0), Type("x"), Key(VK_RETURN), Key(VK_ESCAPE)}, [] { return Ints(gVals, 1); }},
        {"empty edit disables OK", DLG_ONE_ARG, GenMsgProc, [] { UseInts(DLG_ONE_ARG, 1, 5, 0, 0, 3, 31); },
         {Click(E0), Key(VK_BACK), Key(VK_RETURN), Click(IDOK), Type("9"), Key(VK_RETURN)},
         [] { return Ints(gVals, 1); }},
        {"two values by spins and tab", DLG_TWO_ARGS, GenMsgProc, [] { UseInts(DLG_TWO_ARGS, 2, 5, 5, 0, 3, 31); },
         {SpinUp(S0), SpinUp(S0), SpinDown(S0 + 1), Click(E0), Key(VK_TAB), Key(VK_BACK), Type("11"),
          Key(VK_RETURN)},
         [] { return Ints(gVals, 2); }},
        {"three values, one out of range", DLG_THREE_ARGS, GenMsgProc,
         [] { UseInts(DLG_THREE_ARGS, 3, 3, 3, 1, 1, 20); },
         {Click(E0 + 2), Key(VK_BACK), Type("99"), Click(IDOK), Key(VK_BACK), Key(VK_BACK), Type("4"),
          Hold(VK_UP, 2), Click(IDOK)},
         [] { return Ints(gVals, 3); }},
        {"matrix and divisor", DLG_MATCONV, GenMsgProc,
         [] {
             std::memset(gMatrix, 0, sizeof gMatrix);
             gMatrix[4] = 1;
             gMatrix[9] = 1;
             gInfo = IPinfo{"Convolution", gLabels, gVals, -127, 127, 10, DLG_MATCONV, gMatrix};
             DefInfo = &gInfo;
         },
         {Click(E0), Key(VK_BACK), Type("-1"), Key(VK_TAB), Key(VK_BACK), Type("2"), Click(E0 + 9), Key(VK_BACK),
          Type("3"), Click(IDOK)},
         [] {
             std::string s;
             for (int i = 0; i < 10; ++i) s += (i ? " " : "") + std::to_string(gMatrix[i]);
             return s;
         }},
        {"real value by spin and arrow key", DLG_DOUBLE, DoubleDlgProc,
         [] {
             gReal = 1.5;
             gInfoFloat = IPinfoFloat{"Real", gLabels, &gReal, 0.1, 10.0};
             DefInfoFloat = &gInfoFloat;
         },
         {SpinUp(S0), SpinUp(S0), Click(E0), Hold(VK_DOWN, 3), Click(IDOK)}, [] { return Real(gReal); }},
        {"threshold by edges: radio and width", DLG_DALMORET, DalmoretDlgProc, [] { UseImage(200, 160); },
         {Click(IDC_EDGE_ROBERTS), Click(IDC_EDGE_WIDTH), Key(VK_BACK), Key(VK_BACK), Type("9"),
          SpinUp(IDC_EDGE_WIDTH_SPIN), Click(IDOK)},
         [] { return std::to_string(DalInfo.mode) + " " + std::to_string(DalInfo.frame); }},
        {"threshold by edges: width beyond the area", DLG_DALMORET, DalmoretDlgProc, [] { UseImage(20, 16); },
         {Click(IDC_EDGE_WIDTH), Key(VK_BACK), Key(VK_BACK), Type("15"), Click(IDOK), Click(IDCANCEL)},
         [] { return std::to_string(DalInfo.mode) + " " + std::to_string(DalInfo.frame); }},
        {"contour exponent", DLG_CONTOUR, ContourDlgProc, [] { UseImage(200, 160); },
         {Click(IDC_EDGE_ROSENFELD), Click(IDC_EDGE_EXPO), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK),
          Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Type("2.5"), Key(VK_RETURN)},
         [] { return std::to_string(ContInfo.mode) + " " + Real(ContInfo.expo); }},
        {"contrast function and k", DLG_BORBOR, BorborDlgProc, [] { UseImage(200, 160); },
         {Click(IDC_EDGE_CONTRAST0 + 3), Click(IDC_EDGE_K3), SpinUp(IDC_EDGE_PARAM_SPIN), Click(IDOK)},
         [] {
             return std::to_string(BorInfo.op_contraste) + " " + std::to_string(BorInfo.k_contraste) + " " +
                    Real(BorInfo.beta_contraste);
         }},
        {"stages exponent out of range closes", DLG_FIBOR, FiborDlgProc, [] { UseImage(200, 160); },
         {Click(IDC_EDGE_PARAM), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK),
          Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Type("50"), Click(IDOK)},
         [] { return Real(FiInfo.delta_puissance); }},
        {"canny values", DLG_CANNY, CannyDlgProc, [] { UseImage(200, 160); },
         {Click(IDC_CANNY_SIGMA), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Key(VK_BACK),
          Key(VK_BACK), Key(VK_BACK), Key(VK_BACK), Type("1.5"), SpinDown(IDC_CANNY_TLOW_SPIN),
          SpinUp(IDC_CANNY_THIGH_SPIN), Click(IDOK)},
         [] { return Real(CanInfo.sigma) + " " + Real(CanInfo.tlow) + " " + Real(CanInfo.thigh); }},
        {"canny cancelled by escape", DLG_CANNY, CannyDlgProc, [] { UseImage(200, 160); },
         {Click(IDC_CANNY_TLOW), Type("7"), Key(VK_ESCAPE)},
         [] { return Real(CanInfo.sigma) + " " + Real(CanInfo.tlow) + " " + Real(CanInfo.thigh); }},
    };
}

// Runs one case on the current backend: `open` opens the dialog modally
// (the backend arranges for `Play` to run inside its loop).
inline std::string Run(const Case& c, HWND owner) {
    Trace().clear();
    TimerCount() = 0;
    c.setup();
    RealProc() = c.proc;
    INT_PTR r = DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(c.templateId), owner, RecordingProc, 0);
    return Trace() + "RESULT " + std::to_string((long long)r) + "\nVALUES " + c.outcome() + "\n";
}

// ---- the kept traces -------------------------------------------------------------

inline std::string TracePath() { return std::string(KORVANE_TEST_DATA) + "/dialog_conformance.txt"; }

inline std::map<std::string, std::string> LoadTraces() {
    std::map<std::string, std::string> r;
    std::ifstream in(TracePath());
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) name = line.substr(3);
        else if (!name.empty()) r[name] += line + "\n";
    }
    return r;
}

inline void SaveTraces(const std::vector<std::pair<std::string, std::string>>& traces) {
    std::ofstream out(TracePath());
    for (const auto& [name, trace] : traces) out << "== " << name << "\n" << trace;
}

}  // namespace kvconf
