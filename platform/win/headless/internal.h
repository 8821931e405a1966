// Shared state of the headless window backend (not part of the window-layer
// interface; only the files of this folder and nothing else include it).
//
// Every window is an in-memory record. Records stay allocated until
// headless::Reset() so that a handle kept after DestroyWindow never points at
// freed memory or at a newer window; IsWindow tells live handles apart.
// The backend serves the program's one GUI thread: one message queue, one
// focus, one active window.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win/headless.h"

struct KvTimer {
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
};

struct KvScrollBar {
    int minPos = 0;
    int maxPos = 100;
    int pos = 0;
};

struct KvWindow {
    std::string cls;       // class name as registered
    WNDPROC proc = nullptr;
    HCURSOR classCursor = nullptr;
    std::string text;
    DWORD style = 0;
    HWND parent = nullptr;  // child windows: the parent
    HWND owner = nullptr;   // top-level windows: the owner
    int id = 0;             // child windows: the control id
    HMENU menu = nullptr;
    RECT rect{};            // child: parent-client coordinates; top-level: screen
    bool visible = false;
    bool enabled = true;
    bool alive = true;
    std::vector<HWND> children;  // creation order (= tab order in dialogs)
    // Update region, kept as its bounding rectangle.
    bool invalid = false;
    bool erase = false;
    RECT invalidRect{};
    int paintCount = 0;
    KvScrollBar scroll[3];  // SB_HORZ, SB_VERT, SB_CTL
    std::vector<KvTimer> timers;
    // Dialogs.
    bool isDialog = false;
    bool modal = false;
    DLGPROC dlgProc = nullptr;
    int templateId = 0;
    bool ended = false;
    INT_PTR result = 0;
    HWND savedFocus = nullptr;
    bool disabledOwner = false;
    // Controls.
    int check = BST_UNCHECKED;
    int textLimit = 0x7FFFFFFE;
};

struct KvClass {
    std::string name;
    WNDCLASS wc;
    ATOM atom;
    bool builtin;
};

struct KvCursorRec {
    std::string name;  // "arrow", "wait", "cross", "move" or "other"
    std::string key;   // resource the cursor was loaded from
};

struct KvState {
    std::vector<std::unique_ptr<KvWindow>> windows;  // every record since Reset
    std::unordered_set<const KvWindow*> known;
    std::deque<MSG> queue;
    bool quitPending = false;
    int quitCode = 0;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    std::map<std::string, KvClass> classes;  // key: lower-case name
    ATOM nextAtom = 0xC000;
    std::vector<KvTimer> threadTimers;  // timers set without a window
    UINT_PTR nextTimerId = 0x7FF0;
    bool keys[256] = {};
    int screenW = 1024;
    int screenH = 768;
    std::vector<headless::MessageBoxRecord> boxes;
    std::deque<int> answers;
    std::function<void(const headless::MessageBoxRecord&)> boxObserver;
    int beeps = 0;
    std::vector<headless::InvalidateRecord> invalidations;
    std::vector<headless::HelpRecord> help;
    std::map<int, std::deque<headless::DialogScript>> scripts;
    bool dialogLeftOpen = false;
    std::vector<HWND> modalStack;  // innermost modal dialog last
    std::deque<KvCursorRec> cursors;  // stable addresses: HCURSOR points here
    HCURSOR cursor = nullptr;
    DWORD tick = 1000;
};

KvState& kvState();

// Live window record, or null for a destroyed or unknown handle.
KvWindow* kvLive(HWND hwnd);
bool kvIsDescendant(HWND ancestor, HWND hwnd);  // hwnd == ancestor counts
HWND kvTopLevel(HWND hwnd);
// Calls the window procedure (counts WM_PAINT).
LRESULT kvCall(KvWindow* w, UINT msg, WPARAM wParam, LPARAM lParam);
// Makes hwnd (its top-level window) the active window, sending WM_ACTIVATE.
HWND kvActivate(HWND hwnd);
// Processes the messages posted while the innermost modal dialog runs, until
// it has ended or the queue is empty.
void kvPumpModal();
// Sends WM_COMMAND(id, code) from a control to its parent.
void kvNotifyParent(HWND ctl, WORD code);
// First visible, enabled WS_TABSTOP child of a dialog, or null.
HWND kvFirstTabStop(HWND dlg);
void kvEnsureBuiltinClasses();
// Dialog window procedure of the built-in dialog class.
LRESULT kvDialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT kvStaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT kvEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT kvButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Clears the cursor table and records of system.cpp on Reset.
void kvResetSystem();
HCURSOR kvArrowCursor();
