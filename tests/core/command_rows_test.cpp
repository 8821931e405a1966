// The command rows and what is built from them: the menu "KORVANE", the
// accelerator table "KORVANEACC", the help contexts; menu items whose command
// has no handler yet do nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "resources/resources.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_images.h"

namespace {

// Checks the command table against the resources and lookups that depend on it, so a change to one
// without the others fails here. walk() goes through the menu tree depth first and fills a Walked
// with ids, popup paths and separator positions in the order met, and the menu test compares those
// lists with the expected ones. The other tests compare the accelerator entries, the help contexts
// and the behaviour of commands without a handler with the rows or with fixed lists. Walked only
// accumulates, so each walk needs a fresh one.
struct Walked {
    std::vector<int> ids;                 // command items, top to bottom
    std::vector<std::string> separators;  // "popup path@index"
    std::vector<std::string> popups;      // every popup path
};

// Recurses into popups with the path extended. ASSERT_NE needs a void function and leaves only the
// current call: after an id without a row, the rest of that popup is skipped while the callers go
// on, so the list comparisons fail as well.
void walk(const MENUITEMRES* items, int count, const std::string& path, Walked* w) {
    for (int i = 0; i < count; ++i) {
        const MENUITEMRES& it = items[i];
        if (it.flags & MF_SEPARATOR) {
            // The index counts every entry of the popup, separators and nested popups included.
            // "&Edit@1" means Undo (121) at 0, the separator at 1 and 122 at 2.
            w->separators.push_back(path + "@" + std::to_string(i));
        } else if (it.flags & MF_POPUP) {
            // Top-level popups get no leading ">". The joined text, "&" marks included, must equal
            // the popup field of each row below it, so renaming a popup means changing those rows
            // too.
            std::string sub = path.empty() ? it.text : path + ">" + it.text;
            // Recorded before the recursion, so a parent stands ahead of its nested popups in the
            // expected list.
            w->popups.push_back(sub);
            walk(it.items, it.count, sub, w);
        } else {
            const CommandRow* row = FindCommand((int)it.id);
            ASSERT_NE(row, nullptr) << "menu item " << it.id << " has no row";
            EXPECT_STREQ(it.text, row->menuText);
            EXPECT_EQ(path, row->popup) << it.id;
            EXPECT_EQ(it.items, nullptr);
            w->ids.push_back((int)it.id);
        }
    }
}

}  // namespace

TEST(CommandRows, MenuHoldsEveryItemOncePopupsAndSeparatorsInPlace) {
    const MENURES* menu = kv_find_menu_resource("KORVANE");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(kv_find_menu_resource("korvane"), menu);  // resource names ignore case
    Walked w;
    walk(menu->items, menu->count, "", &w);
    // The items of a nested popup stand where that popup sits in its parent. Comparing whole
    // vectors also catches an id that appears twice.
    const std::vector<int> order = {
        116, 101, 102, 103, 104, 105, 106, 107, 108,                                  // File
        121, 122, 123, 124,                                                           // Edit
        141, 142, 143, 144, 145, 146,                                                 // Window
        169, 51682, 51683, 51684, 51686, 51685, 51687, 184, 51704, 51690,             // Segmentation
        161, 162, 182, 181, 171, 163, 51696,                                          // Enhance
        51688, 51705, 51689, 51706, 183, 51697, 51694, 51695, 51693,                  // Filters
        195, 196, 51700, 51699, 51701, 51702, 51703,                                  //
        190, 191, 192, 193, 168, 165, 166, 164, 167, 188, 189, 51698, 51691, 186,     // Tools
        51692, 194, 170,                                                              //
        201, 202, 203, 204, 205, 206, 207,                                            // PasteSpecial
        211, 212, 213, 216, 214, 215,                                                 // Convert
        241, 242};                                                                    // Help
    EXPECT_EQ(w.ids, order);
    const std::vector<std::string> popups = {
        "&File", "&File>Sca&n Image", "&Edit", "&Window", "&Window>24-bit &display", "&Segmentation",
        "&Segmentation>Th&resholding", "&Segmentation>&Edge detection", "Enh&ance", "Enh&ance>&Contrast",
        "Fi&lters", "Fi&lters>&Low pass filters", "Fi&lters>&High pass filters", "Fi&lters>&Band pass filters",
        "Fi&lters>M&orphology", "&Tools", "&PasteSpecial", "&Convert", "&Help"};
    EXPECT_EQ(w.popups, popups);
    const std::vector<std::string> separators = {"&File@5", "&File@7", "&File@9", "&Edit@1",
                                                 "&Segmentation@0", "Fi&lters@0", "&Help@1"};
    EXPECT_EQ(w.separators, separators);
    // The Window popup's fourth item is the 24-bit display popup.
    ASSERT_EQ(menu->items[2].count, 4);
    EXPECT_EQ(menu->items[2].items[3].flags & MF_POPUP, (UINT)MF_POPUP);
    // Every row with a menu text is in the menu.
    int n;
    const CommandRow* rows = CommandTable(&n);
    std::set<int> inMenu(w.ids.begin(), w.ids.end());
    // The opposite direction of the check in walk(): there each menu item needs a row, here a row
    // is in the menu exactly when it has a menu text.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(inMenu.count(rows[i].id), rows[i].menuText ? 1u : 0u) << rows[i].id;
    EXPECT_EQ(kv_find_menu_resource("OTHER"), nullptr);
    // MAKEINTRESOURCE gives a small integer cast to a pointer, not a readable string, so the
    // lookup must reject it without comparing it as text.
    EXPECT_EQ(kv_find_menu_resource(MAKEINTRESOURCE(1)), nullptr);
}

TEST(CommandRows, AcceleratorTableHasTheElevenKeys) {
    const ACCELRES* acc = kv_find_accel_resource("KORVANEACC");
    ASSERT_NE(acc, nullptr);
    struct Key {
        BYTE fVirt;
        WORD key;
        WORD cmd;
    };
    // Without FVIRTKEY the key is a character code, and Ctrl plus a letter gives the letter's
    // place in the alphabet: 16 is Ctrl+P, 3 is Ctrl+C, 22 is Ctrl+V.
    const Key expected[] = {
        {0, 16, 105}, {FVIRTKEY | FALT, VK_F4, 108}, {0, 3, 122}, {0, 22, 124}, {0, 9, 142},
        {FVIRTKEY | FALT, VK_BACK, 121}, {0, '1', 109}, {0, '2', 110}, {0, '3', 111}, {0, '4', 112},
        {0, '5', 113},
    };
    // An equal count, together with exactly one match for each expected key below, leaves no room
    // for extra entries; their order is free.
    ASSERT_EQ(acc->count, (int)(sizeof expected / sizeof expected[0]));
    for (const Key& k : expected) {
        int found = 0;
        for (int i = 0; i < acc->count; ++i)
            if (acc->entries[i].fVirt == k.fVirt && acc->entries[i].key == k.key && acc->entries[i].cmd == k.cmd)
                ++found;
        EXPECT_EQ(found, 1) << "command " << k.cmd;
    }
    // A key label in the menu text is the row's accelerator.
    int n;
    const CommandRow* rows = CommandTable(&n);
    for (int i = 0; i < n; ++i) {
        const char* tab = rows[i].menuText ? std::strchr(rows[i].menuText, '\t') : nullptr;
        if (tab) {
            // Must stop the test here, since a null accel would be passed to rfind below.
            ASSERT_NE(rows[i].accel, nullptr) << rows[i].id;
            // rfind from position 0 is a "starts with" test, so the label may go on after the key.
            EXPECT_EQ(std::string(tab + 1).rfind(rows[i].accel, 0), 0u) << rows[i].id;
        }
    }
}

TEST(CommandRows, UnknownAcceleratorKeysAreRefused) {
    ACCEL a{};
    // Near misses of accepted keys: no key after the modifier, two letters, a digit with Ctrl, and
    // F4 without Alt, although Alt+F4 is in the table.
    for (const char* key : {"", "Ctrl+", "Ctrl+PP", "Ctrl+1", "Alt+Q", "Shift+F4", "F4"})
        EXPECT_FALSE(ParseAccelKey(key, &a)) << key;
}

TEST(CommandRows, HelpContextsOfTheMenuItems) {
    struct Ctx {
        int id;
        unsigned help;
    };
    // Several ids may share a topic: 109 to 112 use 108, and 144 to 146 use 303. Ids outside the
    // menu, such as 185, are looked up too.
    const Ctx table[] = {
        {116, 109}, {101, 100}, {102, 101}, {103, 102}, {104, 103}, {105, 104}, {106, 110}, {107, 111},
        {108, 107}, {109, 108}, {110, 108}, {111, 108}, {112, 108}, {121, 203}, {122, 202}, {123, 201},
        {124, 200}, {141, 300}, {142, 301}, {143, 302}, {144, 303}, {145, 303}, {146, 303}, {161, 400},
        {162, 401}, {163, 402}, {164, 403}, {165, 404}, {166, 405}, {167, 406}, {168, 407}, {169, 408},
        {170, 409}, {171, 410}, {211, 411}, {212, 412}, {213, 413}, {214, 414}, {215, 415}, {216, 416},
        {51683, 417}, {51684, 418}, {51686, 419}, {51685, 420}, {51687, 421}, {51688, 422}, {51689, 423},
        {51706, 439}, {51698, 424}, {51691, 425}, {51695, 426}, {51693, 427}, {51694, 428}, {51697, 429},
        {51696, 430}, {51692, 431}, {51690, 432}, {51699, 433}, {51700, 434}, {51702, 435}, {51701, 436},
        {51703, 437}, {181, 500}, {182, 501}, {183, 502}, {184, 503}, {185, 504}, {186, 505}, {187, 506},
        {188, 507}, {189, 508}, {190, 509}, {191, 510}, {195, 514}, {196, 515}, {192, 511}, {193, 512},
        {194, 513}, {201, 600}, {202, 601}, {203, 602}, {204, 603}, {205, 604}, {206, 605}, {207, 606},
    };
    std::set<int> listed;
    for (const Ctx& c : table) {
        EXPECT_EQ(CommandHelpContext(c.id), c.help) << c.id;
        listed.insert(c.id);
    }
    int n;
    const CommandRow* rows = CommandTable(&n);
    for (int i = 0; i < n; ++i)
        if (!listed.count(rows[i].id)) {
            // Keeps the list above complete: a row given a help topic fails here until it is added
            // there.
            EXPECT_EQ(rows[i].helpContext, 0u) << rows[i].id;
        }
    // Zero means no topic, and an id without a row, such as 114, gives the same answer.
    for (int id : {51682, 51704, 51705, 113, 241, 242, 114}) EXPECT_EQ(CommandHelpContext(id), 0u) << id;
}

// Menu items whose command comes later, and an id no row has: nothing runs,
// nothing is shown or repainted, the image stays.
using CommandRowsApp = kvtest::AppTest;
TEST_F(CommandRowsApp, ItemsWithoutAHandlerDoNothing) {
    int n;
    const CommandRow* rows = CommandTable(&n);
    // These fixed ids keep the loop below from being empty when every row has a handler.
    std::vector<int> ids = {114, 0, 65535};
    for (int i = 0; i < n; ++i)
        if (!CommandRuns(&rows[i])) ids.push_back(rows[i].id);  // none left once every item has its command
    auto before = kvtest::Plane(&Image);
    // Leaves repaint bits pending, so a command that wrongly reached the refresh would show up as
    // an invalidation.
    UpdateFlag = UF_REPAINT | UF_AREA;
    for (int id : ids) {
        DoCommand(hWndMain, id, nullptr, 0);
        EXPECT_TRUE(Boxes().empty()) << id;
        EXPECT_TRUE(headless::Invalidations().empty()) << id;
        // The fixed ids may have no row, so the batch name is asked only for a row that was found.
        if (FindCommand(id)) {
            EXPECT_EQ(CommandBatchName(FindCommand(id)), "") << id;
        }
    }
    // The batch runner does not offer them.
    for (const char* name : {"", "open", "pastedib", "exit"})
        EXPECT_EQ(FindCommandByBatchName(name), nullptr) << name;
    EXPECT_EQ(kvtest::Plane(&Image), before);
}
