// Shared pieces of the desktop tests: a window class whose procedure
// records the messages it sees, the loop that dispatches what the backend
// turned into messages, and a fixture that starts every test from an empty
// window layer with a configuration folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/qt/qt_widgets.h"

namespace kvdesk {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen>& SeenMessages() {
    static std::vector<Seen> seen;
    return seen;
}

// What the recording procedure answers to WM_NCHITTEST (0: the default).
inline LRESULT& HitAnswer() {
    static LRESULT hit = 0;
    return hit;
}

// Messages worth comparing: input, commands, scrolling, sizes, closing,
// timers (not painting, focus or cursor chatter).
inline bool Recorded(UINT msg) {
    switch (msg) {
    case WM_SIZE: case WM_MOVE: case WM_CLOSE: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR:
    case WM_COMMAND: case WM_TIMER: case WM_HSCROLL: case WM_VSCROLL: case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_NCMOUSEMOVE:
    case 0x00A1 /* WM_NCLBUTTONDOWN */: case 0x00A2 /* WM_NCLBUTTONUP */: case WM_NCLBUTTONDBLCLK:
    case WM_ACTIVATE: case WM_INITMENUPOPUP: case WM_ENTERIDLE: case WM_EXITMENULOOP:
        return true;
    default:
        return false;
    }
}

inline LRESULT RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Recorded(msg)) SeenMessages().push_back(Seen{hwnd, msg, wParam, lParam});
    if (msg == WM_NCHITTEST && HitAnswer()) return HitAnswer();
    if (msg == WM_CLOSE) return 0;  // the tests destroy their windows themselves
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Dispatches every message the backend has queued.
inline void Drain() {
    MSG m;
    for (int i = 0; i < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// The messages of one kind that hwnd saw.
inline std::vector<Seen> Of(HWND hwnd, UINT msg) {
    std::vector<Seen> r;
    for (const Seen& s : SeenMessages())
        if (s.hwnd == hwnd && s.msg == msg) r.push_back(s);
    return r;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvqt::EnsureApp());
        configDir_ = "/tmp/korvane-desktop-test-XXXXXX";
        ASSERT_NE(mkdtemp(configDir_.data()), nullptr);
        setenv("XDG_CONFIG_HOME", configDir_.c_str(), 1);
        kvqt::Reset();
        SeenMessages().clear();
        HitAnswer() = 0;
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordProc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "KvDeskTest";
        RegisterClass(&wc);
    }
    void TearDown() override {
        kvqt::Reset();
        std::string cmd = "rm -rf '" + configDir_ + "'";
        (void)std::system(cmd.c_str());
    }
    // A visible top-level window of the recording class, client area at
    // (x, y) of the screen.
    HWND Top(int x, int y, int w, int h, DWORD style = WS_OVERLAPPEDWINDOW, HWND owner = nullptr) {
        HWND hwnd = CreateWindow("KvDeskTest", "test", style, x, y, w, h, owner, nullptr,
                                 GetModuleHandle(nullptr), nullptr);
        EXPECT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOW);
        Drain();
        return hwnd;
    }
    static kvqt::View* ViewOf(HWND hwnd) { return kvqt::FrameOf(hwnd)->view(); }
    std::string configDir_;
};

}  // namespace kvdesk
