// Window core: accelerator tables and TranslateAccelerator.
//
// - A virtual-key entry (FVIRTKEY) matches WM_KEYDOWN of its key with
//   exactly its Ctrl, Alt and Shift held (from the key table); a character
//   entry matches WM_CHAR of its character, the character the typed keys
//   made (Ctrl+P gives 16, the Tab key 9), with Alt held only if FALT asks.
// - On a match whose command is an item of the window's menu, the popups
//   holding it get WM_INITMENUPOPUP first, as if the user opened them, and a
//   grayed or disabled item sends nothing; otherwise WM_COMMAND with 1 in
//   the high word is sent (not posted) to the window. The key counts as
//   translated either way, and is not dispatched.
// - A disabled window translates nothing.
#include <unordered_set>
#include <vector>

#include "platform/win/common/internal.h"

struct KvAccel__ {
    std::vector<ACCEL> entries;
};

static std::unordered_set<const KvAccel__*>& liveTables() {
    static auto* set = new std::unordered_set<const KvAccel__*>;
    return *set;
}

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) {
    const ACCELRES* res = kv_find_accel_resource(name);
    if (!res || !res->entries || res->count <= 0) return nullptr;
    auto* t = new KvAccel__;
    t->entries.assign(res->entries, res->entries + res->count);
    liveTables().insert(t);
    return t;
}

BOOL DestroyAcceleratorTable(HACCEL accel) {
    if (!liveTables().count(accel)) return FALSE;
    liveTables().erase(accel);
    delete accel;
    return TRUE;
}

static bool down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

static bool matches(const ACCEL& a, const MSG& m) {
    bool alt = down(0x12);
    if (a.fVirt & FVIRTKEY) {
        if (m.message != WM_KEYDOWN || m.wParam != a.key) return false;
        return down(0x11) == ((a.fVirt & FCONTROL) != 0) && alt == ((a.fVirt & FALT) != 0) &&
               down(0x10) == ((a.fVirt & FSHIFT) != 0);
    }
    return m.message == WM_CHAR && m.wParam == a.key && alt == ((a.fVirt & FALT) != 0);
}

int TranslateAccelerator(HWND hwnd, HACCEL accel, MSG* msg) {
    if (!msg || !kvLive(hwnd) || !liveTables().count(accel)) return 0;
    if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return 0;
    if (kvInputBlocked(hwnd)) return 0;
    for (const ACCEL& a : accel->entries) {
        if (!matches(a, *msg)) continue;
        HMENU bar = GetMenu(hwnd);
        std::vector<HMENU> path;
        int index;
        if (bar && kvMenuPathTo(bar, a.cmd, &path, &index)) {
            for (HMENU p : path) {
                kvMenuPopupOpening(hwnd, p);
                if (!kvLive(hwnd)) return 1;
            }
            UINT state = GetMenuState(GetMenu(hwnd), a.cmd, MF_BYCOMMAND);
            if (state == (UINT)-1 || (state & (MF_GRAYED | MF_DISABLED))) return 1;
        }
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
