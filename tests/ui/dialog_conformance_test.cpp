// The dialog conformance cases on the headless backend: the scripted user's
// clicks and keys go in through the core's input seam, and the traces must
// be the kept ones (which the desktop backend must write too).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win/common/backend.h"
#include "platform/win/headless.h"
#include "tests/support/dialog_conformance.h"

namespace {

// Turns the steps of a conformance case into calls on the core's input functions, so clicks and
// keys take the route of real input instead of being sent to the controls as finished messages.
struct HeadlessPlayer : kvconf::Player {
    void click(HWND ctl, int x, int y) override {
        kvInputMouse(ctl, WM_LBUTTONDOWN, x, y, 1 /* MK_LBUTTON */);
        kvInputMouse(ctl, WM_LBUTTONUP, x, y, 0);
    }
    // The character travels with the key press alone; the release passes 0.
    void key(int vk, int ch) override {
        kvInputKey(WM_KEYDOWN, vk, false, ch);
        kvInputKey(WM_KEYUP, vk, false, 0);
    }
    // One press, `periods` timer ticks and one release: with 3 periods the dialog polls the key
    // three times while it is down. Settling after the press and after each tick lets the dialog
    // finish its work before the next step.
    void hold(HWND dlg, int vk, int periods) override {
        kvInputKey(WM_KEYDOWN, vk, false, 0);
        kvconf::Settle(dlg);
        for (int i = 0; i < periods; ++i) {
            headless::Tick(dlg);
            kvconf::Settle(dlg);
        }
        kvInputKey(WM_KEYUP, vk, false, 0);
    }
};

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST(DialogConformance, HeadlessRunsWriteTheKeptTraces) {
    headless::Reset();
    HINSTANCE spin = LoadSpinLibrary();
    ASSERT_NE(spin, nullptr);
    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "KvConformanceOwner";
    RegisterClass(&wc);
    HWND owner = CreateWindow("KvConformanceOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                              nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    // Message boxes become part of the trace, so their text and their place among the other events
    // are compared too.
    headless::SetMessageBoxObserver([](const headless::MessageBoxRecord& r) { kvconf::TraceBox(r.text); });
    std::map<std::string, std::string> kept = kvconf::LoadTraces();
    std::vector<std::pair<std::string, std::string>> runs;
    HeadlessPlayer player;
    for (const kvconf::Case& c : kvconf::Cases()) {
        headless::OnDialog(c.templateId, [&](HWND dlg) { kvconf::Play(player, dlg, c.steps); });
        std::string trace = kvconf::Run(c, owner);
        runs.push_back({c.name, trace});
        // With the variable set, nothing is compared and the new traces are saved after the loop.
        // Otherwise a case without a kept trace is compared with an empty string, since the map's
        // [] creates the entry.
        if (!std::getenv("KORVANE_WRITE_CONFORMANCE")) EXPECT_EQ(trace, kept[c.name]) << c.name;
    }
    if (std::getenv("KORVANE_WRITE_CONFORMANCE")) kvconf::SaveTraces(runs);
    freeimage(&Image);
    FreeSpinLibrary(spin);
    headless::Reset();
}

}  // namespace
