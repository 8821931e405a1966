// Start-up, the main window procedure, the message loop and shutdown.
//
// Two ways in: KorvaneStartup builds what every command needs (classes, main
// window, spin control, start-up image, recent-file list) without a profile,
// a sign-on box or a loop, for the batch runner and the tests; KorvaneMain is
// the desktop program's whole run, profile and loop included.
#pragma once

#include <string>

#include "platform/win/win.h"

BOOL InitApplication();
BOOL InitInstance(const char* lpCmdLine, int nCmdShow);
int InitStartImage(HWND hWnd, int width, int length, int bppixel);
LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR SignOnProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL DoCreate(HWND hWnd, const CREATESTRUCT* cs);
void DoDestroy(HWND hWnd);
// Asks about a modified image, then destroys the main window unless the
// answer was Cancel. Ignored while a nested loop runs (a modal dialog, a
// drag, printing or scanning): the running command still uses the image.
void DoClose(HWND hWnd);
// 1 to let the session end (the main window is destroyed), 0 to refuse it.
LRESULT DoQueryEndSession(HWND hWnd);
void DoMenuExit(HWND hWnd);

// Raised while a command runs a loop of its own that must finish before the
// image may go (the selection drag, printing, scanning).
extern int NestedLoopDepth;
// The accelerator table "KORVANEACC" (loaded when the main window is made).
extern HACCEL hAccelTable;
// True while closing must wait: a nested loop, a modal dialog (the main
// window is disabled then) or an operation in progress.
bool CloseMustWait(HWND hWnd);

// The file argument of a command line (the text after the program name):
// leading blanks and control characters skipped, a quoted name up to its
// closing quote, else the whole rest of the line, spaces included.
std::string CmdLineArgument(const char* rest);
// Copies the argument; a relative name of an existing file becomes absolute
// so that the recent-file list names it from anywhere. False when the result
// does not fit `size` (nothing is cut).
bool convertSFNToLFN(char* longFilename, size_t size, const char* shortFilename);
// Opens the file named by the command line's rest, as start-up does.
void loadCmdLineFile(HWND hWnd, const char* rest);

// The help file beside the program: its path with ".HLP" in place of the
// extension of the file-name part (appended when there is none).
void MakeHelpFileName(const char* programPath, char* out, size_t size);

int KorvaneStartup(const char* programPath);
// Destroys the main window, which releases the image and the backup.
void KorvaneShutdown();
// The desktop program: start-up with sign-on box, profile and command-line
// file, then the message loop; the exit code.
int KorvaneMain(int argc, char** argv);
// The main message loop over the accelerator table; the quit code.
int KorvaneMessageLoop();
