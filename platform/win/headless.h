// The headless backend's own side: what tests and the batch runner use to see
// what the program showed and to answer in the user's place.
//
// Windows, controls, timers and the message queue are in-memory records. Time
// does not pass by itself: a timer fires only when Tick() delivers WM_TIMER.
// A modal dialog runs as follows: the dialog is built from its template, gets
// WM_INITDIALOG, then the next script registered for its template id (if any)
// runs with the dialog's handle; the script types, clicks and ticks as a user
// would, and the dialog procedure decides the outcome. If the dialog is still
// open when the script returns (or when there is no script), it is cancelled
// with a WM_COMMAND IDCANCEL as the Cancel button sends it, and the dialog
// counts as left open (DialogLeftOpen()).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/win.h"

namespace headless {

// Destroys every window and dialog, empties the queue, the records and the
// scripts, releases all keys and restores the default answers.
void Reset();

// ---- message boxes --------------------------------------------------------
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();
// Answers for the next message boxes, first in first out. Without a queued
// answer a box answers IDOK (MB_OK, MB_OKCANCEL) or IDYES (MB_YESNO,
// MB_YESNOCANCEL).
void QueueMessageBoxAnswer(int answer);
// Called for every box as it is shown (the batch runner prints them).
void SetMessageBoxObserver(std::function<void(const MessageBoxRecord&)> fn);
int BeepCount();

// ---- invalidation and painting --------------------------------------------
struct InvalidateRecord {
    HWND hwnd;
    bool whole;  // rect was null
    RECT rect;   // the rectangle passed (client coordinates) when !whole
    bool erase;
};
const std::vector<InvalidateRecord>& Invalidations();
void ClearInvalidations();
// Number of WM_PAINT messages delivered to hwnd since the last Reset.
int PaintCount(HWND hwnd);
// Pixels of a window's surface (its client area) as 0x00RRGGBB: one pixel
// (0 outside the surface), or all of them row by row from the top.
uint32_t Pixel(HWND hwnd, int x, int y);
std::vector<uint32_t> Pixels(HWND hwnd);

// ---- keys, active window, screen ------------------------------------------
void SetKeyDown(int vkey, bool down);
void ReleaseAllKeys();
// The active window is the last one activated; a modal dialog becomes active
// when it opens. Tests can override it.
void SetActive(HWND hwnd);
void SetScreenSize(int width, int height);
// Bits per pixel of the screen (32 until set): 8 simulates a palette screen.
void SetScreenDepth(int bitsPerPixel);
// The user drags the thumb of a window's bar (SB_HORZ, SB_VERT) to pos and
// releases it: tracking, thumb position and end-scroll requests are queued,
// with the position in their 16-bit word and whole in SIF_TRACKPOS.
void DragThumb(HWND hwnd, int bar, int pos);

// ---- dialogs --------------------------------------------------------------
using DialogScript = std::function<void(HWND dlg)>;
// Runs `script` the next time a modal dialog of template `templateId` opens.
// Scripts for one id run in the order they were given, one per opening.
void OnDialog(int templateId, DialogScript script);
void ClearDialogScripts();
// True when the last modal dialog was still open after its script and had to be
// cancelled.
bool DialogLeftOpen();
// Template id of the dialog a window belongs to (0 when none).
int DialogTemplateId(HWND dlg);

// User actions inside a dialog; each sends the notifications that the real
// controls send.
// Focuses the edit, replaces its text, sends EN_UPDATE then EN_CHANGE.
void TypeText(HWND dlg, int editId, const std::string& text);
// A mouse click on a button: push buttons send BN_CLICKED; automatic check
// boxes and radio buttons change their state first (an automatic radio button
// clears the other automatic radio buttons of its group).
void Click(HWND dlg, int buttonId);
// Delivers WM_TIMER to hwnd for each of its running timers, in the order they
// were set.
void Tick(HWND hwnd);
// Lets the queue deliver WM_TIMER from the clock (as on the desktop: due
// timers, one message per timer however many periods passed, only when no
// other message waits) instead of only through Tick. AdvanceClock moves the
// clock that GetTickCount reads.
void RunTimersOnClock(bool on);
void AdvanceClock(DWORD ms);
// The user presses the spin control `spinId` once: notification 1, the value
// steps up (direction > 0) or down within the range, notification 2.
void PressSpin(HWND dlg, int spinId, int direction);
// The user presses and releases a key (with the keys set down by SetKeyDown
// held): WM_KEYDOWN and WM_KEYUP are posted through the backend's input path
// to the focus window (or the active window), then the innermost modal
// dialog's loop, if one runs, processes them. Outside a modal dialog the
// caller's own message loop takes them.
void PressKey(int vkey);
// ---- menus and accelerators ------------------------------------------------
// The user opens the popup at `position` of hwnd's menu bar:
// WM_INITMENUPOPUP is sent. False when the bar has no popup there.
bool OpenPopup(HWND hwnd, int position);
// The user chooses the item with command id from hwnd's menu: each popup on
// the way to it opens (WM_INITMENUPOPUP, outermost first), then WM_COMMAND is
// posted if the item is enabled. Returns whether it was posted (false for a
// grayed item or a command the menu does not hold).
bool ChooseMenuItem(HWND hwnd, UINT id);
// The user highlights the item with command id (opening the popups on the
// way) and presses F1: with F1 held the menu goes idle (WM_ENTERIDLE), and
// the Enter the program posts chooses the item. Returns whether it was chosen.
bool HelpOnMenuItem(HWND hwnd, UINT id);
// The user presses a key (with the keys set down by SetKeyDown held) while
// hwnd is active, and the program's main loop runs until the queue is
// empty: each message goes through TranslateAccelerator(hwnd, accel) and,
// when it is not an accelerator, TranslateMessage and DispatchMessage.
// Returns whether an accelerator translated one of the messages.
bool PressKeyInLoop(HWND hwnd, HACCEL accel, int vkey);
// Text of a control.
std::string ItemText(HWND dlg, int id);

// ---- menus ---------------------------------------------------------------
// The user opens the menu of hwnd along `path`, the item texts as the menu
// holds them ({"&Tools", "&Negative"}): each popup on the way gets
// WM_INITMENUPOPUP (its position, not the system menu) before it opens, and
// the last item is highlighted. Then the user presses `keys`:
//  - VK_RETURN chooses the highlighted item: a popup opens (and its first
//    item is highlighted); an enabled command closes the menu; a grayed item
//    or a separator does nothing.
//  - VK_F1: the menu loop goes idle with F1 held (WM_ENTERIDLE, MSGF_MENU);
//    a key-down the program posts to hwnd meanwhile is taken by the menu as
//    the next key.
//  - VK_ESCAPE closes the menu.
// A menu still open after the keys is closed as by Escape. On closing,
// WM_EXITMENULOOP is sent first and the chosen command (if any) is posted
// after it, in the order the desktop's menus report them. Returns the
// command chosen, 0 for none; the caller's loop dispatches it.
UINT MenuKeys(HWND hwnd, const std::vector<std::string>& path, const std::vector<int>& keys);

// ---- time ----------------------------------------------------------------
// Runs `hook` after every Sleep, once the clock has advanced: a test acting as
// the user does what the user does meanwhile (moves the pointer, lets the
// button go). Null removes it; Reset removes it too.
void OnSleep(std::function<void(DWORD ms)> hook);

// ---- help -----------------------------------------------------------------
struct HelpRecord {
    std::string file;
    UINT command;
    ULONG_PTR data;
};
// Every WinHelp call, whether it could be carried out or not.
const std::vector<HelpRecord>& HelpRequests();
// The help viewer: open or not, and the page it shows (context 0: the
// contents).
struct HelpPageRecord {
    bool open = false;
    std::string file;
    unsigned context = 0;
    std::string title;
    std::string html;
    int shown = 0;  // pages shown since the last Reset
};
const HelpPageRecord& HelpViewer();

// ---- cursors --------------------------------------------------------------
// Named cursor currently shown ("arrow", "wait", "cross", "move" or "other").
const char* CurrentCursorName();

// ---- clipboard --------------------------------------------------------------
// The in-process clipboard, as MIME types and their bytes in offering order:
// what another program offers (SetClipboardContent) and what the program put
// there (ClipboardContent). FailNextClipboard makes the next clipboard call of
// one kind fail once: "open", "empty", "set" or "close".
typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> ClipboardData;
void SetClipboardContent(const ClipboardData& data);
const ClipboardData& ClipboardContent();
void FailNextClipboard(const std::string& what);

// ---- printer ----------------------------------------------------------------
// The default printer GetPrinterDC finds: none until a test sets one.
struct PrinterSetup {
    std::string name;
    int width;   // printable page, device pixels
    int height;
    int dpiX;
    int dpiY;
};
void SetDefaultPrinter(const PrinterSetup* printer);  // null: no printer
struct PrintedPage {
    int width;
    int height;
    int dpiX;
    int dpiY;
    std::vector<uint32_t> px;  // 0x00RRGGBB (top byte ignored), rows from the top
};
struct PrintJobRecord {
    std::string title;
    std::vector<PrintedPage> pages;
    bool ended = false;
    bool completed = false;  // ended by EndDoc: the job went to the printer
};
// Every job begun since the last Reset, in order.
const std::vector<PrintJobRecord>& PrintJobs();

}  // namespace headless
