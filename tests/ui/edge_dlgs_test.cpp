// The dialogs of the edge-driven engine (427 threshold, 428 contour, 429
// contrast, 430 stages), driven as a user would through the headless
// backend: templates, defaults on every opening, minxy, the enabling rules of
// the contrast dialog, spins, arrow keys, F1 and Help, and the two ways OK
// refuses a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "resources/dialogs.h"
#include "tests/support/app_fixture.h"
#include "ui/edge_dlgs.h"

using kvtest::AppTest;

namespace {

// What the shared tests need to open one dialog and check it: template, procedure, help topic and
// the width text it starts with.
struct DialogRow {
    int id;
    DLGPROC proc;
    int help;
    const char* frame;  // default width text
};

const DialogRow kDialogs[] = {
    {DLG_DALMORET, DalmoretDlgProc, HELP_CTX_DALMORET, "9"},
    {DLG_CONTOUR, ContourDlgProc, HELP_CTX_CONTOUR, "49"},
    {DLG_BORBOR, BorborDlgProc, HELP_CTX_BORBOR, "9"},
    {DLG_FIBOR, FiborDlgProc, HELP_CTX_FIBOR, "13"},
};

// Open runs the dialog modally while a script plays the user, so checks on controls belong inside
// the script. Checks on the result, the records and DialogLeftOpen follow after it returns.
class EdgeDlg : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Area 100 x 120: minxy 50, room for the default width 49.
        NewImage(100, 120, 8);
    }
    void TearDown() override {
        // A test that stops early may leave a key down; releasing it here keeps it from stepping
        // values in the next test.
        headless::ReleaseAllKeys();
        AppTest::TearDown();
    }
    // The script must be registered first, because DialogBox does not return until the dialog is
    // done with. In these tests the result is 1 for an accepted OK and 0 for a cancelled dialog or
    // one left open.
    INT_PTR Open(const DialogRow& row, headless::DialogScript script) {
        headless::OnDialog(row.id, std::move(script));
        return DialogBox(GetModuleHandle(nullptr), MAKEINTRESOURCE(row.id), hWndMain, row.proc);
    }
    // For tests that name a dialog by id. An unknown id reports a failure and returns -1, which no
    // test takes for a valid result; ADD_FAILURE is used because the fatal macros need a void
    // function.
    INT_PTR Open(int id, headless::DialogScript script) {
        for (const DialogRow& r : kDialogs)
            if (r.id == id) return Open(r, std::move(script));
        ADD_FAILURE() << "no dialog " << id;
        return -1;
    }
    // IsWindowEnabled promises just a nonzero value for true, so it is compared with FALSE.
    static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
    static bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
    static std::string Text(HWND d, int id) { return headless::ItemText(d, id); }
};

// The texts of the template's controls, in order.
std::vector<std::string> TemplateTexts(int id) {
    // Skips controls without text, such as empty edits. An unknown id gives an empty list.
    std::vector<std::string> v;
    const DLGRES* r = kv_find_dialog_resource(id);
    if (!r) return v;
    for (int i = 0; i < r->count; ++i)
        if (r->items[i].text && r->items[i].text[0]) v.push_back(r->items[i].text);
    return v;
}

// The controls of template `id` that lie inside the group box titled `box`.
std::vector<int> InsideGroup(int id, const std::string& box) {
    // Works by geometry: finds the item whose text equals `box`, then collects the controls whose
    // rectangles fit within its own. `id` must name an existing template; the test asserts that
    // before it calls here. An unknown title gives an empty list.
    const DLGRES* r = kv_find_dialog_resource(id);
    const DLGITEM* g = nullptr;
    for (int i = 0; i < r->count; ++i)
        if (r->items[i].text && box == r->items[i].text) g = &r->items[i];
    std::vector<int> ids;
    if (!g) return ids;
    for (int i = 0; i < r->count; ++i) {
        const DLGITEM& c = r->items[i];
        // The box fits within itself, so it is left out by address. Touching edges count as
        // inside, and the ids keep template order, which the expected lists rely on.
        if (&c != g && c.x >= g->x && c.y >= g->y && c.x + c.cx <= g->x + g->cx && c.y + c.cy <= g->y + g->cy)
            ids.push_back(c.id);
    }
    return ids;
}

}  // namespace

// Reads just the resource tables, so it needs neither the application fixture nor an image.
TEST(EdgeTemplates, TitlesLabelsGroupsAndButtons) {
    using V = std::vector<std::string>;
    // Texts found in each of the four templates. The test asks that they be present and does not
    // reject further ones.
    const V common = {"Window width:", "Derivation", "Sobel", "Rosenfeld", "Roberts", "&OK", "Cancel", "&Help"};
    struct Case {
        int id;
        const char* title;
        // Non-ASCII letters are spelled as UTF-8 bytes: \xc3\x9f is ß and \xc2\xb2 is ². One
        // literal is split after ß because the C that follows is a hex digit and would be read as
        // part of the escape.
        V extra;
    } cases[] = {
        {DLG_DALMORET, "Threshold by Edge Detection Method", {}},
        {DLG_CONTOUR, "Contour by Edge Detection Method", {"Derivation exponent :"}},
        {DLG_BORBOR,
         "Contrast by Edge Detection Method",
         {"Derivation exponent :", "\xc3\x9f parameter :", "Contrast + ", "C exponent \xc3\x9f", "1-exp(-kC)",
          "log(1+kC)", "tanh(kC)", "Contrast - ", "C\xc2\xb2(1+\xc3\x9f"
                                                  "C\xc2\xb2)",
          "k parameter", "k = 2", "k = 3"}},
        {DLG_FIBOR, "Edge delimited stages effect", {"Derivation exponent :", "a parameter :", "1 / (", "1 + d", "a", ")"}},
    };
    for (const Case& c : cases) {
        const DLGRES* r = kv_find_dialog_resource(c.id);
        // Fatal, because the title is read through `r` right after.
        ASSERT_NE(r, nullptr) << c.id;
        EXPECT_STREQ(r->title, c.title);
        V texts = TemplateTexts(c.id);
        V want = common;
        want.insert(want.end(), c.extra.begin(), c.extra.end());
        for (const std::string& t : want)
            EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << c.id << " lacks \"" << t << "\"";
    }
    EXPECT_EQ(InsideGroup(DLG_DALMORET, "Derivation"), (std::vector<int>{340, 341, 342}));
    // The five contrast buttons are spread over two boxes, with 121 alone in "Contrast - ". That
    // they still exclude one another is tested in ContrastFunctionEnablesKOrBeta.
    EXPECT_EQ(InsideGroup(DLG_BORBOR, "Contrast + "), (std::vector<int>{120, 122, 123, 124}));
    EXPECT_EQ(InsideGroup(DLG_BORBOR, "Contrast - "), (std::vector<int>{121}));
    EXPECT_EQ(InsideGroup(DLG_BORBOR, "k parameter"), (std::vector<int>{112, 113}));
}

TEST_F(EdgeDlg, EveryOpeningShowsTheDefaults) {
    // Each dialog is opened twice: the first pass confirms values that differ from the defaults,
    // the second looks at what a new opening shows.
    for (const DialogRow& row : kDialogs) {
        // Confirm other values first: they go into the record, not into the
        // next opening.
        ASSERT_EQ(Open(row,
                       [&](HWND d) {
                           headless::Click(d, IDC_EDGE_ROBERTS);
                           headless::TypeText(d, IDC_EDGE_WIDTH, "15");
                           // The threshold dialog has no exponent field.
                           if (row.id != DLG_DALMORET) headless::TypeText(d, IDC_EDGE_EXPO, "2.5");
                           if (row.id == DLG_BORBOR) {
                               headless::TypeText(d, IDC_EDGE_PARAM, "3");
                               // The order matters: beta is typed while its edit is still enabled,
                               // and function 4 then enables the k buttons so that k = 3 can be
                               // clicked.
                               headless::Click(d, IDC_EDGE_CONTRAST0 + 4);
                               headless::Click(d, IDC_EDGE_K3);
                           }
                           if (row.id == DLG_FIBOR) headless::TypeText(d, IDC_EDGE_PARAM, "4");
                           headless::Click(d, IDOK);
                       }),
                  1)
            << row.id;
        Open(row, [&](HWND d) {
            EXPECT_EQ(Text(d, IDC_EDGE_WIDTH), row.frame) << row.id;
            EXPECT_TRUE(Checked(d, IDC_EDGE_SOBEL) && !Checked(d, IDC_EDGE_ROSENFELD) && !Checked(d, IDC_EDGE_ROBERTS))
                << row.id;
            for (int id = IDC_EDGE_SOBEL; id <= IDC_EDGE_ROBERTS; ++id) EXPECT_TRUE(Enabled(d, id));
            if (row.id != DLG_DALMORET) {
                // Reals are shown with six decimals, whatever was typed before.
                EXPECT_EQ(Text(d, IDC_EDGE_EXPO), "1.000000") << row.id;
            }
            if (row.id == DLG_BORBOR) {
                EXPECT_EQ(Text(d, IDC_EDGE_PARAM), "0.500000");
                EXPECT_TRUE(Checked(d, IDC_EDGE_CONTRAST0));
                for (int k = 1; k < 5; ++k) EXPECT_FALSE(Checked(d, IDC_EDGE_CONTRAST0 + k));
                EXPECT_TRUE(Checked(d, IDC_EDGE_K2));
                EXPECT_FALSE(Checked(d, IDC_EDGE_K3));
                // The default function 0 works with beta, so k = 2 is checked and yet disabled.
                EXPECT_FALSE(Enabled(d, IDC_EDGE_K2));
                EXPECT_FALSE(Enabled(d, IDC_EDGE_K3));
                EXPECT_TRUE(Enabled(d, IDC_EDGE_PARAM));
            }
            if (row.id == DLG_FIBOR) {
                EXPECT_EQ(Text(d, IDC_EDGE_PARAM), "2.000000");
            }
            // Cancelling keeps the second opening from writing its defaults into the records that
            // are checked below.
            headless::Click(d, IDCANCEL);
        });
    }
    // Read after the second openings, so this also shows that neither opening nor cancelling
    // resets a record. Mode 2 is the third derivation button, k_contraste 1 stands for k = 3, and
    // beta was stored although function 4 had disabled its edit.
    EXPECT_EQ(DalInfo.mode, 2);
    EXPECT_EQ(DalInfo.frame, 15);
    EXPECT_EQ(ContInfo.expo, 2.5f);
    EXPECT_EQ(BorInfo.op_contraste, 4);
    EXPECT_EQ(BorInfo.beta_contraste, 3.0f);
    EXPECT_EQ(BorInfo.k_contraste, 1);
    EXPECT_EQ(FiInfo.delta_puissance, 4.0f);
    EXPECT_EQ(FiInfo.frame, 15);
    EXPECT_FALSE(headless::DialogLeftOpen());
}

// Dialog 427 keeps the user in the dialog for any bad width; minxy is the
// area as it is when OK is pressed.
TEST_F(EdgeDlg, ThresholdDialogStaysOpenForABadWidth) {
    SetArea(0, 0, 99, 39);  // 100 x 40: minxy 20
    std::vector<std::vector<std::string>> boxesAfter;
    INT_PTR r = Open(DLG_DALMORET, [&](HWND d) {
        // In turn: one above minxy, one below the minimum of 3, no number, empty, and a number
        // with a trailing letter.
        for (const char* t : {"21", "2", "abc", "", "9x"}) {
            // Cleared for each text, so every entry of boxesAfter holds the messages of a single
            // OK.
            headless::ClearMessageBoxes();
            headless::TypeText(d, IDC_EDGE_WIDTH, t);
            headless::Click(d, IDOK);
            boxesAfter.push_back(Boxes());
            if (!headless::MessageBoxes().empty()) {
                EXPECT_EQ(headless::MessageBoxes().back().owner, d) << "reported over the dialog";
            }
        }
        headless::TypeText(d, IDC_EDGE_WIDTH, "20");
        headless::Click(d, IDOK);
    });
    EXPECT_EQ(r, 1);
    for (const auto& b : boxesAfter) EXPECT_EQ(b, std::vector<std::string>{"Invalid Data"});
    // An even width is stored as typed. It is the engine that turns it into an odd one, as the
    // "dalmoret even" command test shows with 20 and 19.
    EXPECT_EQ(DalInfo.frame, 20);

    // The area shrinks while the dialog is open: the next OK sees it.
    SetArea(0, 0, 99, 99);
    r = Open(DLG_DALMORET, [&](HWND d) {
        // 41 fits the 100 x 100 area, where minxy is 50, but not the 100 x 40 one, where it is 20.
        headless::TypeText(d, IDC_EDGE_WIDTH, "41");
        SetArea(0, 0, 99, 39);
        headless::Click(d, IDOK);
        EXPECT_EQ(Boxes().back(), "Invalid Data");
        SetArea(0, 0, 99, 99);
        // The refused text is still in the edit, so the same 41 passes once the area is large
        // again.
        headless::Click(d, IDOK);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(DalInfo.frame, 41);
}

// Dialogs 428..430: a text that is not a number keeps the dialog open with
// the focus on it; a number out of range closes it as cancelled.
TEST_F(EdgeDlg, RealDialogsRefuseBadTextAndCloseOnValuesOutOfRange) {
    SetArea(0, 0, 99, 39);  // minxy 20
    struct Case {
        int dlg;
        int edit;  // field given `text`; the others keep valid values
        // Notation counts too: "1e3" and "+2" would satisfy strtod, yet the dialog does not take
        // them as numbers.
        const char* text;
        // True just for bad text in a real field. A bad width closes these dialogs even when it is
        // "abc" or empty, unlike in dialog 427.
        bool staysOpen;
    } cases[] = {
        {DLG_CONTOUR, IDC_EDGE_EXPO, "10.5", false},     {DLG_CONTOUR, IDC_EDGE_EXPO, "0.09", false},
        {DLG_CONTOUR, IDC_EDGE_EXPO, "1e3", true},       {DLG_CONTOUR, IDC_EDGE_EXPO, "+2", true},
        {DLG_BORBOR, IDC_EDGE_EXPO, "11", false},
        {DLG_BORBOR, IDC_EDGE_PARAM, "10.01", false},    {DLG_BORBOR, IDC_EDGE_PARAM, "x", true},
        {DLG_FIBOR, IDC_EDGE_PARAM, "0.05", false},      {DLG_FIBOR, IDC_EDGE_PARAM, "2,5", true},
        {DLG_CONTOUR, IDC_EDGE_WIDTH, "21", false},      {DLG_CONTOUR, IDC_EDGE_WIDTH, "abc", false},
        {DLG_BORBOR, IDC_EDGE_WIDTH, "2", false},        {DLG_FIBOR, IDC_EDGE_WIDTH, "", false},
    };
    for (const Case& c : cases) {
        headless::ClearMessageBoxes();
        // Filled inside the script, while the dialog's windows still exist; a dialog that closes
        // takes its controls with it.
        HWND focus = nullptr, edit = nullptr;
        INT_PTR r = Open(c.dlg, [&](HWND d) {
            // The contour dialog starts with 49, which is above minxy 20 here. Without a valid
            // width first, OK would fail on the width and not on the field under test. The width
            // cases overwrite this 9.
            headless::TypeText(d, IDC_EDGE_WIDTH, "9");
            headless::TypeText(d, c.edit, c.text);
            headless::Click(d, IDOK);
            focus = GetFocus();
            edit = GetDlgItem(d, c.edit);
        });
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"}) << c.dlg << " \"" << c.text << "\"";
        EXPECT_EQ(r, 0);
        // The result is 0 either way, so this flag is what tells a dialog left open from one
        // closed as cancelled.
        EXPECT_EQ(headless::DialogLeftOpen(), c.staysOpen) << c.dlg << " \"" << c.text << "\"";
        if (c.staysOpen) {
            EXPECT_EQ(focus, edit) << c.dlg << " \"" << c.text << "\"";
        }
    }
}

TEST_F(EdgeDlg, ValuesAtTheirLimitsAreAccepted) {
    SetArea(0, 0, 99, 39);  // minxy 20
    // The smallest and largest width for this area; 2 and 21 are refused in the tests above. The
    // reals likewise sit on the limits 0.1 and 10.
    for (const char* width : {"3", "20"})
        for (const char* real : {"0.1", "10", "10.000"}) {
            headless::ClearMessageBoxes();
            INT_PTR r = Open(DLG_BORBOR, [&](HWND d) {
                headless::TypeText(d, IDC_EDGE_WIDTH, width);
                headless::TypeText(d, IDC_EDGE_EXPO, real);
                headless::TypeText(d, IDC_EDGE_PARAM, real);
                headless::Click(d, IDOK);
            });
            EXPECT_EQ(r, 1) << width << " " << real;
            EXPECT_TRUE(Boxes().empty());
            // The expected value takes the same route from text to double to float. 0.1 has no
            // exact binary form, so the stored float would not equal the double 0.1.
            EXPECT_EQ(BorInfo.expo, (float)std::strtod(real, nullptr));
            EXPECT_EQ(BorInfo.beta_contraste, (float)std::strtod(real, nullptr));
            EXPECT_EQ(BorInfo.frame, std::atoi(width));
        }
}

TEST_F(EdgeDlg, BetaIsCheckedEvenWhileItsEditIsDisabled) {
    headless::ClearMessageBoxes();
    INT_PTR r = Open(DLG_BORBOR, [&](HWND d) {
        // Typed while function 0 still has the edit enabled; function 3 then disables it with the
        // 12 inside, which is above the limit of 10.
        headless::TypeText(d, IDC_EDGE_PARAM, "12");
        headless::Click(d, IDC_EDGE_CONTRAST0 + 3);
        EXPECT_FALSE(Enabled(d, IDC_EDGE_PARAM));
        headless::Click(d, IDOK);
    });
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(headless::DialogLeftOpen()) << "closed as cancelled";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"});
}

TEST_F(EdgeDlg, ContrastFunctionEnablesKOrBeta) {
    Open(DLG_BORBOR, [&](HWND d) {
        // The order switches between a k function (2, 3, 4) and a beta function (0, 1) at each
        // click, so every step has to flip the enabled state and none can pass on what the
        // previous one left behind.
        for (int op : {2, 0, 3, 1, 4, 0}) {
            headless::Click(d, IDC_EDGE_CONTRAST0 + op);
            const bool kFn = op >= 2;
            // Checks the five buttons together: the clicked one is on and the other four are off.
            for (int k = 0; k < 5; ++k) EXPECT_EQ(Checked(d, IDC_EDGE_CONTRAST0 + k), k == op) << op;
            EXPECT_EQ(Enabled(d, IDC_EDGE_K2), kFn) << op;
            EXPECT_EQ(Enabled(d, IDC_EDGE_K3), kFn) << op;
            EXPECT_EQ(Enabled(d, IDC_EDGE_PARAM), !kFn) << op;
            EXPECT_EQ(Enabled(d, IDC_EDGE_PARAM_SPIN), !kFn) << op;
        }
        // "C²(1+ßC²)" lies in a group box of its own; it still clears the others.
        headless::Click(d, IDC_EDGE_CONTRAST0 + 2);
        headless::Click(d, IDC_EDGE_CONTRAST0 + 1);
        EXPECT_FALSE(Checked(d, IDC_EDGE_CONTRAST0 + 2));
        // A k function has to be chosen again before k = 3 can be clicked, since function 1 had
        // disabled it.
        headless::Click(d, IDC_EDGE_CONTRAST0 + 4);
        headless::Click(d, IDC_EDGE_K3);
        EXPECT_TRUE(Checked(d, IDC_EDGE_K3));
        EXPECT_FALSE(Checked(d, IDC_EDGE_K2));
        headless::Click(d, IDC_EDGE_ROSENFELD);
        EXPECT_TRUE(Checked(d, IDC_EDGE_ROSENFELD));
        EXPECT_FALSE(Checked(d, IDC_EDGE_SOBEL));
        headless::Click(d, IDOK);
    });
    // The three choices belong to separate groups: picking k = 3 and then Rosenfeld must leave
    // function 4 selected.
    EXPECT_EQ(BorInfo.op_contraste, 4);
    EXPECT_EQ(BorInfo.k_contraste, 1);
    EXPECT_EQ(BorInfo.mode, 1);
}

TEST_F(EdgeDlg, OkFollowsTheRealEditThatNotifiedLast) {
    // The threshold dialog is left out because it has no real field.
    for (int dlg : {DLG_CONTOUR, DLG_BORBOR, DLG_FIBOR}) {
        Open(dlg, [&](HWND d) {
            headless::TypeText(d, IDC_EDGE_EXPO, "");
            EXPECT_FALSE(Enabled(d, IDOK)) << dlg;
            if (dlg != DLG_CONTOUR) {
                headless::TypeText(d, IDC_EDGE_PARAM, "1");
                // The exponent is still empty here, yet OK comes back: what counts is the edit
                // that changed last, not the fields as a whole.
                EXPECT_TRUE(Enabled(d, IDOK)) << dlg;
                headless::TypeText(d, IDC_EDGE_PARAM, "");
                EXPECT_FALSE(Enabled(d, IDOK)) << dlg;
            }
            headless::TypeText(d, IDC_EDGE_EXPO, "2");
            // The same the other way round, with the parameter edit left empty in the two dialogs
            // that have one.
            EXPECT_TRUE(Enabled(d, IDOK)) << dlg;
            // The width edit does not take part.
            headless::TypeText(d, IDC_EDGE_WIDTH, "");
            EXPECT_TRUE(Enabled(d, IDOK)) << dlg;
            headless::Click(d, IDCANCEL);
        });
    }
}

TEST_F(EdgeDlg, ArrowKeysStepTheWidthByTwoAndRealsByAHalf) {
    SetArea(0, 0, 99, 39);  // minxy 20
    // A tick makes one step if the value has not yet reached its limit, so the last step may go
    // past it. From 15 with minxy 20 the width runs 17, 19, 21 and stops; the exponent goes from
    // 9.8 to 10.3 and stays; 0.3 goes down to -0.2. A value that starts beyond the limit, such as
    // 49, does not move.
    struct Case {
        int dlg, edit;
        const char* start;
        // With both keys down, up wins: 9 becomes 11.
        bool up, down;
        // Mostly more than needed, to show that the value stays put at its limit: 9 reaches 101
        // after 46 of the 60 ticks.
        int ticks;
        // "1e2" comes back unchanged, because a text the dialog does not read as a number is not
        // stepped.
        const char* want;
    } cases[] = {
        // Dialog 427 stops at 101 whatever the area; an even width passes it.
        {DLG_DALMORET, IDC_EDGE_WIDTH, "9", true, false, 60, "101"},
        {DLG_DALMORET, IDC_EDGE_WIDTH, "10", true, false, 60, "102"},
        {DLG_DALMORET, IDC_EDGE_WIDTH, "9", false, true, 1, "7"},
        {DLG_DALMORET, IDC_EDGE_WIDTH, "9", false, true, 10, "3"},
        {DLG_DALMORET, IDC_EDGE_WIDTH, "4", false, true, 10, "2"},
        {DLG_DALMORET, IDC_EDGE_WIDTH, "9", true, true, 1, "11"},
        // Dialogs 428..430 stop at minxy (20) or the first odd step past it.
        {DLG_CONTOUR, IDC_EDGE_WIDTH, "15", true, false, 10, "21"},
        {DLG_BORBOR, IDC_EDGE_WIDTH, "16", true, false, 10, "20"},
        {DLG_FIBOR, IDC_EDGE_WIDTH, "49", true, false, 3, "49"},
        {DLG_CONTOUR, IDC_EDGE_EXPO, "1.000000", true, false, 1, "1.500000"},
        {DLG_CONTOUR, IDC_EDGE_EXPO, "9.8", true, false, 5, "10.300000"},
        {DLG_BORBOR, IDC_EDGE_PARAM, "0.3", false, true, 5, "-0.200000"},
        {DLG_FIBOR, IDC_EDGE_PARAM, "2", true, true, 2, "3.000000"},
        {DLG_FIBOR, IDC_EDGE_EXPO, "1e2", true, false, 3, "1e2"},
    };
    for (const Case& c : cases) {
        std::string got;
        Open(c.dlg, [&](HWND d) {
            headless::TypeText(d, c.edit, c.start);  // focuses the edit
            headless::SetKeyDown(VK_UP, c.up);
            headless::SetKeyDown(VK_DOWN, c.down);
            for (int t = 0; t < c.ticks; ++t) headless::Tick(d);
            headless::ReleaseAllKeys();
            // One more tick with the keys up; a step made without a key would show in `got`.
            headless::Tick(d);
            got = Text(d, c.edit);
            headless::Click(d, IDCANCEL);
        });
        EXPECT_EQ(got, c.want) << c.dlg << " from " << c.start;
    }
}

TEST_F(EdgeDlg, ArrowKeysLeaveFieldsWithoutFocusAlone) {
    Open(DLG_CONTOUR, [&](HWND d) {
        // Moves the focus off the edits. Both values are below their limits, 49 against a minxy of
        // 50, so a step would be visible if one were made.
        SetFocus(GetDlgItem(d, IDOK));
        headless::SetKeyDown(VK_UP, true);
        headless::Tick(d);
        EXPECT_EQ(Text(d, IDC_EDGE_WIDTH), "49");
        EXPECT_EQ(Text(d, IDC_EDGE_EXPO), "1.000000");
        headless::Click(d, IDCANCEL);
    });
}

TEST_F(EdgeDlg, SpinsStepFromTheTypedValue) {
    SetArea(0, 0, 99, 39);  // minxy 20
    Open(DLG_FIBOR, [&](HWND d) {
        headless::TypeText(d, IDC_EDGE_WIDTH, "15");
        // Takes the focus away, so that the next check shows the spin handing it to its edit.
        SetFocus(GetDlgItem(d, IDOK));
        headless::PressSpin(d, IDC_EDGE_WIDTH_SPIN, +1);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_EDGE_WIDTH));
        // A spin moves the width by 1, where an arrow key moves it by 2. 16 also shows that it
        // starts from the typed 15 and not from the default 13.
        EXPECT_EQ(Text(d, IDC_EDGE_WIDTH), "16");
        headless::TypeText(d, IDC_EDGE_WIDTH, "20");
        headless::PressSpin(d, IDC_EDGE_WIDTH_SPIN, +1);
        EXPECT_EQ(Text(d, IDC_EDGE_WIDTH), "20") << "the spin's range ends at minxy";
        headless::TypeText(d, IDC_EDGE_EXPO, "2.5");
        headless::PressSpin(d, IDC_EDGE_EXPO_SPIN, -1);
        // Reals move by 0.1 per press, against 0.5 for an arrow key. The parameter below goes from
        // its default 2 to 2.1.
        EXPECT_EQ(Text(d, IDC_EDGE_EXPO), "2.400000");
        headless::PressSpin(d, IDC_EDGE_PARAM_SPIN, +1);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_EDGE_PARAM));
        EXPECT_EQ(Text(d, IDC_EDGE_PARAM), "2.100000");
        headless::Click(d, IDCANCEL);
    });
}

TEST_F(EdgeDlg, F1AndHelpOpenTheDialogsTopic) {
    for (const DialogRow& row : kDialogs) {
        // Requests pile up over the whole test, so each dialog is judged by what it adds.
        size_t before = headless::HelpRequests().size();
        Open(row, [&](HWND d) {
            headless::SetKeyDown(VK_F1, true);
            headless::SetKeyDown(VK_UP, true);
            headless::Tick(d);
            headless::ReleaseAllKeys();
            EXPECT_EQ(Text(d, IDC_EDGE_WIDTH), row.frame) << "F1 comes before the arrow keys";
            // F1 held while another window is active does nothing.
            headless::SetActive(hWndMain);
            headless::SetKeyDown(VK_F1, true);
            headless::Tick(d);
            headless::ReleaseAllKeys();
            // Makes the dialog active again before its Help button is clicked.
            headless::SetActive(d);
            headless::Click(d, IDC_EDGE_HELP);
            headless::Click(d, IDCANCEL);
        });
        const auto& h = headless::HelpRequests();
        // Two requests: F1 in the active dialog and the Help button. A third would mean that F1
        // also worked while the main window was active.
        ASSERT_EQ(h.size(), before + 2) << row.id;
        for (size_t i = before; i < h.size(); ++i) {
            EXPECT_EQ(h[i].command, (UINT)HELP_CONTEXT);
            EXPECT_EQ(h[i].data, (ULONG_PTR)row.help);
        }
    }
}
