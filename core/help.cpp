// Context help of the menu items: F1 over a highlighted item turns the next
// command into a request for its topic, found by the command's row.
#include "core/help.h"

#include "core/command_table.h"
#include "core/frame.h"

void DoCmdHelp(HWND hWnd, int id) {
    HelpFlag = 0;
    unsigned context = CommandHelpContext(id);
    if (context) {
        WinHelp(hWnd, szHelpFileName, HELP_CONTEXT, context);
        return;
    }
    error_handler(hWnd, ERR_NO_HELP);
}

void DoEnterIdle(HWND hWnd, UINT source, HWND) {
    if (source != MSGF_MENU || !(GetKeyState(VK_F1) & 0x8000)) return;
    HelpFlag = 1;
    PostMessage(hWnd, WM_KEYDOWN, VK_RETURN, 0);
}

void DoExitMenuLoop(HWND hWnd) {
    if (HelpFlag) PostMessage(hWnd, KV_MENUCLOSED, 1, 0);
}

void DoMenuClosed(HWND hWnd, WPARAM hops) {
    if (hops > 0) {
        PostMessage(hWnd, KV_MENUCLOSED, hops - 1, 0);
        return;
    }
    HelpFlag = 0;
}

void DoMenuHelpIndex(HWND hWnd) {
    WinHelp(hWnd, szHelpFileName, HELP_CONTENTS, 0);
}

void QuitHelp(HWND hWnd) {
    WinHelp(hWnd, szHelpFileName, HELP_QUIT, 0);
}
