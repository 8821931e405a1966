// Window core: message boxes and beeps (shown by the backend), strings,
// cursors, the key table, screen metrics and the module handle.
//
// - Key state is the core's key table, fed by the backend's input (or a
//   test); GetKeyState reads the same table (one thread, no input lag), with
//   the toggle bit flipped on every press.
// - Cursors are records with a name; the system cursors live for the whole
//   process (window classes keep them), a cursor of the program's resources
//   gets one handle per name.
#include <algorithm>
#include <cstring>

#include "platform/win/common/internal.h"

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return kvBackendMessageBox(owner, text ? text : "", caption ? caption : "Error", type);
}

BOOL MessageBeep(UINT type) {
    kvBackendBeep(type);
    return TRUE;
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) return 0;
    const char* text = kv_find_string_resource(id);
    if (!text) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = std::min(std::strlen(text), (size_t)bufferMax - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return (int)n;
}

// ---- cursors ----------------------------------------------------------------------

static KvCursorRec gSystemCursors[] = {
    {"arrow", "#32512"}, {"wait", "#32514"}, {"cross", "#32515"}, {"move", "#32646"}};

HCURSOR kvArrowCursor() { return reinterpret_cast<HCURSOR>(&gSystemCursors[0]); }

const char* kvCursorName(HCURSOR c) {
    for (KvCursorRec& r : gSystemCursors)
        if (reinterpret_cast<HCURSOR>(&r) == c) return r.name.c_str();
    return "other";
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    if (!name) return nullptr;
    std::string key;
    if (IS_INTRESOURCE(name)) {
        // Appended rather than "#" + text: GCC 12 reports a false overlap
        // (-Wrestrict) in the inlined insert of that operator at -O3.
        key = "#";
        key += std::to_string((unsigned)(uintptr_t)name);
        for (KvCursorRec& c : gSystemCursors)
            if (c.key == key) return reinterpret_cast<HCURSOR>(&c);
    } else {
        key = name;
    }
    KvState& s = kvState();
    for (KvCursorRec& c : s.cursors)
        if (c.key == key) return reinterpret_cast<HCURSOR>(&c);
    s.cursors.push_back(KvCursorRec{"other", key});
    return reinterpret_cast<HCURSOR>(&s.cursors.back());
}

const char* kvCursorResource(HCURSOR c) {
    return c ? reinterpret_cast<KvCursorRec*>(c)->key.c_str() : "";
}

HCURSOR SetCursor(HCURSOR cursor) {
    KvState& s = kvState();
    if (!s.cursor) s.cursor = kvArrowCursor();
    HCURSOR prev = s.cursor;
    s.cursor = cursor;
    if (cursor != prev) kvBackendCursor(cursor);
    return prev;
}

HCURSOR GetCursor() {
    KvState& s = kvState();
    if (!s.cursor) s.cursor = kvArrowCursor();
    return s.cursor;
}

// ---- keys, screen, module ---------------------------------------------------------

short GetAsyncKeyState(int vkey) {
    if (vkey < 0 || vkey > 255) return 0;
    return kvState().keys[vkey] ? (short)0x8000 : 0;
}

short GetKeyState(int vkey) {
    if (vkey < 0 || vkey > 255) return 0;
    KvState& s = kvState();
    return (short)((s.keys[vkey] ? 0x8000 : 0) | (s.toggles[vkey] ? 1 : 0));
}

int GetSystemMetrics(int index) {
    KvScreen screen = kvBackendScreen();
    if (index == SM_CXSCREEN) return screen.width;
    if (index == SM_CYSCREEN) return screen.height;
    return 0;
}

static char gModule;

HINSTANCE GetModuleHandle(LPCSTR name) { return reinterpret_cast<HINSTANCE>(&gModule); }
