// The window layer finds resources only through the registered table: a
// table without some lookups, or none at all, means missing resources, and
// a dialog from a missing template does not open.
#include <gtest/gtest.h>

#include "platform/win/headless.h"
#include "resources/resources.h"

namespace {

// Registers resource tables of different completeness and checks that the lookups, LoadString and
// DialogBoxParam follow the one registered last. The table is shared state: each case replaces it,
// and RegisterKorvaneResources at the end installs the program's own. onlyDialog supplies template
// 77 alone, and closeAtOnce ends that dialog during WM_INITDIALOG, so it never waits for input.
const DLGITEM kItems[] = {{"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 4, 40, 14}};
const DLGRES kOnly = {77, "Only", DS_MODALFRAME, 0, 0, 60, 30, "Helv", 8, kItems, 1};
const DLGRES* onlyDialog(int id) { return id == 77 ? &kOnly : nullptr; }

INT_PTR closeAtOnce(HWND d, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        EndDialog(d, 5);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

TEST(ResourceTable, LookupsGoThroughTheRegisteredTable) {
    // Null entries stand for lookups the table does not offer; they must read as missing resources
    // and not be called.
    static const KvResourceTable dialogsOnly = {onlyDialog, nullptr, nullptr, nullptr};
    struct Case {
        const KvResourceTable* table;
        bool dialog77, dialog400, strings, menu;
    };
    const Case cases[] = {
        {nullptr, false, false, false, false},
        {&dialogsOnly, true, false, false, false},
    };
    for (const Case& c : cases) {
        kv_register_resources(c.table);
        EXPECT_EQ(kv_find_dialog_resource(77) != nullptr, c.dialog77);
        EXPECT_EQ(kv_find_dialog_resource(400) != nullptr, c.dialog400);
        EXPECT_EQ(kv_find_string_resource(65536 - 5) != nullptr, c.strings);
        EXPECT_EQ(kv_find_menu_resource("KORVANE") != nullptr, c.menu);
        // The menu flag serves for accelerators too, as neither table offers them.
        EXPECT_EQ(kv_find_accel_resource("KORVANEACC") != nullptr, c.menu);
        char buf[32] = "x";
        EXPECT_EQ(LoadString(nullptr, 65536 - 5, buf, sizeof buf), 0);
        EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(400), nullptr, closeAtOnce, 0), -1);
        // 5 is the value closeAtOnce passes to EndDialog, so it proves that the dialog procedure
        // ran; -1 means no dialog opened.
        EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(77), nullptr, closeAtOnce, 0), c.dialog77 ? 5 : -1);
        headless::Reset();
    }
    RegisterKorvaneResources();
    EXPECT_NE(kv_find_dialog_resource(400), nullptr);
    EXPECT_STREQ(kv_find_string_resource(65536 - 5), "Invalid Data");
    EXPECT_EQ(kv_find_menu_resource(nullptr), nullptr);
}
