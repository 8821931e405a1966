// Start-up and shutdown of the program's main window and current image.
#pragma once

#include "platform/win/win.h"

BOOL InitApplication();
BOOL InitInstance(const char* lpCmdLine, int nCmdShow);
int InitStartImage(HWND hWnd, int width, int length, int bppixel);
LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The help file beside the program: its path with ".HLP" in place of the
// extension of the file-name part (appended when there is none).
void MakeHelpFileName(const char* programPath, char* out, size_t size);

// Everything up to the message loop: classes, main window, spin control,
// start-up image. 0 or the code that stopped it.
int KorvaneStartup(const char* programPath);
// Destroys the main window, which releases the image and the backup.
void KorvaneShutdown();
