// Command dispatch, the operation frame, undo backup and error reporting.
//
// A processing handler: optional gray-or-RGB check (report -26 and stop),
// optional parameter dialog (stop unless OK), then the frame: busy count and
// hour-glass, undo backup of the area (its failure is silent), the operation
// on Image, the refresh value ORed into UpdateFlag, the report of a non-zero
// result, cursor and busy count restored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/korvane.h"

// ---- error reporting -------------------------------------------------------
struct ErrArg {
    bool isText;
    std::string text;
    long value;
};
inline ErrArg MakeErrArg(const char* s) { return ErrArg{true, s ? s : "", 0}; }
inline ErrArg MakeErrArg(const std::string& s) { return ErrArg{true, s, 0}; }
inline ErrArg MakeErrArg(char* s) { return ErrArg{true, s ? s : "", 0}; }
inline ErrArg MakeErrArg(int v) { return ErrArg{false, {}, v}; }
inline ErrArg MakeErrArg(long v) { return ErrArg{false, {}, v}; }

// Shows the message of `errcode` (string 65536 + code) in a stop-icon box
// titled "KORVANE". 0 shows nothing; a report while another is on screen is
// dropped; codes outside -167..-1 show "Error encountered". `%s` takes the next
// text argument and `%d` the next number; a placeholder without an argument
// becomes an empty text or 0. The text is cut at 127 characters.
void error_handler_args(HWND hWnd, int errcode, const std::vector<ErrArg>& args);
template <typename... A>
void error_handler(HWND hWnd, int errcode, A... args) {
    error_handler_args(hWnd, errcode, std::vector<ErrArg>{MakeErrArg(args)...});
}
// The text error_handler would show for the code (without showing it).
std::string ErrorMessageText(int errcode, const std::vector<ErrArg>& args = {});

// ---- undo backup -----------------------------------------------------------
int MakeBackUp(imgdes* image, BackUpInfo* backup);
int PasteBackUp(BackUpInfo* backup, imgdes* image);

// ---- the frame -------------------------------------------------------------
// Steps 3 and 8: raise IsBusy and show the hour-glass (keeping the cursor in
// hSaveCursor); restore them.
void BeginBusy();
void EndBusy();

enum RefreshRule { REFRESH_ALWAYS, REFRESH_ON_SUCCESS };
// Steps 3 to 8 around `op`. `refresh` 0 stands for the standard value (27 when
// PaletteColorImage is 1, else 25), evaluated after the operation.
int RunOperation(HWND hWnd, unsigned refresh, RefreshRule rule, const std::function<int()>& op);
// Step 1 for the own algorithms: reports -26 and returns false when Image is
// not 8-bit grayscale or 24-bit.
bool CheckImageGrayOrRGB(HWND hWnd);

// ---- dispatch --------------------------------------------------------------
// Runs the handler of `id` (or the help request while HelpFlag is 1), then
// recomputes PaletteColorImage and invalidates what UpdateFlag asks for.
void DoCommand(HWND hWnd, int id, HWND hwndCtl, UINT codeNotify);
// Help request for a command: shows its topic or reports -164.
void DoCmdHelp(HWND hWnd, int id);
