// WinHelp: the help viewer at a topic of a help file, at its contents, or
// closed. The file is read afresh for every request, so a rebuilt book shows
// at once; the backend only shows the page.
//
// Choices of ours: a file that cannot be read or is damaged, and a topic the
// file does not have, are said in a message box with the exclamation icon
// and the request fails (FALSE); commands other than HELP_CONTEXT,
// HELP_CONTENTS (HELP_INDEX) and HELP_QUIT fail without a message.
#include <string>
#include <vector>

#include "platform/win/common/helpfile.h"

namespace {

const char kCaption[] = "Help";

// The file and owner of the page on show, for the links inside it.
std::string g_file;
HWND g_owner = nullptr;

void say(HWND owner, const std::string& text) { MessageBox(owner, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION); }

bool load(HWND owner, const char* file, std::vector<KvHelpTopic>* topics) {
    std::string why;
    int rc = kvHelpLoad(file, topics, &why);
    if (rc == -1) say(owner, std::string("Cannot open the help file ") + file);
    if (rc == -2) say(owner, std::string("The help file ") + file + " is damaged (" + why + ")");
    return rc == 0;
}

BOOL showContext(HWND owner, const char* file, unsigned context) {
    std::vector<KvHelpTopic> topics;
    if (!load(owner, file, &topics)) return FALSE;
    for (const KvHelpTopic& t : topics) {
        if (t.context != context) continue;
        g_file = file;
        g_owner = owner;
        kvBackendHelpShow(owner, KvHelpPage{file, context, t.title, kvHelpTopicHtml(t)});
        return TRUE;
    }
    say(owner, "Help is not available for the item selected (no topic " + std::to_string(context) + " in " + file +
                   ")");
    return FALSE;
}

}  // namespace

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data) {
    kvBackendHelpRequested(hwnd, helpFile, command, data);
    if (command == HELP_QUIT) {
        kvBackendHelpClose();
        g_file.clear();
        g_owner = nullptr;
        return TRUE;
    }
    const char* file = helpFile ? helpFile : "";
    if (command == HELP_CONTEXT) {
        if (data == 0 || data > 0xFFFFFFFFul) {
            say(hwnd, "Help is not available for the item selected");
            return FALSE;
        }
        return showContext(hwnd, file, (unsigned)data);
    }
    if (command == HELP_CONTENTS) {
        std::vector<KvHelpTopic> topics;
        if (!load(hwnd, file, &topics)) return FALSE;
        g_file = file;
        g_owner = hwnd;
        kvBackendHelpShow(hwnd, kvHelpContents(file, topics));
        return TRUE;
    }
    return FALSE;
}

void kvHelpFollowLink(unsigned context) {
    if (g_file.empty()) return;
    std::string file = g_file;
    showContext(IsWindow(g_owner) ? g_owner : nullptr, file.c_str(), context);
}
