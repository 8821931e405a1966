// The command table: one row per command identifier, in menu order.
//
//   CMD(id, "menu text", "popup path", DoMenuX)        handler(hWnd)
//   CMDI(id, "menu text", "popup", DoMenuX, "batch")   handler(hWnd, id), shared by ids
//   CMDP(id, "menu text", "popup", DoMenuX, Record)    generic integer dialog (IPinfo)
//   CMDF(id, "menu text", "popup", DoMenuX, Record)    generic real dialog (IPinfoFloat)
//   CMDD(id, "menu text", "popup", DoMenuX, Dialog)    the command's own dialog (BatchDialog)
// A null menu text marks a command without a menu item.
#include <cctype>
#include <cstring>

#include "core/command_table.h"
#include "commands/commands.h"

#define CMD(id, text, popup, fn) {id, text, popup, #fn, fn, nullptr, nullptr, nullptr, nullptr, nullptr}
#define CMDI(id, text, popup, fn, batch) {id, text, popup, #fn, nullptr, fn, batch, nullptr, nullptr, nullptr}
#define CMDP(id, text, popup, fn, rec) {id, text, popup, #fn, fn, nullptr, nullptr, &rec, nullptr, nullptr}
#define CMDF(id, text, popup, fn, rec) {id, text, popup, #fn, fn, nullptr, nullptr, nullptr, &rec, nullptr}
#define CMDD(id, text, popup, fn, dlg) {id, text, popup, #fn, fn, nullptr, nullptr, nullptr, nullptr, &dlg}

static const CommandRow kCommands[] = {
    // File
    // Edit
    CMD(121, "&Undo\tAlt+Bksp", "&Edit", DoMenuUndo),
    // Window
    CMD(143, "&Reset image area", "&Window", DoMenuResetarea),
    // Segmentation
    // Enhance
    // Filters
    // Tools
    CMD(190, "&Flip", "&Tools", DoMenuFlip),
    CMD(191, "&Mirror", "&Tools", DoMenuMirror),
    CMD(168, "&Negative", "&Tools", DoMenuNegative),
    CMD(194, "F&ountain", "&Tools", DoMenuFountain),
    // PasteSpecial
    // Convert
    // Help
    // No menu item
};

const CommandRow* CommandTable(int* count) {
    *count = (int)(sizeof kCommands / sizeof kCommands[0]);
    return kCommands;
}

const CommandRow* FindCommand(int id) {
    for (const CommandRow& r : kCommands)
        if (r.id == id) return &r;
    return nullptr;
}

std::string CommandBatchName(const CommandRow* row) {
    if (row->batchName) return row->batchName;
    const char* n = row->handlerName;
    if (std::strncmp(n, "DoMenu", 6) == 0) n += 6;
    std::string s;
    for (; *n; ++n) s += (char)std::tolower((unsigned char)*n);
    return s;
}

const CommandRow* FindCommandByBatchName(const std::string& name) {
    for (const CommandRow& r : kCommands)
        if (CommandBatchName(&r) == name) return &r;
    return nullptr;
}
