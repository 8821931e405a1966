// The help book in resources/help/: a topic for every context number the
// program can ask for (menu items, dialogs, contents), and the parameter
// limits and defaults the topics quote held against the records and dialogs
// of the program itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/help.h"
#include "tests/support/app_fixture.h"
#include "ui/canny_dlg.h"
#include "ui/edge_dlgs.h"
#include "ui/newimage.h"
#include "ui/param_dialogs.h"

using kvtest::AppTest;

namespace {

// Reads the help sources into a map from context number to topic and holds it against the running
// program. Each test loads its own copy with LoadBook. The first looks up the contexts of menu
// rows and dialogs, the second compares the commands' parameter records with the numbers FindParam
// reads from a topic's item lines, and the third opens dialogs and compares their field texts with
// the same items.
struct Topic {
    std::string title;
    std::vector<std::string> lines;
};

std::map<int, Topic> LoadBook() {
    std::map<int, Topic> book;
    namespace fs = std::filesystem;
    // Found from the location of the source file, so the source tree has to be present where the
    // tests run.
    fs::path dir = fs::path(__FILE__).parent_path() / ".." / ".." / "resources" / "help";
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".txt") continue;
        std::ifstream in(e.path());
        std::string line;
        // Reset for each file: lines before a file's first @topic are dropped instead of joining
        // the last topic of the file read before.
        Topic* cur = nullptr;
        while (std::getline(in, line)) {
            if (line.rfind("@topic ", 0) == 0) {
                char* end;
                int n = (int)std::strtol(line.c_str() + 7, &end, 10);
                // Asked before operator[] inserts the number. After a duplicate the parse goes on:
                // the later title replaces the earlier one and the lines are added to the same
                // topic.
                EXPECT_EQ(book.count(n), 0u) << "topic " << n << " twice";
                // Stays valid while further topics go in, since std::map does not move its
                // elements.
                cur = &book[n];
                // strtol stops behind the number and one separator is skipped: "@topic 109 New
                // image" gives 109 and "New image". A line that ends with the number gives an
                // empty title.
                cur->title = *end ? end + 1 : "";
            } else if (cur && line.rfind("#", 0) != 0) {
                cur->lines.push_back(line);
            }
        }
    }
    return book;
}

// The numbers of the item "- LABEL: from MIN to MAX, default V1 V2 ...".
struct ParamLine {
    bool found = false;
    bool hasRange = false;
    double min = 0, max = 0;
    std::vector<double> defaults;
};

// Takes the first item with the label: "- Size: from 3 to 15, default 5" gives min 3, max 15 and
// defaults {5}. Without a match, found stays false.
ParamLine FindParam(const Topic& t, const std::string& label) {
    ParamLine p;
    const std::string head = "- " + label + ":";
    for (const std::string& l : t.lines) {
        if (l.rfind(head, 0) != 0) continue;
        p.found = true;
        // Starts at the colon, so a "from" inside the label is not taken for the range.
        size_t from = l.find(" from ", head.size() - 1);
        size_t comma = l.find(", default ");
        // npos is the largest size_t, so an item without a default still has its range read, while
        // a "from" behind the default is ignored.
        if (from != std::string::npos && from < comma) {
            std::istringstream r(l.substr(from + 6));
            std::string to;
            p.hasRange = (bool)(r >> p.min >> to >> p.max) && to == "to";
        }
        if (comma != std::string::npos) {
            // Collects numbers up to the first word that is none, so one item can hold all nine
            // values of a kernel.
            std::istringstream d(l.substr(comma + 10));
            double v;
            while (d >> v) p.defaults.push_back(v);
        }
        return p;
    }
    return p;
}

const Topic* TopicOfCommand(const std::map<int, Topic>& book, int id) {
    unsigned ctx = CommandHelpContext(id);
    auto it = book.find((int)ctx);
    return it == book.end() ? nullptr : &it->second;
}

bool HasText(const Topic& t) {
    for (const std::string& l : t.lines)
        if (l.size() > 20) return true;
    return false;
}

}  // namespace

TEST(HelpBook, EveryContextOfAMenuItemOrDialogHasATopic) {
    const std::map<int, Topic> book = LoadBook();
    std::vector<int> contexts = {1,  // contents
                                 700, 701, HELP_CTX_DOUBLE,  HELP_CTX_DALMORET, HELP_CTX_CONTOUR,
                                 HELP_CTX_BORBOR, HELP_CTX_FIBOR, HELP_CTX_CANNY};
    int n;
    const CommandRow* rows = CommandTable(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].helpContext) contexts.push_back((int)rows[i].helpContext);
    for (int c : contexts) {
        auto it = book.find(c);
        ASSERT_NE(it, book.end()) << "no topic for context " << c;
        EXPECT_FALSE(it->second.title.empty()) << c;
        EXPECT_TRUE(HasText(it->second)) << c;
    }
    // The rows without a topic are exactly those the program gives none.
    for (int i = 0; i < n; ++i) {
        const int id = rows[i].id;
        // Checked in both directions: a command that gains or loses its help context fails here
        // until this list agrees.
        const bool none = id == 51682 || id == 51704 || id == 51705 || id == 113 || id == 241 || id == 242;
        EXPECT_EQ(CommandHelpContext(id) == 0, none) << id;
    }
}

// Integer and real records of the generic dialogs: every value's label, its
// limits and its start value, as the topic of the command quotes them.
TEST(HelpBook, TopicsQuoteTheParameterRecords) {
    const std::map<int, Topic> book = LoadBook();
    int rows;
    const CommandRow* table = CommandTable(&rows);
    int checked = 0;
    for (int i = 0; i < rows; ++i) {
        const CommandRow& r = table[i];
        // Binomial has no help entry of its own (the contents page speaks of it).
        if ((!r.params && !r.paramsFloat) || CommandHelpContext(r.id) == 0) continue;
        const Topic* t = TopicOfCommand(book, r.id);
        ASSERT_NE(t, nullptr) << r.id;
        SCOPED_TRACE(t->title);
        struct Want {
            std::string label;
            double min, max;
            std::vector<double> defaults;
        };
        std::vector<Want> want;
        if (r.paramsFloat) {
            want.push_back({r.paramsFloat->pstr[0], r.paramsFloat->min, r.paramsFloat->max, {r.paramsFloat->val[0]}});
        } else if (r.params->args == 10) {
            // Ten values are a 3 x 3 kernel and its divisor: bval[0] to bval[8] go into one item,
            // bval[9] into another, both with the record's single pair of limits.
            Want k{"Kernel", (double)r.params->min, (double)r.params->max, {}};
            for (int j = 0; j < 9; ++j) k.defaults.push_back(r.params->bval[j]);
            want.push_back(k);
            want.push_back({"Divisor", (double)r.params->min, (double)r.params->max, {(double)r.params->bval[9]}});
        } else {
            for (int j = 0; j < r.params->args; ++j)
                want.push_back({r.params->pstr[j], (double)r.params->min, (double)r.params->max,
                                {(double)r.params->val[j]}});
        }
        for (const Want& w : want) {
            ParamLine p = FindParam(*t, w.label);
            ASSERT_TRUE(p.found) << w.label;
            ASSERT_TRUE(p.hasRange) << w.label;
            // An exact comparison: the number in the topic must parse to the very double the
            // record's limit converts to.
            EXPECT_EQ(p.min, w.min) << w.label;
            EXPECT_EQ(p.max, w.max) << w.label;
            EXPECT_EQ(p.defaults, w.defaults) << w.label;
        }
        ++checked;
    }
    // Keeps the test from passing when the loop has skipped every row.
    EXPECT_GT(checked, 0);
}

// The dialogs that open with fixed defaults: the values their fields show on
// opening are the defaults the topics quote.
class HelpBookDialogs : public AppTest {};

TEST_F(HelpBookDialogs, TopicsQuoteWhatTheOwnDialogsShow) {
    const std::map<int, Topic> book = LoadBook();
    NewImage(200, 200, 8);
    struct Field {
        int ctl;
        const char* label;
    };
    struct Row {
        int dialog;
        DLGPROC proc;
        int context;
        std::vector<Field> fields;
    };
    const Row kRows[] = {
        {DLG_DALMORET, DalmoretDlgProc, HELP_CTX_DALMORET, {{IDC_EDGE_WIDTH, "Window width"}}},
        {DLG_CONTOUR, ContourDlgProc, HELP_CTX_CONTOUR,
         {{IDC_EDGE_WIDTH, "Window width"}, {IDC_EDGE_EXPO, "Derivation exponent"}}},
        {DLG_BORBOR, BorborDlgProc, HELP_CTX_BORBOR,
         {{IDC_EDGE_WIDTH, "Window width"}, {IDC_EDGE_EXPO, "Derivation exponent"}, {IDC_EDGE_PARAM, "ß parameter"}}},
        {DLG_FIBOR, FiborDlgProc, HELP_CTX_FIBOR,
         {{IDC_EDGE_WIDTH, "Window width"}, {IDC_EDGE_EXPO, "Derivation exponent"}, {IDC_EDGE_PARAM, "a parameter"}}},
        {DLG_CANNY, CannyDlgProc, HELP_CTX_CANNY,
         {{IDC_CANNY_SIGMA, "Sigma"}, {IDC_CANNY_TLOW, "t low"}, {IDC_CANNY_THIGH, "t high"}}},
        {DLG_NEWIMAGE, NewImageDlgProc, 109, {{IDC_NEW_WIDTH, "Enter width"}, {IDC_NEW_HEIGHT, "Enter height"}}},
    };
    for (const Row& row : kRows) {
        const Topic& t = book.at(row.context);
        SCOPED_TRACE(t.title);
        std::vector<std::string> shown;
        // Registered before DialogBox, which returns only when the dialog has ended; the fields
        // must be read while it is open.
        headless::OnDialog(row.dialog, [&](HWND dlg) {
            for (const Field& f : row.fields) shown.push_back(headless::ItemText(dlg, f.ctl));
        });
        DialogBox(GetModuleHandle(nullptr), MAKEINTRESOURCE(row.dialog), hWndMain, row.proc);
        // Also catches a script that never ran, and keeps the index below within both lists.
        ASSERT_EQ(shown.size(), row.fields.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            ParamLine p = FindParam(t, row.fields[i].label);
            ASSERT_TRUE(p.found) << row.fields[i].label;
            ASSERT_EQ(p.defaults.size(), 1u) << row.fields[i].label;
            // Compared as numbers, so a field showing "1.40" agrees with a topic that says 1.4.
            EXPECT_NEAR(p.defaults[0], std::strtod(shown[i].c_str(), nullptr), 1e-6) << row.fields[i].label;
        }
    }
}
