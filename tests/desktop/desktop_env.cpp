// Every desktop test program runs on the offscreen platform with the screen
// of screens.json (1024 x 768) unless the caller chose another, and with a
// configuration folder of its own.
#include <cstdlib>
#include <string>

namespace {

bool SetUpDesktopEnvironment() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KORVANE_DESKTOP_DIR "/screens.json", 1);
    if (!std::getenv("XDG_CONFIG_HOME")) {
        static std::string dir = "/tmp/korvane-desktop-XXXXXX";
        if (mkdtemp(dir.data())) setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    // Qt warns without a runtime folder; the tests need none.
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", std::getenv("XDG_CONFIG_HOME"), 1);
    return true;
}

[[maybe_unused]] const bool g_environment = SetUpDesktopEnvironment();

}  // namespace
