// The resources the program registered: templates, strings, menus and
// accelerator tables, found through the table given to kv_register_resources.
// Without a table (or without one of its lookups) every resource is missing,
// which callers already handle as a missing template or string.
#include "platform/win/win.h"

namespace {

const KvResourceTable* g_resources = nullptr;

}  // namespace

void kv_register_resources(const KvResourceTable* table) { g_resources = table; }

const DLGRES* kv_find_dialog_resource(int id) {
    return g_resources && g_resources->dialog ? g_resources->dialog(id) : nullptr;
}

const char* kv_find_string_resource(UINT id) {
    return g_resources && g_resources->string ? g_resources->string(id) : nullptr;
}

const MENURES* kv_find_menu_resource(LPCSTR name) {
    return g_resources && g_resources->menu && name ? g_resources->menu(name) : nullptr;
}

const ACCELRES* kv_find_accel_resource(LPCSTR name) {
    return g_resources && g_resources->accel && name ? g_resources->accel(name) : nullptr;
}
