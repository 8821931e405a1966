// Shared state of the window core (not part of the window-layer interface;
// only the files of platform/win/common/ and of a backend include it).
//
// Every window is an in-memory record. Records stay allocated until
// kvResetCore() so that a handle kept after DestroyWindow never points at
// freed memory or at a newer window; IsWindow tells live handles apart.
// The core serves the program's one GUI thread: one message queue, one
// focus, one active window. Only PostMessage may come from another thread;
// the posted queue has its own lock for that.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win/common/backend.h"
#include "platform/win/common/gdi.h"
#include "platform/win/win.h"

struct KvTimer {
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    DWORD due;  // tick count at which the timer is next due (when time flows)
};

struct KvScrollBar {
    int minPos = 0;
    int maxPos = 100;
    int pos = 0;
    int page = 0;
    int trackPos = 0;
};

struct KvWindow {
    std::string cls;  // class name as registered
    WNDPROC proc = nullptr;
    HCURSOR classCursor = nullptr;
    HBRUSH classBackground = nullptr;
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
    std::string fontFace;  // dialogs: the template's font
    int fontPoints = 0;
    // Controls.
    int check = BST_UNCHECKED;
    int textLimit = 0x7FFFFFFE;
    bool selectAll = false;  // edits: typing replaces the whole text
    // What the window's DCs draw into: its client area's pixels.
    KvSurface surface;
    // The backend's own record for this window (a native widget), if any.
    void* native = nullptr;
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
    std::vector<std::unique_ptr<KvWindow>> windows;  // every record since the last reset
    std::unordered_set<const KvWindow*> known;
    std::mutex queueLock;  // guards queue (posts may come from other threads)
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
    bool toggles[256] = {};
    bool dialogLeftOpen = false;
    std::vector<HWND> modalStack;  // innermost modal dialog last
    std::deque<KvCursorRec> cursors;  // stable addresses: HCURSOR points here
    HCURSOR cursor = nullptr;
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
// Sends WM_COMMAND(id, code) from a control to its parent.
void kvNotifyParent(HWND ctl, WORD code);
// First visible, enabled WS_TABSTOP child of a dialog, or null.
HWND kvFirstTabStop(HWND dlg);
// The dialog a window belongs to (itself or an ancestor), or null.
KvWindow* kvDialogOf(HWND hwnd);
void kvEnsureBuiltinClasses();
// Window procedures of the built-in classes.
LRESULT kvDialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT kvStaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT kvEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT kvButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HCURSOR kvArrowCursor();
// Name of a cursor handle ("arrow", "wait", "cross", "move" or "other").
const char* kvCursorName(HCURSOR c);
// Adds r to the window's update region.
void kvAddToUpdate(KvWindow* w, const RECT& r, bool erase);
// Sends WM_COMMAND IDCANCEL to a dialog as its Cancel button would.
void kvSendCancel(HWND dlg);
// Processes posted messages for the innermost modal dialog until it has
// ended or the queue is empty (a WM_QUIT met is posted again and stops it).
void kvPumpModal();
bool kvCanTakeFocus(KvWindow* c);
int kvButtonType(KvWindow* w);
bool kvIsButton(KvWindow* w);
// Resource name a cursor was loaded from ("#32512" for the arrow ...).
const char* kvCursorResource(HCURSOR c);
// Forgets every window, message, timer, focus, capture, key and cursor
// state (the backend's reset calls it).
void kvResetCore();
// Milliseconds until the next timer is due (0 when one is due), -1 when no
// timer runs or time does not pass by itself.
int kvNextTimerTimeout();
// Paints a standard control (its WM_PAINT); marks a window for repainting
// (not an InvalidateRect call: nothing is recorded).
void kvPaintControl(HWND hwnd);
void kvRepaint(HWND hwnd);
// Marks a window that has become visible, and its visible descendants, for
// painting with erasing.
void kvExpose(HWND hwnd);
// Moves the focus as the dialog manager does (Tab, a dialog's first focus):
// an edit that gets it has its whole text selected.
void kvDialogFocus(HWND ctl);
// Whether a handle is a live menu.
bool kvIsMenu(HMENU menu);
// The popups leading from menu to the first item with command id (outermost
// first; empty for an item of menu itself) and the item's index in the last
// of them; false when menu does not hold it.
bool kvMenuPathTo(HMENU menu, UINT id, std::vector<HMENU>* path, int* index);
