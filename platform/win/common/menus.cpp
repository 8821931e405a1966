// Window core: menus as data. A menu is a list of items (text with its '&'
// mnemonic and "\t" accelerator label kept as written, command id, state
// flags, or a popup of its own); a window's menu bar is one such menu.
//
// - LoadMenu builds a menu tree from the registered resource; a missing
//   resource gives null.
// - By command (MF_BYCOMMAND) an item is searched for depth first through
//   the nested popups, the first match counting; by position
//   (MF_BYPOSITION) it is the item at that index of the menu itself.
// - DeleteMenu destroys the popup of the item it removes; DestroyWindow
//   destroys the menu bar of a top-level window.
// - A backend shows menus by reading them through the public calls
//   (GetMenuItemCount, GetMenuState, GetMenuString, GetMenuItemID,
//   GetSubMenu) and reports what the user does through kvMenuPopupOpening,
//   kvMenuIdle and kvMenuChoose, so that the messages the program sees are
//   the same on every backend.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/win/common/internal.h"

struct KvMenuItem {
    UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    UINT id = 0;
    std::string text;
    HMENU popup = nullptr;
};

struct KvMenu__ {
    std::vector<KvMenuItem> items;
};

static std::unordered_set<const KvMenu__*>& liveMenus() {
    static auto* set = new std::unordered_set<const KvMenu__*>;
    return *set;
}

static KvMenu__* liveMenu(HMENU m) { return liveMenus().count(m) ? m : nullptr; }

static void (*g_menuBarHook)(HWND) = nullptr;

void kvRegisterMenuBarHook(void (*hook)(HWND hwnd)) { g_menuBarHook = hook; }

HMENU CreateMenu() {
    auto* m = new KvMenu__;
    liveMenus().insert(m);
    return m;
}

HMENU CreatePopupMenu() { return CreateMenu(); }

BOOL DestroyMenu(HMENU menu) {
    KvMenu__* m = liveMenu(menu);
    if (!m) return FALSE;
    for (KvMenuItem& it : m->items)
        if (it.popup) DestroyMenu(it.popup);
    liveMenus().erase(m);
    delete m;
    return TRUE;
}

static HMENU build(const MENUITEMRES* items, int count, int depth) {
    HMENU m = CreateMenu();
    for (int i = 0; items && i < count; ++i) {
        const MENUITEMRES& r = items[i];
        KvMenuItem it;
        it.flags = r.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
        it.id = (r.flags & (MF_POPUP | MF_SEPARATOR)) ? 0 : r.id;
        it.text = r.text ? r.text : "";
        // A popup nested absurdly deep stands for damaged data: it stays empty.
        if (r.flags & MF_POPUP) it.popup = depth < 16 ? build(r.items, r.count, depth + 1) : CreateMenu();
        m->items.push_back(std::move(it));
    }
    return m;
}

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
    const MENURES* res = kv_find_menu_resource(name);
    if (!res) return nullptr;
    return build(res->items, res->count, 0);
}

// The item `item` of `menu` by command (searching nested popups) or by
// position; its menu in *owner.
static KvMenuItem* findItem(HMENU menu, UINT item, UINT flags, KvMenu__** owner) {
    KvMenu__* m = liveMenu(menu);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        return &m->items[item];
    }
    for (KvMenuItem& it : m->items) {
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item) {
            if (owner) *owner = m;
            return &it;
        }
        if (it.popup)
            if (KvMenuItem* found = findItem(it.popup, item, flags, owner)) return found;
    }
    return nullptr;
}

HMENU GetSubMenu(HMENU menu, int pos) {
    KvMenu__* m = liveMenu(menu);
    if (!m || pos < 0 || pos >= (int)m->items.size()) return nullptr;
    return m->items[(size_t)pos].popup;
}

int GetMenuItemCount(HMENU menu) {
    KvMenu__* m = liveMenu(menu);
    return m ? (int)m->items.size() : -1;
}

UINT GetMenuItemID(HMENU menu, int pos) {
    KvMenu__* m = liveMenu(menu);
    if (!m || pos < 0 || pos >= (int)m->items.size()) return (UINT)-1;
    const KvMenuItem& it = m->items[(size_t)pos];
    if (it.popup) return (UINT)-1;
    return it.id;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    KvMenuItem* it = findItem(menu, item, enable, nullptr);
    if (!it) return (UINT)-1;
    UINT prev = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(UINT)(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return prev;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    KvMenuItem* it = findItem(menu, item, check, nullptr);
    if (!it) return (DWORD)-1;
    DWORD prev = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~(UINT)MF_CHECKED) | (check & MF_CHECKED);
    return prev;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    KvMenuItem* it = findItem(menu, item, flags, nullptr);
    if (!it) return (UINT)-1;
    UINT state = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR);
    if (it->popup) state |= MF_POPUP | ((UINT)std::min(GetMenuItemCount(it->popup), 255) << 8);
    return state;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int maxCount, UINT flags) {
    KvMenuItem* it = findItem(menu, item, flags, nullptr);
    if (!it) {
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    if (!buffer || maxCount <= 0) return (int)it->text.size();
    size_t n = std::min(it->text.size(), (size_t)maxCount - 1);
    std::memcpy(buffer, it->text.data(), n);
    buffer[n] = 0;
    return (int)n;
}

// An item made from the arguments of InsertMenu, AppendMenu, ModifyMenu;
// false for a popup handle that is not a live menu.
static bool makeItem(UINT flags, UINT_PTR idNew, LPCSTR text, KvMenuItem* out) {
    KvMenuItem it;
    it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP) {
        if (!liveMenu((HMENU)idNew)) return false;
        it.popup = (HMENU)idNew;
    } else if (!(flags & MF_SEPARATOR)) {
        it.id = (UINT)idNew;
    }
    if (!(flags & MF_SEPARATOR)) it.text = text ? text : "";
    *out = std::move(it);
    return true;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCSTR text) {
    KvMenuItem it;
    if (!liveMenu(menu) || !makeItem(flags, idNew, text, &it)) return FALSE;
    KvMenu__* owner = menu;
    size_t at;
    if (flags & MF_BYPOSITION) {
        at = std::min<size_t>(position, menu->items.size());  // (UINT)-1 appends
    } else {
        KvMenuItem* before = findItem(menu, position, flags, &owner);
        if (!before) {
            // Win32 appends to the menu itself when the command is not there.
            owner = menu;
            at = menu->items.size();
        } else {
            at = (size_t)(before - owner->items.data());
        }
    }
    owner->items.insert(owner->items.begin() + (std::ptrdiff_t)at, std::move(it));
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idNew, LPCSTR text) {
    return InsertMenu(menu, (UINT)-1, (flags & ~(UINT)MF_BYPOSITION) | MF_BYPOSITION, idNew, text);
}

static BOOL removeItem(HMENU menu, UINT position, UINT flags, bool destroyPopup) {
    KvMenu__* owner = nullptr;
    KvMenuItem* it = findItem(menu, position, flags, &owner);
    if (!it) return FALSE;
    HMENU popup = it->popup;
    owner->items.erase(owner->items.begin() + (it - owner->items.data()));
    if (destroyPopup && popup) DestroyMenu(popup);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, false); }

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCSTR text) {
    KvMenuItem* it = findItem(menu, position, flags, nullptr);
    KvMenuItem repl;
    if (!it || !makeItem(flags, idNew, text, &repl)) return FALSE;
    // A popup replaced by something else goes, as Win32 destroys it.
    if (it->popup && it->popup != repl.popup) DestroyMenu(it->popup);
    *it = std::move(repl);
    return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    KvWindow* w = kvLive(hwnd);
    if (!w || (w->style & WS_CHILD) || (menu && !liveMenu(menu))) return FALSE;
    w->menu = menu;
    if (g_menuBarHook) g_menuBarHook(hwnd);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w || (w->style & WS_CHILD)) return nullptr;
    return liveMenu(w->menu);
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!GetMenu(hwnd)) return FALSE;
    if (g_menuBarHook) g_menuBarHook(hwnd);
    return TRUE;
}

bool kvIsMenu(HMENU menu) { return liveMenu(menu) != nullptr; }

bool kvMenuPathTo(HMENU menu, UINT id, std::vector<HMENU>* path, int* index) {
    KvMenu__* m = liveMenu(menu);
    if (!m) return false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const KvMenuItem& it = m->items[i];
        if (it.popup) {
            path->push_back(it.popup);
            if (kvMenuPathTo(it.popup, id, path, index)) return true;
            path->pop_back();
        } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
            *index = (int)i;
            return true;
        }
    }
    return false;
}

// ---- what the user does with a menu ------------------------------------------------------

// Index of popup within its parent menu (searched from the window's menu
// bar, nested popups included); -1 when the bar does not hold it.
static int positionOf(HMENU bar, HMENU popup) {
    KvMenu__* m = liveMenu(bar);
    if (!m) return -1;
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (m->items[i].popup == popup) return (int)i;
        int inner = positionOf(m->items[i].popup, popup);
        if (inner >= 0) return inner;
    }
    return -1;
}

void kvMenuPopupOpening(HWND hwnd, HMENU popup) {
    if (!kvLive(hwnd) || !liveMenu(popup)) return;
    int pos = positionOf(GetMenu(hwnd), popup);
    SendMessage(hwnd, WM_INITMENUPOPUP, (WPARAM)popup, MAKELPARAM(pos < 0 ? 0 : pos, 0));
}

bool kvMenuChoose(HWND hwnd, UINT id) {
    KvMenuItem* it = findItem(GetMenu(hwnd), id, MF_BYCOMMAND, nullptr);
    if (!it) {
        std::fprintf(stderr, "menu: no item with command %u\n", id);
        return false;
    }
    if (it->flags & (MF_GRAYED | MF_DISABLED)) return false;
    return PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0) != FALSE;
}

bool kvMenuIdle(HWND hwnd, HMENU popup, int highlighted) {
    KvMenu__* m = liveMenu(popup);
    if (!kvLive(hwnd) || !m || highlighted < 0 || highlighted >= (int)m->items.size()) return false;
    const KvMenuItem& it = m->items[(size_t)highlighted];
    if (it.popup || (it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))) return false;
    if (!(GetAsyncKeyState(VK_F1) & 0x8000)) return false;
    UINT id = it.id;
    SendMessage(hwnd, WM_ENTERIDLE, MSGF_MENU, (LPARAM)hwnd);
    // The program answers F1 by posting Enter, which in the menu chooses the
    // highlighted item: the menu takes that key.
    KvState& s = kvState();
    bool enter = false;
    {
        std::lock_guard<std::mutex> lock(s.queueLock);
        for (auto i = s.queue.begin(); i != s.queue.end(); ++i)
            if (i->hwnd == hwnd && i->message == WM_KEYDOWN && i->wParam == VK_RETURN) {
                s.queue.erase(i);
                enter = true;
                break;
            }
    }
    if (!enter || !kvLive(hwnd)) return false;
    return PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0) != FALSE;
}
