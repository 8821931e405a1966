// Context help of the menu items: F1 over a highlighted item turns the next
// command into a request for its topic, found by the command's row.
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
