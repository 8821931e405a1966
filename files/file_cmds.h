// The File menu's commands, the open and save dialogs' hooks, the question
// before a modified image is replaced or closed, and the recent-file list.
//
// The dialogs work on buffers of their own: szFileName, szRealFile and
// WrFileType change only when a file was really opened or saved under a new
// name (Save Area writes under its own name and type and changes neither, nor
// the modified flag). Paths are kept whole up to PATH_MAX; a longer one is
// refused, never cut.
#pragma once

#include <string>

#include "platform/win/win.h"

// Result code of the last Save As or Save Area; consumed by AskToSave.
extern int GlobalRcode;

// IDNO at once when the image is not modified; else "Save changes to %s?"
// (Yes/No/Cancel). Yes runs Save As and gives IDYES only when the image was
// saved: a cancelled or failed save gives IDCANCEL, so the caller stops and
// the changes are kept. appModal 0 asks system-modally (end of session).
int AskToSave(HWND hWnd, int appModal);

void DoMenuOpen(HWND hWnd);
void DoMenuSave(HWND hWnd, int id);
void DoMenuSaveas(HWND hWnd, int id);
void DoMenuSavearea(HWND hWnd, int id);
void DoMenuOpenMRUFile(HWND hWnd, int id);

// Hooks of the dialogs (the open dialog's child template is dialog 425).
UINT_PTR FileOpenHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
UINT_PTR FileSaveHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The save dialog's filter for a save list: "NAME\0*.ext\0" per type, in the
// list's order, ended by an extra NUL.
std::string MakeCDExtList(const signed char* list);
// 1-based position of `ftype` in the list, or 1 when it is not listed.
int ConvFtypToIndx(const signed char* list, int ftype);
// The extension rule of the save dialog on `fname` (a buffer of `size`): a
// single trailing dot is dropped; a file-name part without a dot gets the
// extension of list[filterIndex - 1] when it fits.
void AddAnExtCm(char* fname, size_t size, const signed char* list, DWORD filterIndex);

// ---- shared by the file commands, the start-up load, New and the runner ----
// Loads `path` into Image as the Open command does: szFileName = path, the
// display name after a success, the view state renewed (a failed load leaves
// a blank "untitled" image), the image not modified. A path longer than
// szFileName holds is refused with -4 and nothing changes. 0 or the code; the
// caller reports it and adds the path to the recent files.
int OpenImageFile(HWND hWnd, const char* path);
// Replaces Image by a blank one of level 127 as the New command does (undo
// discarded, sizes below 16 become 16, named "untitled", counted as
// modified); a failure leaves a blank fallback image. 0 or the code.
int NewImage(HWND hWnd, int width, int length, int bppixel);

// ---- recent files ----------------------------------------------------------
#define MRU_MAX 5
struct MRUFILENAMES {
    char* name[MRU_MAX];  // heap copies of full paths, entry 0 the most recent
    int count;
    int fileMenuItemCount;  // items of the File popup as built from the menu resource
};
extern MRUFILENAMES MRUfilenames;

int InitMRUfilenameList(HWND hWnd);
// Puts the name at the top; an existing entry (same bytes: paths are compared
// exactly) moves there. -14 when the copy cannot be made (list unchanged).
int InsertMRUfilename(HWND hWnd, const char* nameToAdd);
void DeleteMRUfilename(HWND hWnd, const char* nameToDelete);
void TermMRUfilenameList(HWND hWnd);
// Rebuilds the numbered entries (most recent first) and their separator
// above Exit in the File popup; called each time the popup opens.
int AddMRUFilenamesToMenu(HWND hWnd, HMENU hMenu);
// "&k path" for the File menu, with every '&' of the path doubled so that it
// shows as itself and adds no mnemonic.
std::string MRUMenuText(int k, const char* path);
