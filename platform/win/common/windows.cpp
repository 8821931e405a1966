// Window core: window classes, window records, geometry, text, enabling,
// focus, activation, capture and the default window procedure.
//
// Choices of the core:
// - A window's client area fills its window rectangle: the frame and caption
//   a desktop backend draws lie outside it. Top-level rectangles are in
//   screen coordinates, child rectangles in the parent's client coordinates.
// - CW_USEDEFAULT places a top-level window at (0,0) with three quarters of
//   the screen size.
// - Registering a class again with the same window procedure succeeds (the
//   attributes are replaced), so a program can start up twice in one process;
//   a different procedure under a registered name fails as usual.
// - Windows paint whether shown or not: UpdateWindow and the queue deliver
//   WM_PAINT to any window with an update region.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/win/common/clipboard.h"
#include "platform/win/common/internal.h"

// Every window here is a record in one process-wide state, and an HWND is the address of that
// record. Creation finds a class, stores the record and then drives it by messages sent straight
// to the class procedure; what a procedure does not handle can go on to DefWindowProc, which works
// on the same record. Focus, activation and capture are single fields of the shared state. A
// procedure may destroy any window while it runs, so code that goes on using a window after a call
// checks kvLive again. Destroyed records stay allocated until kvResetCore, which keeps old handles
// testable.
KvState& kvState() {
    static KvState* state = new KvState;  // outlives static destructors of callers
    return *state;
}

// Membership in known is tested before the pointer is followed, so a stray value is never
// dereferenced. DestroyWindow leaves the entry in known and the record in memory, and the alive
// flag then tells a destroyed window from a usable one.
KvWindow* kvLive(HWND hwnd) {
    if (!hwnd) return nullptr;
    KvState& s = kvState();
    if (!s.known.count(hwnd)) return nullptr;
    return hwnd->alive ? hwnd : nullptr;
}

// A window counts as its own descendant. The walk follows parent links, not owners, so a popup is
// not a descendant of the window that owns it. A null or destroyed hwnd gives false, which lets
// callers pass the focus or capture field unchecked.
bool kvIsDescendant(HWND ancestor, HWND hwnd) {
    for (KvWindow* w = kvLive(hwnd); w; w = kvLive(w->parent))
        if (w == ancestor) return true;
    return false;
}

HWND kvTopLevel(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    while (w && (w->style & WS_CHILD) && kvLive(w->parent)) w = w->parent;
    return w;
}

// Runs the procedure at once on the caller's stack, without the queue. There is no liveness check
// here, so the caller must hold a record that still exists; a missing procedure answers 0.
LRESULT kvCall(KvWindow* w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!w || !w->proc) return 0;
    if (msg == WM_PAINT) ++w->paintCount;
    return w->proc(w, msg, wParam, lParam);
}

static std::string lower(const char* s) {
    std::string r(s ? s : "");
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can be. The result is the class key, so "Edit" and "EDIT" name the same class.
    for (char& c : r) c = (char)std::tolower((unsigned char)c);
    return r;
}

// Accepts a class name or an atom carried in the pointer value, as RegisterClass returns it. The
// map is keyed by name, so an atom needs a scan. The pointer returned refers into the map and must
// not be used after the class is erased.
static KvClass* findClass(LPCSTR name) {
    kvEnsureBuiltinClasses();
    KvState& s = kvState();
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM atom = (ATOM)(uintptr_t)name;
        for (auto& [k, c] : s.classes)
            if (c.atom == atom) return &c;
        return nullptr;
    }
    auto it = s.classes.find(lower(name));
    return it == s.classes.end() ? nullptr : &it->second;
}

static ATOM addClass(const WNDCLASS* wc, bool builtin) {
    KvState& s = kvState();
    std::string key = lower(wc->lpszClassName);
    auto it = s.classes.find(key);
    if (it != s.classes.end()) {
        if (it->second.builtin || it->second.wc.lpfnWndProc != wc->lpfnWndProc) return 0;
        it->second.wc = *wc;
        // Copying the structure brought in the caller's name pointer, whose buffer may not last.
        // It is turned back to the stored name, and the atom stays the one given at first
        // registration.
        it->second.wc.lpszClassName = it->second.name.c_str();
        return it->second.atom;
    }
    KvClass c{wc->lpszClassName, *wc, s.nextAtom++, builtin};
    auto& stored = s.classes.emplace(key, std::move(c)).first->second;
    // The name pointer is taken only from the object inside the map: moving a short string can
    // change the address of its characters, so a pointer taken from the local copy could dangle.
    stored.wc.lpszClassName = stored.name.c_str();
    return stored.atom;
}

void kvEnsureBuiltinClasses() {
    static bool done = false;
    if (done) return;
    // The flag stays set for the whole process. That fits kvResetCore, which does not clear the
    // class table, so the built-in classes are still there after a reset.
    done = true;
    struct Builtin {
        const char* name;
        WNDPROC proc;
    };
    const Builtin list[] = {{"STATIC", kvStaticProc},
                            {"EDIT", kvEditProc},
                            {"BUTTON", kvButtonProc},
                            {"#32770", kvDialogWndProc}};
    for (const Builtin& b : list) {
        WNDCLASS wc{};
        wc.lpfnWndProc = b.proc;
        wc.lpszClassName = b.name;
        wc.hCursor = kvArrowCursor();
        addClass(&wc, true);
    }
}

ATOM RegisterClass(const WNDCLASS* wc) {
    // The built-in names are entered first so that a program cannot claim one: registering "edit"
    // finds the built-in entry and returns 0, whatever the procedure.
    kvEnsureBuiltinClasses();
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        !*wc->lpszClassName)
        return 0;
    return addClass(wc, false);
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* wc) {
    KvClass* c = findClass(className);
    if (!c) return FALSE;
    if (wc) *wc = c->wc;
    return TRUE;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE hInstance) {
    KvClass* c = findClass(className);
    if (!c || c->builtin) return FALSE;
    KvState& s = kvState();
    // Only live windows hold a class; records of destroyed ones are still in the list and are
    // passed over. Windows carry the name as text, not a pointer to the class.
    for (auto& w : s.windows)
        if (w->alive && lower(w->cls.c_str()) == lower(c->name.c_str())) return FALSE;
    // The key is built as a separate string before the erase, which destroys the class that c
    // points to. Nothing may read c afterwards.
    s.classes.erase(lower(c->name.c_str()));
    return TRUE;
}

// Returns null if the class is unknown, a given parent is dead, a child has no parent, WM_CREATE
// answers -1, or a handler destroys the window during the first messages. Order matters: the
// record is stored and announced to the backend before WM_CREATE, so the handler can already use
// the handle.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    KvClass* c = findClass(className);
    if (!c) return nullptr;
    if ((style & WS_CHILD) && !kvLive(parent)) return nullptr;
    if (parent && !kvLive(parent)) return nullptr;
    KvState& s = kvState();
    auto rec = std::make_unique<KvWindow>();
    KvWindow* w = rec.get();
    s.known.insert(w);
    s.windows.push_back(std::move(rec));
    // The class attributes are copied into the window, so registering the class again later
    // changes new windows but not this one.
    w->cls = c->name;
    w->proc = c->wc.lpfnWndProc;
    w->classCursor = c->wc.hCursor;
    w->classBackground = c->wc.hbrBackground;
    w->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : "";
    w->style = style;
    w->visible = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    if (style & WS_CHILD) {
        w->parent = parent;
        // For a child the menu argument is its control id, not a menu handle.
        w->id = (int)(intptr_t)menu;
        parent->children.push_back(w);
    } else {
        // The owner is raised to a top-level window: a dialog created with a button as its parent
        // is owned by the window containing that button.
        w->owner = kvTopLevel(parent);
        // Without a menu of its own a top-level window gets its class's.
        if (!menu && c->wc.lpszMenuName) menu = LoadMenu(instance, c->wc.lpszMenuName);
        w->menu = menu;
    }
    bool child = (style & WS_CHILD) != 0;
    KvScreen screen = kvBackendScreen();
    // A default x discards the given y as well, and a default width below likewise discards the
    // given height. On a 1024 by 768 screen a default-sized top-level window is 768 by 576, while
    // a child gets 0 by 0.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = child ? 0 : screen.width * 3 / 4;
        height = child ? 0 : screen.height * 3 / 4;
    }
    if (y == CW_USEDEFAULT) y = 0;
    if (height == CW_USEDEFAULT) height = child ? 0 : screen.height * 3 / 4;
    w->rect = RECT{x, y, x + width, y + height};
    kvBackendCreated(w);

    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = (LONG)style;
    cs.lpszName = windowName;
    cs.lpszClass = className;
    // A refused creation goes through the normal destruction, so the procedure also receives
    // WM_DESTROY and can release what it had set up.
    if (kvCall(w, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!kvLive(w)) return nullptr;
    kvCall(w, WM_SIZE, 0, MAKELPARAM(width, height));
    if (kvLive(w)) kvCall(w, WM_MOVE, 0, MAKELPARAM(x, y));
    if (!kvLive(w)) return nullptr;
    // The flag is read again rather than the style, since the handlers above may have shown or
    // hidden the window.
    if (w->visible) {
        kvExpose(w);
        kvBackendShown(w, true);
    }
    if (!child && w->visible) kvActivate(w);
    return w;
}

BOOL DestroyWindow(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    KvState& s = kvState();
    // Owned windows go first, as the system destroys them with their owner.
    std::vector<HWND> owned;
    // The owned windows are collected before any is destroyed, because their handlers may create
    // windows and so invalidate an iteration over the list.
    for (auto& o : s.windows)
        if (o->alive && o->owner == w && !(o->style & WS_CHILD)) owned.push_back(o.get());
    for (HWND o : owned) DestroyWindow(o);
    // A handler of an owned window may already have destroyed this one, in which case the work is
    // done.
    if (!kvLive(w)) return TRUE;

    if (w->visible) kvBackendShown(w, false);
    w->visible = false;
    if (s.active == w) {
        // Cleared before the owner is activated, so kvActivate sees no previous window and sends
        // this one no deactivation message.
        s.active = nullptr;
        HWND next = kvLive(w->owner);
        if (next) kvActivate(next);
    }
    // Focus and capture are moved away while the window is still alive, so the window losing focus
    // still gets WM_KILLFOCUS. Focus inside a child goes to its parent; inside a top-level window
    // it is dropped.
    if (kvIsDescendant(w, s.focus)) SetFocus((w->style & WS_CHILD) ? w->parent : nullptr);
    if (kvIsDescendant(w, s.capture)) ReleaseCapture();
    w->timers.clear();
    {
        // The lock covers only the purge of queued messages. No procedure is called while it is
        // held, so a handler that posts a message cannot deadlock on it.
        std::lock_guard<std::mutex> lock(s.queueLock);
        s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                     [w](const MSG& m) { return m.hwnd == w; }),
                      s.queue.end());
    }

    // The parent hears WM_DESTROY before its children do, while they are all still alive, so a
    // handler can still read its controls.
    kvCall(w, WM_DESTROY, 0, 0);
    // A top-level window's menu bar goes with it.
    if (!(w->style & WS_CHILD) && kvIsMenu(w->menu)) DestroyMenu(w->menu);
    w->menu = nullptr;
    // A copy is needed because each child removes itself from the parent's list as it is
    // destroyed.
    std::vector<HWND> kids = w->children;
    for (HWND k : kids) DestroyWindow(k);
    kvBackendDestroyed(w);
    w->native = nullptr;
    w->alive = false;
    w->invalid = false;
    // Timers are cleared a second time since the WM_DESTROY handler may have started new ones. The
    // focus, active and capture checks below cover the same case and send no messages.
    w->timers.clear();
    if (KvWindow* p = kvLive(w->parent)) {
        auto& ch = p->children;
        ch.erase(std::remove(ch.begin(), ch.end(), w), ch.end());
    }
    if (s.focus == w) s.focus = nullptr;
    if (s.active == w) s.active = nullptr;
    if (s.capture == w) {
        s.capture = nullptr;
        kvBackendCapture(nullptr);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return kvLive(hwnd) != nullptr; }

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    // The result is the earlier visibility, not success. Only a change from hidden to shown marks
    // the window for painting.
    BOOL was = w->visible;
    if (cmdShow == SW_HIDE) {
        w->visible = false;
        if (was) kvBackendShown(w, false);
        return was;
    }
    w->visible = true;
    if (cmdShow == SW_SHOWMAXIMIZED && !(w->style & WS_CHILD)) {
        KvScreen screen = kvBackendScreen();
        w->rect = RECT{0, 0, screen.width, screen.height};
        kvBackendPlaced(w);
        kvCall(w, WM_SIZE, 2 /* SIZE_MAXIMIZED */, MAKELPARAM(screen.width, screen.height));
        if (!kvLive(w)) return was;
    }
    if (!was) {
        kvExpose(w);
        kvBackendShown(w, true);
    }
    if (!(w->style & WS_CHILD)) kvActivate(w);
    return was;
}

// Marks the whole client area and goes down through visible children. A hidden child cuts off its
// whole subtree; the window passed in is not tested itself.
void kvExpose(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return;
    RECT rc;
    GetClientRect(w, &rc);
    kvAddToUpdate(w, rc, true);
    for (HWND c : w->children)
        if (KvWindow* k = kvLive(c); k && k->visible) kvExpose(k);
}

BOOL IsWindowVisible(HWND hwnd) {
    for (KvWindow* w = kvLive(hwnd); w; w = (w->style & WS_CHILD) ? kvLive(w->parent) : nullptr)
        if (!w->visible) return FALSE;
    // Reached when no hidden window was met, but also when the loop never ran, so a dead handle
    // must be told apart here. Owners are not consulted: a hidden owner does not make its popup
    // invisible.
    return kvLive(hwnd) != nullptr;
}

// ---- geometry ---------------------------------------------------------------

static POINT screenOrigin(KvWindow* w) {
    POINT p{0, 0};
    // Adds up the offsets until a top-level window, whose rectangle is already in screen
    // coordinates. A child at (10,20) in a window at (100,50) has its origin at (110,70).
    for (; w; w = (w->style & WS_CHILD) ? kvLive(w->parent) : nullptr) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    KvWindow* w = kvLive(hwnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    KvWindow* w = kvLive(hwnd);
    if (!w || !rect) return FALSE;
    POINT o = screenOrigin(w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

static void placeWindow(KvWindow* w, int x, int y, int cx, int cy, bool move, bool size) {
    RECT old = w->rect;
    int nx = move ? x : old.left, ny = move ? y : old.top;
    int ncx = size ? cx : old.right - old.left, ncy = size ? cy : old.bottom - old.top;
    if (ncx < 0) ncx = 0;
    if (ncy < 0) ncy = 0;
    w->rect = RECT{nx, ny, nx + ncx, ny + ncy};
    kvBackendPlaced(w);
    // Messages follow real changes only, size before move. Moving a 100 by 50 window from (0,0) to
    // (5,5) sends WM_MOVE alone. The WM_SIZE handler may destroy the window, hence the check
    // before WM_MOVE.
    if (ncx != old.right - old.left || ncy != old.bottom - old.top) {
        kvAddToUpdate(w, RECT{0, 0, ncx, ncy}, true);
        kvCall(w, WM_SIZE, 0, MAKELPARAM(ncx, ncy));
    }
    if (kvLive(w) && (nx != old.left || ny != old.top)) kvCall(w, WM_MOVE, 0, MAKELPARAM(nx, ny));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    placeWindow(w, x, y, width, height, true, true);
    if (repaint && kvLive(w)) {
        // Replaces any smaller pending update area with the full client area, even when the size
        // did not change.
        w->invalid = true;
        w->erase = true;
        GetClientRect(w, &w->invalidRect);
    }
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    placeWindow(w, x, y, cx, cy, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE));
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    KvWindow* w = kvLive(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = screenOrigin(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    KvWindow* w = kvLive(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = screenOrigin(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return kvLive(w->parent);
    // Only a popup reports its owner here. An owned window with neither style gives null, though
    // GetWindow with GW_OWNER still finds its owner.
    if (w->style & WS_POPUP) return kvLive(w->owner);
    return nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return nullptr;
    switch (cmd) {
    case GW_OWNER:
        return (w->style & WS_CHILD) ? nullptr : kvLive(w->owner);
    case 5: /* GW_CHILD */
        for (HWND c : w->children)
            if (kvLive(c)) return c;
        return nullptr;
    case 2: /* GW_HWNDNEXT */
    case 3: /* GW_HWNDPREV */ {
        KvWindow* p = kvLive(w->parent);
        if (!p || !(w->style & WS_CHILD)) return nullptr;
        auto& ch = p->children;
        auto it = std::find(ch.begin(), ch.end(), w);
        if (it == ch.end()) return nullptr;
        // Siblings are in creation order, so next means created later. There is no wrap-around:
        // the last child has no next and the first no previous.
        if (cmd == 2) return (it + 1 == ch.end()) ? nullptr : *(it + 1);
        return it == ch.begin() ? nullptr : *(it - 1);
    }
    default:
        return nullptr;
    }
}

// ---- text, enabling, focus, activation ---------------------------------------

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    if (!kvLive(hwnd)) return FALSE;
    // Text goes through messages rather than the record, so a control's own procedure can keep its
    // text its own way.
    return (BOOL)SendMessage(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : ""));
}

int GetWindowText(HWND hwnd, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    // Terminated before anything can fail, so the caller gets a valid empty string for a dead
    // window or a procedure that writes nothing.
    buffer[0] = 0;
    if (!kvLive(hwnd)) return 0;
    return (int)SendMessage(hwnd, WM_GETTEXT, (WPARAM)maxCount, (LPARAM)buffer);
}

int GetWindowTextLength(HWND hwnd) {
    if (!kvLive(hwnd)) return 0;
    return (int)SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = !w->enabled;
    bool on = enable != FALSE;
    if (w->enabled == on) return wasDisabled;
    // Set before focus and capture are released, so handlers run by those calls already see the
    // new state. WM_ENABLE comes last and only on a real change.
    w->enabled = on;
    kvBackendEnabled(w);
    KvState& s = kvState();
    if (!on && s.focus == w) SetFocus(nullptr);
    if (!on && s.capture == w) ReleaseCapture();
    if (kvLive(w)) kvCall(w, WM_ENABLE, on ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    return w && w->enabled;
}

// Returns the window that had the focus on entry, even if activation moves it in between. A dead
// handle changes nothing and gives null; a null handle drops the focus without touching
// activation.
HWND SetFocus(HWND hwnd) {
    KvState& s = kvState();
    HWND before = kvLive(s.focus);
    if (hwnd && !kvLive(hwnd)) return nullptr;
    if (hwnd == before) return before;
    if (hwnd) {
        HWND top = kvTopLevel(hwnd);
        if (top != kvLive(s.active)) {
            kvActivate(top);
            if (!kvLive(hwnd)) return nullptr;
        }
    }
    // Read again because activation sends WM_ACTIVATE, and the default handling focuses the
    // top-level window itself. Focusing a button in an inactive window can thus give the focus to
    // the window first and then to the button.
    HWND prev = kvLive(s.focus);
    if (hwnd == prev) return before;
    s.focus = hwnd;
    if (prev) kvCall(prev, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    // The WM_KILLFOCUS handler may have destroyed the new window or moved the focus elsewhere;
    // WM_SETFOCUS is then left out.
    if (hwnd && kvLive(hwnd) && s.focus == hwnd) kvCall(hwnd, WM_SETFOCUS, (WPARAM)prev, 0);
    return before;
}

HWND GetFocus() { return kvLive(kvState().focus); }

HWND kvActivate(HWND hwnd) {
    KvState& s = kvState();
    HWND top = kvTopLevel(hwnd);
    HWND prev = kvLive(s.active);
    if (top == prev) return prev;
    // Stored before any message goes out, so a nested call for the same window, such as one
    // through SetFocus, ends at the comparison above instead of recursing.
    s.active = top;
    if (top) kvBackendActivated(top);
    if (prev) kvCall(prev, WM_ACTIVATE, 0 /* WA_INACTIVE */, (LPARAM)top);
    if (top && kvLive(top) && s.active == top) kvCall(top, WM_ACTIVATE, 1 /* WA_ACTIVE */, (LPARAM)prev);
    return prev;
}

HWND GetActiveWindow() { return kvLive(kvState().active); }

HWND SetActiveWindow(HWND hwnd) {
    // The test is needed because kvActivate treats a dead handle like null and would deactivate
    // the current window.
    if (hwnd && !kvLive(hwnd)) return nullptr;
    return kvActivate(hwnd);
}


LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        w->text = lParam ? (const char*)lParam : "";
        if (!(w->style & WS_CHILD)) kvBackendCaption(w);
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam) return 0;
        char* buf = (char*)lParam;
        // wParam counts the terminator: with "Hello" and a size of 4, "Hel" is copied and 3
        // returned.
        size_t n = std::min(w->text.size(), (size_t)wParam - 1);
        std::memcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return (LRESULT)n;
    }
    case WM_GETTEXTLENGTH:
        return (LRESULT)w->text.size();
    case WM_PAINT: {
        // An empty paint cycle: by the Win32 rules it validates the update region, which would
        // otherwise keep producing WM_PAINT.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // The class brush, or for dialogs and their controls the face colour.
        HDC hdc = (HDC)wParam;
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH b = CreateSolidBrush(kvBackgroundColor(hwnd));
        FillRect(hdc, &rc, b);
        DeleteObject(b);
        return 1;
    }
    case WM_NCHITTEST: {
        RECT r;
        GetWindowRect(hwnd, &r);
        // The coordinates are extracted as signed values, since screen positions can be negative.
        // Right and bottom edges are outside: in a rectangle from 0 to 100, 99 hits and 100
        // misses.
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        return (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ? 1 /* HTCLIENT */ : 0;
    }
    case WM_SETCURSOR:
        // The parent is asked first, and a nonzero answer stops the child from setting its own
        // class cursor.
        if ((w->style & WS_CHILD) && kvLive(w->parent) &&
            SendMessage(w->parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        if (LOWORD(lParam) == 1 /* HTCLIENT */ && w->classCursor) {
            SetCursor(w->classCursor);
            return TRUE;
        }
        return FALSE;
    case WM_ACTIVATE:
        // Focus already inside the window is left alone, so activation does not take it from a
        // control.
        if (LOWORD(wParam) != 0 && !kvIsDescendant(hwnd, kvState().focus)) SetFocus(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off, so 0xF063 also matches. Sending
        // WM_CLOSE lets the window's own procedure refuse or ask first.
        if ((wParam & 0xFFF0) == 0xF060 /* SC_CLOSE */) SendMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return 0;
    }
}


// ---- capture ---------------------------------------------------------------------

HWND SetCapture(HWND hwnd) {
    KvState& s = kvState();
    HWND prev = kvLive(s.capture);
    // A null or dead handle ends the capture. The backend is told only when the holder really
    // changes.
    s.capture = kvLive(hwnd);
    if (s.capture != prev) kvBackendCapture(s.capture);
    return prev;
}

BOOL ReleaseCapture() {
    KvState& s = kvState();
    HWND prev = kvLive(s.capture);
    s.capture = nullptr;
    if (prev) kvBackendCapture(nullptr);
    return TRUE;
}

HWND GetCapture() { return kvLive(kvState().capture); }

// ---- reset ------------------------------------------------------------------------

void kvResetCore() {
    KvState& s = kvState();
    std::vector<HWND> tops;
    for (auto& w : s.windows)
        if (w->alive && !(w->style & WS_CHILD)) tops.push_back(w.get());
    // Destroyed through the normal path while the records still exist, so handlers run and
    // children go too. A window already destroyed with its owner is simply skipped.
    for (HWND t : tops) DestroyWindow(t);
    kvResetClipboard();
    kvResetGdi();
    // This frees the records, so every earlier HWND becomes invalid. The known set must be emptied
    // with it, or kvLive would follow pointers to freed memory.
    s.windows.clear();
    s.known.clear();
    {
        std::lock_guard<std::mutex> lock(s.queueLock);
        s.queue.clear();
    }
    s.quitPending = false;
    s.quitCode = 0;
    s.focus = s.active = s.capture = nullptr;
    s.threadTimers.clear();
    for (bool& k : s.keys) k = false;
    for (bool& k : s.toggles) k = false;
    s.dialogLeftOpen = false;
    s.modalStack.clear();
    s.cursor = kvArrowCursor();
}
