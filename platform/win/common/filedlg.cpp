// Shared pieces of the open and save dialogs of both backends.
#include "platform/win/common/filedlg.h"

#include <algorithm>
#include <cstring>

// A null buffer gets the same negative answer as a short one, so a caller can ask for the size
// first. For "a.txt" the size needed is 6: size 5 gives -6, size 6 copies and returns 6.
LRESULT kvFileDlgText(const std::string& text, WPARAM size, LPARAM buffer) {
    if (!buffer || text.size() + 1 > size) return -(LRESULT)(text.size() + 1);
    std::memcpy((char*)buffer, text.c_str(), text.size() + 1);
    return (LRESULT)(text.size() + 1);
}

UINT_PTR kvFileDlgNotify(HWND hook, HWND dialog, OPENFILENAME* ofn, UINT code) {
    if (!hook || !ofn->lpfnHook) return 0;
    OFNOTIFY n{};
    n.hdr.hwndFrom = dialog;
    n.hdr.code = code;
    n.lpOFN = ofn;
    n.pszFile = ofn->lpstrFile;
    return (UINT_PTR)SendMessage(hook, WM_NOTIFY, 0, (LPARAM)&n);
}

// For "/docs/a.tar.gz" the title is "a.tar.gz", nFileOffset is 6, and the last dot, at 5 in the
// title, gives nFileExtension 12, the "g" after it.
void kvFileDlgDone(OPENFILENAME* ofn, const std::string& path) {
    size_t slash = path.rfind('/');
    std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        // One place is kept for the NUL, so a longer title is cut here.
        size_t n = std::min(title.size(), (size_t)ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, title.c_str(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    ofn->nFileOffset = (WORD)std::min<size_t>(path.size() - title.size(), 0xFFFF);
    size_t dot = title.rfind('.');
    ofn->nFileExtension =
        (WORD)(dot == std::string::npos ? 0 : std::min<size_t>(ofn->nFileOffset + dot + 1, 0xFFFF));
}
