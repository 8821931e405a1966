// The menu "KORVANE" and the accelerator table "KORVANEACC", built once from
// the command rows on their first lookup: popups in the order their first row
// appears, items in row order, separators where a row's layout bits put them.
//
// Accelerator keys of a row: "Ctrl+<letter>" is the control character the
// letter types (so Ctrl+I is also the Tab key), a single character is that
// character, "Alt+<key>" is a virtual key with Alt held.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace {

struct MenuNode {
    UINT flags;
    UINT id;
    std::string text;
    std::vector<MenuNode> items;
};

// The popup `title` among `items`, made (after a separator when asked) if missing.
MenuNode* popupIn(std::vector<MenuNode>& items, const std::string& title, bool sepBefore) {
    for (MenuNode& n : items)
        if ((n.flags & MF_POPUP) && n.text == title) return &n;
    if (sepBefore) items.push_back(MenuNode{MF_SEPARATOR, 0, "", {}});
    items.push_back(MenuNode{MF_POPUP, 0, title, {}});
    return &items.back();
}

std::vector<MenuNode> buildTree(const CommandRow* rows, int count) {
    std::vector<MenuNode> bar;
    for (int i = 0; i < count; ++i) {
        const CommandRow& r = rows[i];
        if (!r.popup || !r.menuText) continue;
        std::vector<std::string> path;
        for (const char* p = r.popup;;) {
            const char* gt = std::strchr(p, '>');
            path.emplace_back(p, gt ? (size_t)(gt - p) : std::strlen(p));
            if (!gt) break;
            p = gt + 1;
        }
        std::vector<MenuNode>* level = &bar;
        for (size_t k = 0; k < path.size(); ++k) {
            bool innermost = k + 1 == path.size();
            level = &popupIn(*level, path[k], innermost && (r.menuFlags & MENU_SEP_POPUP))->items;
        }
        if (r.menuFlags & MENU_SEP) level->push_back(MenuNode{MF_SEPARATOR, 0, "", {}});
        level->push_back(MenuNode{0, (UINT)r.id, r.menuText, {}});
    }
    return bar;
}

// The tree as resource records; `texts` and `lists` keep what they point to.
struct MenuStore {
    std::vector<std::unique_ptr<std::string>> texts;
    std::vector<std::unique_ptr<std::vector<MENUITEMRES>>> lists;
    MENURES menu{};
};

const MENUITEMRES* flatten(MenuStore& store, const std::vector<MenuNode>& nodes) {
    auto list = std::make_unique<std::vector<MENUITEMRES>>();
    for (const MenuNode& n : nodes) {
        store.texts.push_back(std::make_unique<std::string>(n.text));
        const char* text = store.texts.back()->c_str();
        const MENUITEMRES* sub = n.items.empty() ? nullptr : flatten(store, n.items);
        list->push_back(MENUITEMRES{n.flags, n.id, text, sub, (int)n.items.size()});
    }
    store.lists.push_back(std::move(list));
    return store.lists.back()->data();
}

const MENURES* mainMenu() {
    static MenuStore store;
    static bool built = false;
    if (!built) {
        int count = 0;
        const CommandRow* rows = KorvaneCommandRows(&count);
        std::vector<MenuNode> bar = buildTree(rows, count);
        store.menu.name = "KORVANE";
        store.menu.items = flatten(store, bar);
        store.menu.count = (int)bar.size();
        built = true;
    }
    return &store.menu;
}

const ACCELRES* mainAccelerators() {
    static std::vector<ACCEL> entries;
    static ACCELRES table{"KORVANEACC", nullptr, 0};
    static bool built = false;
    if (!built) {
        int count = 0;
        const CommandRow* rows = KorvaneCommandRows(&count);
        for (int i = 0; i < count; ++i) {
            ACCEL a;
            if (rows[i].accel && ParseAccelKey(rows[i].accel, &a)) {
                a.cmd = (WORD)rows[i].id;
                entries.push_back(a);
            }
        }
        table.entries = entries.data();
        table.count = (int)entries.size();
        built = true;
    }
    return &table;
}

}  // namespace

bool ParseAccelKey(const char* key, ACCEL* out) {
    struct Named {
        const char* name;
        WORD vk;
    };
    static const Named kKeys[] = {{"F4", VK_F4}, {"Bksp", VK_BACK}};
    if (!key || !key[0]) return false;
    if (!key[1]) {
        *out = ACCEL{0, (WORD)(unsigned char)key[0], 0};
        return true;
    }
    if (std::strncmp(key, "Ctrl+", 5) == 0 && std::isalpha((unsigned char)key[5]) && !key[6]) {
        *out = ACCEL{0, (WORD)(std::toupper((unsigned char)key[5]) - 'A' + 1), 0};
        return true;
    }
    if (std::strncmp(key, "Alt+", 4) == 0) {
        for (const Named& n : kKeys)
            if (std::strcmp(key + 4, n.name) == 0) {
                *out = ACCEL{FVIRTKEY | FALT, n.vk, 0};
                return true;
            }
    }
    return false;
}

const MENURES* FindMenuResource(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return nullptr;
    return strcasecmp(name, "KORVANE") == 0 ? mainMenu() : nullptr;
}

const ACCELRES* FindAccelResource(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return nullptr;
    return strcasecmp(name, "KORVANEACC") == 0 ? mainAccelerators() : nullptr;
}
