// The command table: one row per command identifier, in the order of the
// menu. The menu, the accelerators, the help contexts, the batch runner and
// its --list read it.
// The rows themselves are data of the resources, registered at start-up.
#pragma once

#include <string>

#include "platform/win/win.h"

struct IPinfo;
struct IPinfoFloat;

typedef void (*CmdHandler)(HWND);
typedef void (*CmdHandlerId)(HWND, int);

// The fields of a command's own dialog (ui/dlg_field.h).
struct DlgFieldTable;

// Menu layout bits of a row.
enum : unsigned {
    MENU_SEP = 1,        // a separator stands before the row's item
    MENU_SEP_POPUP = 2,  // a separator stands before the row's innermost popup (first row of it)
};

struct CommandRow {
    int id;
    const char* popup;     // popup path, e.g. "&Segmentation>Th&resholding"; null: no menu item
    const char* menuText;  // as the menu shows it, "\t" label included; null: no menu item
    const char* accel;     // its key in "KORVANEACC": "Ctrl+P", "Alt+F4", "Alt+Bksp", "1"; null: none
    unsigned helpContext;  // context number of its help topic; 0: no topic
    unsigned menuFlags;    // MENU_SEP, MENU_SEP_POPUP
    const char* handlerName;
    CmdHandler handler;       // handlers that take the main window only
    CmdHandlerId handlerId;   // handlers that also take the identifier
    const char* batchName;    // null: handler name without "DoMenu", lower case
    IPinfo* params;           // generic integer dialog of the command
    IPinfoFloat* paramsFloat; // generic real-number dialog (418)
    const DlgFieldTable* dialog;  // the fields of the command's own dialog
};

// True when the row has a handler (a row may be a menu item whose command
// comes later; choosing it does nothing).
inline bool CommandRuns(const CommandRow* row) { return row->handler || row->handlerId; }

// Makes `rows` the command table (the resources do it at start-up).
void RegisterCommandTable(const CommandRow* rows, int count);
// The registered rows (none before the registration).
const CommandRow* CommandTable(int* count);
const CommandRow* FindCommand(int id);
// The batch runner's name of a row ("" for a row without a handler).
std::string CommandBatchName(const CommandRow* row);
// The row with a handler of that batch name, or null.
const CommandRow* FindCommandByBatchName(const std::string& name);
// The context number of the help topic of a command, 0 when it has none.
unsigned CommandHelpContext(int id);
