// The scripted user of the headless open and save dialogs.
//
// GetOpenFileName / GetSaveFileName build a dialog window whose child is the
// hook's dialog (the caller's child template, or an empty one), send the hook
// WM_INITDIALOG, then run the next script given to OnFileDialog with the
// dialog's handle. The script types and clicks as a user would; a dialog
// still open when the script returns (or without a script) is cancelled.
// Relative names are taken in the dialog's folder: lpstrInitialDir, else the
// process's current folder (which the dialog never changes).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace headless {

using FileDialogScript = std::function<void(HWND dlg)>;
void OnFileDialog(FileDialogScript script);

// What each dialog was opened with, in order.
struct FileDialogRecord {
    bool save;
    std::string title;   // lpstrTitle, empty for the dialog's default
    std::string folder;  // the folder it opened in
    std::string name;    // the name field's first text
    std::vector<std::string> filters;  // description, pattern, description, ...
    DWORD filterIndex;
    DWORD flags;
    std::string defExt;
};
const std::vector<FileDialogRecord>& FileDialogs();
void ClearFileDialogs();

// The hook's dialog (the child template's controls live there), for Click.
HWND FileDlgHook(HWND dlg);
// The text of the file-name field.
std::string FileDlgName(HWND dlg);
// Replaces the text of the file-name field.
void FileDlgTypeName(HWND dlg, const std::string& text);
// Picks the file type at 1-based `index` (CDN_TYPECHANGE to the hook).
void FileDlgSelectType(HWND dlg, int index);
// The Help button (CDN_HELP to the hook).
void FileDlgHelp(HWND dlg);
// The OK button: the full path of the name field goes into the file buffer,
// the hook gets CDN_FILEOK and may rewrite it, then the checks of the flags
// run on the final name (file must exist, folder must exist, overwrite
// question as a message box answered like any other). True when the dialog
// closed with OK.
bool FileDlgOk(HWND dlg);
void FileDlgCancel(HWND dlg);

// Forgets the scripts and records.
void ResetFileDialogs();

}  // namespace headless
