// The layers by their includes: a folder includes only the folders below it
// (and its own), and only a backend itself or a program knows which backend
// it is on. A file that breaks a rule is named with the include.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rule {
    const char* folder;                 // below the source root
    std::vector<std::string> allowed;   // prefixes a project include may start with
    std::vector<std::string> refused;   // prefixes refused even when allowed
};

const std::vector<std::string> kBackends = {"platform/win/headless", "platform/win/qt"};

bool startsWithAny(const std::string& s, const std::vector<std::string>& prefixes) {
    for (const std::string& p : prefixes)
        if (s.rfind(p, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(Layers, FoldersIncludeOnlyTheLayersBelowThem) {
    const fs::path root = fs::path(__FILE__).parent_path() / ".." / "..";
    const std::vector<std::string> app = {"core/", "files/", "commands/", "ui/", "shell/", "resources/",
                                          "algorithms/", "platform/"};
    const Rule rules[] = {
        {"platform/imglib", {"platform/imglib/", "platform/par/", "platform/win/win.h"}, {}},
        {"platform/par", {"platform/par/"}, {}},
        {"platform/spin", {"platform/spin/", "platform/win/win.h", "platform/imglib/"}, {}},
        {"platform/win/common", {"platform/win/common/", "platform/win/win.h", "platform/imglib/", "platform/spin/"}, {}},
        {"platform/win/headless", {"platform/"}, {"platform/win/qt"}},
        {"platform/win/qt", {"platform/"}, {"platform/win/headless"}},
        {"algorithms", {"algorithms/", "platform/imglib/", "platform/par/"}, {}},
        {"core", {"core/", "platform/"}, kBackends},
        {"files", app, kBackends},
        {"commands", app, kBackends},
        {"ui", app, kBackends},
        {"shell", app, kBackends},
        {"resources", app, kBackends},
    };
    int files = 0;
    for (const Rule& r : rules) {
        const fs::path dir = root / r.folder;
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string ext = e.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            ++files;
            std::ifstream in(e.path());
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("#include \"", 0) != 0) continue;
                const std::string inc = line.substr(10, line.find('"', 10) - 10);
                const bool ok = startsWithAny(inc, r.allowed) && !startsWithAny(inc, r.refused);
                EXPECT_TRUE(ok) << fs::relative(e.path(), root).string() << " includes " << inc;
            }
        }
    }
    EXPECT_GT(files, 0);
}
