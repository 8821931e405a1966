// Headless backend: the common open and save dialogs, answered by the
// scripted user of headless_filedlg.h.
//
// The dialog is a top-level window of its own class that answers the CDM_
// messages; the hook's dialog is its child, built from the caller's template
// (or an empty one) with the hook as dialog procedure. The owner is disabled
// while the dialog runs, as for any modal dialog. The checks of OK follow the
// hook's CDN_FILEOK, so that they (and the overwrite question) see the name
// the hook made final.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/win/common/filedlg.h"
#include "platform/win/headless_filedlg.h"

namespace {

// Runs each file dialog to its end inside one call: runDialog creates a frame window with an entry
// in g_dialogs, builds the hook's child dialog, hands the frame to the next queued script and
// tears everything down when that returns. The script works through the headless functions at the
// end, which find the entry by window handle and change its name, folder or filter index.
// FrameProc shows the hook the same entry through messages. Only FileDlgOk sets ok; an entry that
// is merely ended counts as cancelled. A script must be queued before its dialog opens.
struct FileDlg {
    OPENFILENAME* ofn = nullptr;
    bool save = false;
    HWND hook = nullptr;
    std::string folder;
    std::string name;
    DWORD index = 1;
    bool ended = false;
    bool ok = false;
};

std::map<HWND, FileDlg> g_dialogs;
std::deque<headless::FileDialogScript> g_scripts;
std::vector<headless::FileDialogRecord> g_records;

const char kFrameClass[] = "KvFileDialog";

// An entry counts only while its window lives, so a dialog destroyed by the hook or the script
// reads as gone even before runDialog erases it. FileDlgOk and runDialog look the entry up again
// after outside code has run, since an earlier pointer may no longer be valid.
FileDlg* find(HWND dlg) {
    auto it = g_dialogs.find(dlg);
    return it == g_dialogs.end() || !IsWindow(dlg) ? nullptr : &it->second;
}

// An absolute name stands as it is, and an empty one stays empty instead of turning into the
// folder. Folder "/tmp" with "a.txt" gives "/tmp/a.txt"; folder "/" gives "/a.txt", without a
// doubled slash.
std::string fullPath(const FileDlg& d) {
    if (d.name.empty() || d.name[0] == '/') return d.name;
    std::string f = d.folder;
    if (f.empty() || f.back() != '/') f += '/';
    return f + d.name;
}

std::string baseName(const std::string& p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// "/tmp/a.txt" gives "/tmp", "/a.txt" gives "/" and a bare "a.txt" gives ".", so the result can be
// handed to isDir in each case.
std::string folderOf(const std::string& p) {
    size_t s = p.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : p.substr(0, s);
}

bool isDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    FileDlg* d = find(hwnd);
    if (d) {
        switch (msg) {
        case CDM_GETSPEC:
            return kvFileDlgText(d->name, wParam, lParam);
        case CDM_GETFILEPATH:
            return kvFileDlgText(fullPath(*d), wParam, lParam);
        case CDM_GETFOLDERPATH:
            return kvFileDlgText(d->folder, wParam, lParam);
        case CDM_SETCONTROLTEXT:
            // Only the name field is kept; text for another control is accepted and dropped. A
            // null text empties the field.
            if (wParam == edt1) d->name = lParam ? (const char*)lParam : "";
            return TRUE;
        // Returning here keeps the message from DefWindowProc, which would destroy the window;
        // runDialog does that itself once the script is done.
        case WM_CLOSE:
            d->ended = true;
            return 0;
        default:
            break;
        }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void ensureClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = kFrameClass;
    RegisterClass(&wc);  // again after a reset of the backend: same procedure, accepted
}

// Messages posted while the dialog is up reach their windows, as the
// dialog's own loop would deliver them; the quit message is kept for the
// outer loop.
void pump() {
    MSG m;
    // The limit stops a handler that posts a new message for each one it receives from holding the
    // dialog here forever.
    for (int guard = 0; guard < 100000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++guard) {
        // PeekMessage has already removed the quit message, so it is posted again. Going on with
        // the loop would only fetch it once more.
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam);
            return;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

UINT_PTR notify(FileDlg& d, HWND dlg, UINT code) {
    UINT_PTR r = kvFileDlgNotify(d.hook, dlg, d.ofn, code);
    pump();
    return r;
}

// The filter is a run of null-terminated strings closed by an empty one, label and pattern in
// turn. Text, *.txt, All, *.* yields four strings, which make two types.
std::vector<std::string> splitFilter(const char* f) {
    std::vector<std::string> v;
    if (!f) return v;
    while (*f) {
        v.emplace_back(f);
        f += std::strlen(f) + 1;
    }
    return v;
}

std::string currentFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

BOOL runDialog(OPENFILENAME* ofn, bool save) {
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    ensureClass();
    const char* title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
    HWND dlg = CreateWindow(kFrameClass, title, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 560, 400,
                            ofn->hwndOwner, nullptr, GetModuleHandle(nullptr), nullptr);
    if (!dlg) return FALSE;
    // Messages sent during CreateWindow found no entry and went to DefWindowProc. The entry is
    // filled before the hook's dialog is created, so the hook can already query the frame from its
    // first message.
    FileDlg& d = g_dialogs[dlg];
    d = FileDlg{};
    d.ofn = ofn;
    d.save = save;
    d.index = ofn->nFilterIndex ? ofn->nFilterIndex : 1;
    d.folder = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : currentFolder();
    // A path in the file buffer opens in its folder, with its name in the field.
    std::string initial = ofn->lpstrFile;
    if (initial.find('/') != std::string::npos) {
        d.folder = folderOf(initial);
        initial = baseName(initial);
    }
    d.name = initial;
    // Recorded before the hook runs, so the record shows the dialog as the caller opened it, not
    // what the hook or the script made of it.
    g_records.push_back(headless::FileDialogRecord{save, ofn->lpstrTitle ? ofn->lpstrTitle : "", d.folder,
                                                   d.name, splitFilter(ofn->lpstrFilter), d.index, ofn->Flags,
                                                   ofn->lpstrDefExt ? ofn->lpstrDefExt : ""});

    HWND owner = ofn->hwndOwner;
    bool disabled = false;
    // An owner that was disabled beforehand must stay so afterwards; the flag limits the undoing
    // to what was changed here.
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled = true;
    }
    ShowWindow(dlg, SW_SHOW);

    if (ofn->Flags & OFN_ENABLEHOOK) {
        static const DLGRES kEmpty{0, "", WS_CHILD | DS_SETFONT, 0, 0, 0, 0, "Helv", 8, nullptr, 0};
        const DLGRES* t = &kEmpty;
        if ((ofn->Flags & OFN_ENABLETEMPLATE) && ofn->lpTemplateName) {
            const DLGRES* custom = kv_find_dialog_resource((int)(uintptr_t)ofn->lpTemplateName);
            if (custom) t = custom;
        }
        // The hook receives the OPENFILENAME as the lParam of WM_INITDIALOG. d.hook is still null
        // while that message is handled.
        d.hook = CreateDialogIndirectParam(GetModuleHandle(nullptr), t, dlg, (DLGPROC)ofn->lpfnHook,
                                           (LPARAM)ofn);
        pump();
    }

    headless::FileDialogScript script;
    if (!g_scripts.empty()) {
        // Taken off the queue before it runs, so that a file dialog opened from within the script
        // gets the next one.
        script = std::move(g_scripts.front());
        g_scripts.pop_front();
    }
    if (script && find(dlg)) script(dlg);
    // The return of the script closes the dialog even if it neither confirmed nor cancelled; the
    // result is then FALSE.
    FileDlg* live = find(dlg);
    bool ok = live && live->ok;
    // Enabled before the frame is destroyed, because a disabled owner could not take the
    // activation back.
    if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    DestroyWindow(dlg);
    g_dialogs.erase(dlg);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    return ok ? TRUE : FALSE;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return runDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return runDialog(ofn, true); }

namespace headless {

void OnFileDialog(FileDialogScript script) { g_scripts.push_back(std::move(script)); }

const std::vector<FileDialogRecord>& FileDialogs() { return g_records; }
void ClearFileDialogs() { g_records.clear(); }

HWND FileDlgHook(HWND dlg) {
    FileDlg* d = find(dlg);
    return d ? d->hook : nullptr;
}

std::string FileDlgName(HWND dlg) {
    FileDlg* d = find(dlg);
    return d ? d->name : std::string();
}

void FileDlgTypeName(HWND dlg, const std::string& text) {
    if (FileDlg* d = find(dlg); d && !d->ended) d->name = text;
}

void FileDlgSelectType(HWND dlg, int index) {
    FileDlg* d = find(dlg);
    // The index counts from 1, and two filter strings make one type: four strings allow 1 and 2.
    if (!d || d->ended || index < 1 || index > (int)splitFilter(d->ofn->lpstrFilter).size() / 2) return;
    d->index = (DWORD)index;
    d->ofn->nFilterIndex = (DWORD)index;
    notify(*d, dlg, CDN_TYPECHANGE);
}

void FileDlgHelp(HWND dlg) {
    FileDlg* d = find(dlg);
    if (d && !d->ended && (d->ofn->Flags & OFN_SHOWHELP)) notify(*d, dlg, CDN_HELP);
}

// Returns true only when the name has passed the checks and the dialog has ended. After false with
// the dialog still up, the script can type another name and try again.
bool FileDlgOk(HWND dlg) {
    FileDlg* d = find(dlg);
    if (!d || d->ended || d->name.empty()) return false;
    OPENFILENAME* ofn = d->ofn;
    const char* title = ofn->lpstrTitle ? ofn->lpstrTitle : (d->save ? "Save As" : "Open");
    std::string path = fullPath(*d);
    if (isDir(path)) {  // a folder name opens the folder
        d->folder = path;
        d->name.clear();
        return false;
    }
    // The file buffer must hold the whole path; a longer one is refused.
    if (path.size() + 1 > ofn->nMaxFile) {
        MessageBox(dlg, (path + "\nThe file name is too long.").c_str(), title, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The size check counts the terminating null: "/tmp/a.txt" has 10 characters and needs an
    // nMaxFile of at least 11. The buffer is filled before the notification so that the hook finds
    // the path there and can replace it.
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    ofn->nFilterIndex = d->index;
    notify(*d, dlg, CDN_FILEOK);
    if (!(d = find(dlg))) return false;
    path = ofn->lpstrFile;
    if ((ofn->Flags & OFN_PATHMUSTEXIST) && !isDir(folderOf(path))) {
        MessageBox(dlg, (path + "\nPath does not exist.\nCheck the path and try again.").c_str(), title,
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (!d->save && (ofn->Flags & OFN_FILEMUSTEXIST) && !exists(path)) {
        MessageBox(dlg, (path + "\nFile not found.\nCheck the file name and try again.").c_str(), title,
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (d->save && (ofn->Flags & OFN_OVERWRITEPROMPT) && exists(path)) {
        int a = MessageBox(dlg, (path + " already exists.\nDo you want to replace it?").c_str(), title,
                           MB_YESNO | MB_ICONEXCLAMATION);
        // The entry is looked up again before the answer counts, as the dialog may have gone while
        // the question was up.
        if (!(d = find(dlg)) || a != IDYES) return false;
    }
    kvFileDlgDone(ofn, path);
    d->ended = true;
    d->ok = true;
    return true;
}

void FileDlgCancel(HWND dlg) {
    if (FileDlg* d = find(dlg)) d->ended = true;
}

void ResetFileDialogs() {
    g_scripts.clear();
    g_records.clear();
    g_dialogs.clear();
}

}  // namespace headless
