// Sleep on the headless clock: the time passes at once, then the test's hook
// acts as the user would meanwhile.
#include "platform/win/headless/state.h"

void Sleep(DWORD ms) {
    KhState& h = khState();
    h.tick += ms;
    if (h.sleepHook) {
        std::function<void(DWORD)> hook = h.sleepHook;  // the hook may replace itself
        hook(ms);
    }
}

namespace headless {

void OnSleep(std::function<void(DWORD ms)> hook) { khState().sleepHook = std::move(hook); }

}  // namespace headless
