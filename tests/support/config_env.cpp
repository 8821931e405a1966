// Every test program runs with a configuration folder of its own, made
// empty at start and removed at exit, so that no test reads or writes the
// profile of the user who runs the tests.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& folder() {
    static std::string dir;
    return dir;
}

void removeFolder() {
    std::error_code ec;
    if (!folder().empty()) std::filesystem::remove_all(folder(), ec);
}

bool privateConfigFolder() {
    std::string dir = "/tmp/korvane-config-XXXXXX";
    if (!mkdtemp(dir.data())) return false;
    folder() = dir;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    std::atexit(removeFolder);
    return true;
}

[[maybe_unused]] const bool g_configFolder = privateConfigFolder();

}  // namespace
