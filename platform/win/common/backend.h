// The seam between the window core (platform/win/common/) and a surface
// backend (platform/win/headless/ or platform/win/qt/).
//
// The core owns every piece of state a window procedure or dialog procedure
// can observe: window records, the message queue, timers, focus, activation,
// enabling, capture, the key table, scroll-bar state, dialogs and their
// controls, menus, and the pixel surfaces that GDI calls draw into. A backend
// adds only what the core cannot know: a place to show the surfaces, the
// user's input, the passing of time, message boxes, the screen.
//
// A binary links exactly one backend; each backend defines every kvBackend*
// function below (link-time hooks, no registration). The core calls them from
// the GUI thread only, except kvBackendWake.
//
// Input reaches the core through the kvInput* functions at the end: the
// backend calls them from its event handlers; they post (or, where Win32
// sends, send) the messages a procedure sees, so the same message sequence
// arises whichever backend produced the input.
#pragma once

#include "platform/win/common/gdi.h"
#include "platform/win/win.h"

// ---------------------------------------------------------------------------
// Implemented by the backend
// ---------------------------------------------------------------------------

// A window record was made (before WM_CREATE) or is about to go (after
// WM_DESTROY and the destruction of its children). A desktop backend creates
// and deletes its native window here and may keep it in hwnd->native.
void kvBackendCreated(HWND hwnd);
void kvBackendDestroyed(HWND hwnd);
// Visibility, position or size (GetWindowRect/GetClientRect as the core keeps
// them), caption text or enabled state of a window changed by the program.
void kvBackendShown(HWND hwnd, bool visible);
void kvBackendPlaced(HWND hwnd);
void kvBackendCaption(HWND hwnd);
void kvBackendEnabled(HWND hwnd);
// The program made top the active window (the backend raises it).
void kvBackendActivated(HWND top);
// InvalidateRect was called (rect null: the whole client area, or every
// top-level window when hwnd is null). Only a record: the core keeps the
// update region and sends WM_PAINT itself.
void kvBackendInvalidated(HWND hwnd, const RECT* rect, bool erase);
// Pixels of hwnd's surface inside r (client coordinates) have changed; a
// desktop backend copies them to the screen (at once or at its next frame).
void kvBackendPresent(HWND hwnd, const RECT& r);
// The program changed range, page or position of a scroll bar (SB_HORZ,
// SB_VERT) of hwnd. An empty range hides the bar.
void kvBackendScrollBars(HWND hwnd, int bar);
// Text in the backend's font: draw len bytes of text (no '&' processing)
// with the top-left of its cell at (x, y) of the surface, only inside clip,
// in color; or return false to have the core draw it with its built-in
// bitmap font. kvBackendTextMetrics measures the same way (size of the text,
// metrics of the font); false for the built-in font.
bool kvBackendDrawText(KvSurface* surface, const RECT& clip, int x, int y, const char* text, int len,
                       const KvFontInfo& font, COLORREF color);
bool kvBackendTextMetrics(const KvFontInfo& font, const char* text, int len, SIZE* size, TEXTMETRIC* metrics);
// The cursor shown over the program's windows changed.
void kvBackendCursor(HCURSOR cursor);
// SetCapture (hwnd) or ReleaseCapture (null).
void kvBackendCapture(HWND hwnd);

// The queue is empty: turn pending input into messages (kvInput*), waiting
// for input for at most timeoutMs milliseconds (0: do not wait, PeekMessage;
// -1: no timer is running, wait until input comes). Returns false when no
// input can ever arrive (the headless backend), which ends GetMessage with
// WM_QUIT and cancels a modal dialog still open.
bool kvBackendWait(int timeoutMs);
// Another thread posted a message: make a waiting kvBackendWait return.
void kvBackendWake();
// Milliseconds for GetTickCount. timersRun: whether time passes by itself,
// so that the queue delivers WM_TIMER when a timer is due (false in the
// headless backend, whose timers fire only when a test ticks them).
DWORD kvBackendTickCount();
bool kvBackendTimersRun();

// A modal dialog has been built, shown and activated and its owner disabled;
// the core runs its loop next. The headless backend runs the dialog's script
// here; a desktop backend does nothing.
void kvBackendModalOpened(HWND dlg);
// A message box with its icon and buttons; returns the button chosen (IDOK,
// IDCANCEL, IDYES, IDNO ...). A desktop backend runs it in our loop, never in
// a loop of its own.
int kvBackendMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
void kvBackendBeep(UINT type);

// Dialog base units for a template's font (DLGRES font and pointSize, null
// and 0 when the template names none): baseX the average width of A-Z a-z,
// baseY the font's height, in pixels. The caller has set 6 and 13.
void kvBackendDialogUnits(const char* font, int pointSize, int* baseX, int* baseY);

// The system's default printer: its name, the printable page in device
// pixels and the device's resolution. False when there is none.
struct KvPrinterInfo {
    char name[256];
    int width;
    int height;
    int dpiX;
    int dpiY;
};
bool kvBackendDefaultPrinter(KvPrinterInfo* info);
// A print job on the default printer: begun with its title, one call per
// finished page (the page's pixels at dpiX x dpiY, which may be below the
// device's own resolution: the backend scales the page onto the printable
// area), ended by completed (the job goes to the printer) or not (nothing
// does). False when the printer refuses.
bool kvBackendPrintBegin(const char* title);
bool kvBackendPrintPage(const KvSurface& page, int dpiX, int dpiY);
bool kvBackendPrintEnd(bool completed);

struct KvScreen {
    int width;
    int height;
    int bitsPerPixel;  // 24 or 32 on true-colour screens
    int dpiX;
    int dpiY;
};
KvScreen kvBackendScreen();

// ---------------------------------------------------------------------------
// Input: implemented by the core, called by the backend
// ---------------------------------------------------------------------------

// True when input to hwnd is blocked: the window or its top-level window is
// disabled (EnableWindow(FALSE) on a top-level blocks all of its input, as a
// modal dialog does to its owner).
bool kvInputBlocked(HWND hwnd);
// A mouse message (WM_MOUSEMOVE, WM_LBUTTONDOWN ...) at (x, y) in hwnd's
// client coordinates. While a window has the capture the message goes to it,
// with the point converted to its client coordinates. Returns false when the
// input was blocked.
bool kvInputMouse(HWND hwnd, UINT msg, int x, int y, WPARAM keyFlags);
// A key went down or up (WM_KEYDOWN, WM_KEYUP; an auto-repeat is another
// WM_KEYDOWN with repeat set). The key table is updated first; the message
// goes to the focus window, or the active window when nothing has the focus.
// ch is the (Latin-1) character the key types, 0 when unknown: the program's
// TranslateMessage makes WM_CHAR of it (or of the virtual key and the key
// table: Shift for capitals, Ctrl+letter the control character), so a
// backend never posts WM_CHAR for a key press itself.
bool kvInputKey(UINT msg, int vkey, bool repeat, int ch);
// Text that arrives without a key press (an input method): WM_CHAR.
bool kvInputChar(int ch);
// Key table only (a desktop backend feeds it from an application-wide filter;
// it is cleared when the program loses the activation).
void kvInputKeyState(int vkey, bool down);
void kvInputReleaseKeys();
// The user moved or sized a top-level window (screen coordinates of the
// client area): the record changes and WM_MOVE / WM_SIZE are sent.
void kvInputPlaced(HWND hwnd, int x, int y, int width, int height);
// The user asked to close a top-level window: WM_CLOSE is posted (only
// DestroyWindow destroys).
void kvInputClose(HWND hwnd);
// The user activated one of our top-level windows (or none: the program lost
// the activation, which also clears the key table).
void kvInputActivate(HWND top);
// The user used a scroll bar of hwnd: WM_HSCROLL / WM_VSCROLL is posted
// (the bar itself moves only when the program sets its position). A thumb
// position beyond 16 bits is kept whole in the bar's track position
// (GetScrollInfo with SIF_TRACKPOS).
void kvInputScroll(HWND hwnd, int bar, int code, int pos);
// The session ends: WM_QUERYENDSESSION is sent to every top-level window;
// false when one refused.
bool kvInputQueryEndSession();

// ---------------------------------------------------------------------------
// Menus: a backend that shows menu bars reads the menu data through the
// public calls (GetMenu, GetMenuItemCount, GetMenuItemID, GetMenuState,
// GetMenuString, GetSubMenu) and reports what the user does with these
// ---------------------------------------------------------------------------

// Called after SetMenu and DrawMenuBar: hwnd's menu bar is to be built again
// from GetMenu(hwnd). The backend registers it once at start-up, before the
// first window is made; without it menus are data only.
void kvRegisterMenuBarHook(void (*hook)(HWND hwnd));
// A popup of hwnd's menu is about to open: WM_INITMENUPOPUP is sent (its
// position within its parent menu in the low word of lParam), so the
// program sets the items' states before they are shown.
void kvMenuPopupOpening(HWND hwnd, HMENU popup);
// The user chose the item with this command: WM_COMMAND is posted if the
// item exists and is enabled. False otherwise (a message names a missing
// item).
bool kvMenuChoose(HWND hwnd, UINT id);
// The open popup has item `highlighted` highlighted and the menu is idle
// (call it when F1 goes down over an open menu): with F1 held and the item
// enabled, WM_ENTERIDLE (MSGF_MENU) is sent; when the program answers by
// posting Enter to hwnd, the menu takes that key and chooses the item.
// True when the item was chosen: the backend closes the menu.
bool kvMenuIdle(HWND hwnd, HMENU popup, int highlighted);
