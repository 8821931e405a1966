// Shared declarations of the desktop backend (Qt 6 Widgets). Only the files
// of platform/win/qt/ and the desktop tests include this header.
//
// The backend never runs Qt's own event loop: QApplication::exec() and the
// modal exec() of Qt's dialogs, message boxes and menus would starve the
// window layer's queue. GetMessage waits in Pump(), which processes Qt's
// events; Qt's event handlers only post messages to the queue, apart from
// the few that must be answered at once (a popup menu opening).
#pragma once

#include <QCursor>
#include <QFont>
#include <QImage>
#include <QString>

#include "platform/win/win.h"

class QWidget;

namespace kvqt {

// ---- application and event pump (app.cpp) ----------------------------------
// Creates the QApplication on first use: xcb when DISPLAY is set and no
// platform was chosen, no high-DPI scaling (one image pixel is one device
// pixel). Returns false when no platform plugin could be loaded.
bool EnsureApp();
// Processes the pending Qt events; with wait, first waits until an event
// arrives or timeoutMs milliseconds have passed (timeoutMs < 0: no limit).
void Pump(bool wait, int timeoutMs);
// Wakes a Pump(true) from any thread.
void WakeUp();

// ---- keys (keys.cpp) ----------------------------------------------------------
// Virtual key of a Qt key, keypad = the event came from the numeric keypad;
// 0 when the key has none.
int VirtualKey(int qtKey, bool keypad);
// Character code of WM_CHAR for a key press, 0 when the key types none.
int CharCode(int qtKey, bool ctrl, const QString& text);

// ---- cursors (cursors.cpp) ------------------------------------------------------
// A system cursor by its name ("arrow", "wait", "cross", "move").
QCursor CursorForName(const char* name);
// A cursor of the program's resources by its resource name.
QCursor CursorForResource(const char* resource);
// The 32 x 32 image of a cursor bitmap given as rows ('#' black, 'o' white).
QImage CursorImage(const char* const* rows);

// ---- fonts (font.cpp) --------------------------------------------------------------
// The font of a dialog template ("Helv" 8 and other faces of the old
// desktop map to Nimbus Sans); point sizes at 96 dots per inch.
QFont DialogFont(const char* face, int pointSize);
// Dialog base units of a font: x = average width of A-Z a-z (rounded as the
// old desktop rounds it), y = the font's height.
void BaseUnits(const QFont& font, int* baseX, int* baseY);
// Width of a control text as drawn: '&' marks the next character as the
// mnemonic ("&&" is one '&'), a tab separates the accelerator label.
int TextWidth(const QFont& font, const char* text);
// Text as Qt draws it: the mnemonic marks kept as Qt reads them ('&'), the
// tab kept for menus.
QString LabelText(const char* utf8);

// ---- windows (windows.cpp) ----------------------------------------------------------
// The Qt top-level that shows a window (its top-level ancestor's), or null.
QWidget* TopWidget(HWND hwnd);
// Destroys every window, closes the help viewer and clears the core's
// state (tests start from it).
void Reset();
// The top-level window of a window (itself when it is one), or null.
HWND TopLevelOf(HWND hwnd);

// ---- message boxes (msgbox.cpp) -----------------------------------------------------
// Shows a message box owned by the widget (may be null) and runs the window
// layer's message loop until it is answered; returns IDOK ... IDNO. A
// WM_QUIT taken from the queue is posted again and the box answers as
// cancelled (IDCANCEL, or IDNO / IDOK when it has no Cancel button).
int RunMessageBox(HWND owner, const char* text, const char* caption, UINT type);
void Beep();

// ---- help viewer (help.cpp) ------------------------------------------------------------
// Shows a page (HTML) in the modeless viewer window, opening it beside the
// owner's top-level window if it is not open yet.
void ShowHelpPage(HWND owner, const QString& title, const QString& html);
void CloseHelp();
QWidget* HelpViewer();  // the open viewer, or null
// Called with the context number of a "#<number>" link the user followed.
typedef void (*HelpLinkHandler)(unsigned long context);
void SetHelpLinkHandler(HelpLinkHandler fn);

// ---- printer (printer.cpp) --------------------------------------------------------------
// When set (tests): the default printer is a PDF file at this path, its
// printable area the whole page at `dpi`, in place of the system's default
// printer. Empty: the system's default printer again.
void SetPrintToPdf(const char* path, int dpi);

}  // namespace kvqt
