// The headless help viewer: no window; the requests and the page on show are
// records the tests read (headless::HelpRequests, headless::HelpViewer).
#include "platform/win/common/helpfile.h"
#include "platform/win/headless/state.h"

void kvBackendHelpRequested(HWND, LPCSTR file, UINT command, ULONG_PTR data) {
    khState().help.push_back(headless::HelpRecord{file ? file : "", command, data});
}

void kvBackendHelpShow(HWND, const KvHelpPage& page) {
    headless::HelpPageRecord& r = khState().helpPage;
    r.open = true;
    r.file = page.file;
    r.context = page.context;
    r.title = page.title;
    r.html = page.html;
    ++r.shown;
}

void kvBackendHelpClose() { khState().helpPage.open = false; }

namespace headless {

const HelpPageRecord& HelpViewer() { return khState().helpPage; }

}  // namespace headless
