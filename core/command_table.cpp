// The registered command rows and the lookups over them. The rows are data of
// the program's resources, registered at start-up; until then the table is
// empty and every command id is unknown (DoCommand then does nothing).
// The table is searched in order: the first row of an id decides.
#include "core/command_table.h"

#include <cctype>
#include <cstring>

namespace {

const CommandRow* g_rows = nullptr;
int g_count = 0;

}  // namespace

void RegisterCommandTable(const CommandRow* rows, int count) {
    g_rows = rows;
    g_count = rows ? count : 0;
}

const CommandRow* CommandTable(int* count) {
    *count = g_count;
    return g_rows;
}

const CommandRow* FindCommand(int id) {
    for (int i = 0; i < g_count; ++i)
        if (g_rows[i].id == id) return &g_rows[i];
    return nullptr;
}

std::string CommandBatchName(const CommandRow* row) {
    if (!CommandRuns(row)) return "";
    if (row->batchName) return row->batchName;
    const char* n = row->handlerName;
    if (std::strncmp(n, "DoMenu", 6) == 0) n += 6;
    std::string s;
    for (; *n; ++n) s += (char)std::tolower((unsigned char)*n);
    return s;
}

const CommandRow* FindCommandByBatchName(const std::string& name) {
    if (name.empty()) return nullptr;
    for (int i = 0; i < g_count; ++i)
        if (CommandBatchName(&g_rows[i]) == name) return &g_rows[i];
    return nullptr;
}

unsigned CommandHelpContext(int id) {
    const CommandRow* row = FindCommand(id);
    return row ? row->helpContext : 0;
}
