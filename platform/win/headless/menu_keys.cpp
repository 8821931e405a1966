// Menu scripting on the headless backend: opening popups along a path and
// pressing keys in the open menu, with the messages a menu loop sends.
#include <deque>

#include "platform/win/headless/state.h"

namespace headless {

namespace {

// Walks a window's menu by item text and then plays a list of keys into it, sending the window the
// messages it would get from a real menu loop. MenuKeys opens the popup of each path element but
// the last, which is only selected. The keys then act on the current menu and position until an
// item is chosen, Escape closes the menu or the keys run out.
int findItem(HMENU menu, const std::string& text) {
    char buf[256];
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        GetMenuString(menu, (UINT)i, buf, sizeof buf, MF_BYPOSITION);
        if (text == buf) return i;
    }
    return -1;
}

void open(HWND hwnd, HMENU popup, int pos) {
    SendMessage(hwnd, WM_INITMENUPOPUP, (WPARAM)popup, MAKELPARAM(pos, FALSE));
}

}  // namespace

UINT MenuKeys(HWND hwnd, const std::vector<std::string>& path, const std::vector<int>& keys) {
    HMENU cur = GetMenu(hwnd);
    if (!cur || path.empty()) return 0;
    int pos = findItem(cur, path[0]);
    for (size_t i = 1; i < path.size() && pos >= 0; ++i) {
        HMENU sub = GetSubMenu(cur, pos);
        if (!sub) return 0;
        open(hwnd, sub, pos);
        // The item is looked up only after the popup was announced, since the window may change
        // its items in answer.
        cur = sub;
        pos = findItem(cur, path[i]);
    }
    if (pos < 0) return 0;

    std::deque<int> pending(keys.begin(), keys.end());
    UINT chosen = 0;
    bool isOpen = true;
    while (isOpen && !pending.empty()) {
        const int key = pending.front();
        pending.pop_front();
        if (key == VK_F1) {
            const bool was = (GetKeyState(VK_F1) & 0x8000) != 0;
            SetKeyDown(VK_F1, true);
            SendMessage(hwnd, WM_ENTERIDLE, MSGF_MENU, (LPARAM)hwnd);
            SetKeyDown(VK_F1, was);
            MSG m;
            std::deque<int> typed;
            while (PeekMessage(&m, hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) typed.push_back((int)m.wParam);
            // Keys the window posted in answer to F1 go ahead of the remaining ones: Return posted
            // while Escape is pending gives Return, Escape.
            pending.insert(pending.begin(), typed.begin(), typed.end());
        } else if (key == VK_RETURN) {
            if (HMENU sub = GetSubMenu(cur, pos)) {
                open(hwnd, sub, pos);
                cur = sub;
                pos = 0;
            } else {
                const UINT id = GetMenuItemID(cur, pos);
                // Separators, popups and grayed items cannot be chosen; the menu stays open for
                // the next key.
                if (id != 0 && id != (UINT)-1 && !(GetMenuState(cur, (UINT)pos, MF_BYPOSITION) & MF_GRAYED)) {
                    chosen = id;
                    isOpen = false;
                }
            }
        } else if (key == VK_ESCAPE) {
            isOpen = false;
        }
    }
    SendMessage(hwnd, WM_EXITMENULOOP, FALSE, 0);
    if (chosen) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen;
}

}  // namespace headless
