// The generic parameter dialogs driven as a user would: typed text, OK,
// arrow keys held over timer ticks, spin presses, F1; and the number helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/spin/spin.h"
#include "tests/support/app_fixture.h"
#include "ui/param_dialogs.h"

namespace {

using kvtest::AppTest;

// Values from 0 to 3e9 in size come out in fixed form with six decimals; the very large and very
// small ones switch to an exponent. The mantissa may start with 0, so 9e10 is 0.900000E11 and not
// 9.000000E10. 0.9999996 rounds up into the integer part and gives 1.000000.
TEST(DoubleToChar, FixedAndScientificTexts) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {90, "90.000000"},          {0.5, "0.500000"},        {-0.25, "-0.250000"},
        {-360, "-360.000000"},      {0, "0.000000"},          {2e11, "2.000000E11"},
        {1e-11, "0.100000E-10"},    {-2e11, "-2.000000E11"},  {9e10, "0.900000E11"},
        {0.1234565, "0.123457"},    {-1.5, "-1.500000"},      {3e9, "3000000000.000000"},
        {0.9999996, "1.000000"},
    };
    for (const Case& c : cases) {
        char buf[128];
        doubleToChar(c.x, buf);
        EXPECT_STREQ(buf, c.text) << c.x;
    }
}

// The check filters characters and does not parse a number: "1.2.3", an empty text and a lone "-"
// pass with 0, while a plus sign, an exponent, a space, a second minus or a trailing minus give
// -5.
TEST(CheckStrAsFloat, AcceptsDigitsDotsAndOneLeadingMinus) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"90", 0},    {"-0.5", 0}, {"1.2.3", 0}, {"", 0},      {"-", 0},
        {"+1", -5},   {"1e3", -5}, {" 1", -5},   {"--1", -5},  {"1-", -5},
    };
    for (const Case& c : cases) EXPECT_EQ(checkStrAsFloat(c.text, (int)std::strlen(c.text)), c.result) << c.text;
    // Only the first chrCount characters count, and the end of the text stops
    // the check even when chrCount is larger.
    EXPECT_EQ(checkStrAsFloat("12x", 2), 0);
    EXPECT_EQ(checkStrAsFloat("12", 100), 0);
}

// Each test gets a fresh fixture, so the values start again at 5, 7 and 9 whatever an earlier test
// confirmed.
class ParamDialogs : public AppTest {
protected:
    const char* labels[3] = {"Width", "Height", "Weight"};
    // The dialog writes confirmed values straight into this array through info, so the tests read
    // results here.
    int vals[3] = {5, 7, 9};
    // The limits are 3 and 101, both allowed, and with one argument only vals[0] is shown. A test
    // that wants three fields must change args and dlgbox together before it opens the dialog.
    IPinfo info{"Median", labels, vals, 3, 101, 1, DLG_ONE_ARG, nullptr};

    // ShowDlgBox receives just the owner window and finds its parameters through the global
    // DefInfo, so that must be set first. The result is 1 after an accepted OK, 0 after Cancel or
    // when the script leaves the dialog open, and -1 without a template.
    int Open() {
        DefInfo = &info;
        return ShowDlgBox(hWndMain);
    }
    bool OkEnabled(HWND dlg) { return IsWindowEnabled(GetDlgItem(dlg, IDOK)) != 0; }
};

TEST_F(ParamDialogs, IntegerLimitsRefuseAndKeepTheDialogOpen) {
    std::string caption, shown;
    // The script has to be registered before Open, which runs it. It captures locals by reference,
    // and they are still alive because Open is called in the same scope.
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) {
        char buf[64];
        GetWindowText(dlg, buf, sizeof buf);
        caption = buf;
        shown = headless::ItemText(dlg, 300);
        // One above the upper limit of 101.
        headless::TypeText(dlg, 300, "102");
        headless::Click(dlg, IDOK);
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 300));
    });
    EXPECT_EQ(Open(), 0);
    // Open also gives 0 for Cancel, so this is what shows that the refused OK did not close the
    // dialog.
    EXPECT_TRUE(headless::DialogLeftOpen());
    EXPECT_EQ(caption, "Median");
    EXPECT_EQ(shown, "5");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Invalid Data");
    EXPECT_EQ(vals[0], 5);

    // Without this the box from the refused 102 would still be listed and the check for no boxes
    // below would fail.
    headless::ClearMessageBoxes();
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) {
        // The limit itself must pass, which shows that the range includes its ends.
        headless::TypeText(dlg, 300, "101");
        headless::Click(dlg, IDOK);
    });
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(vals[0], 101);
    EXPECT_TRUE(Boxes().empty());

    // The confirmed value is what the dialog shows the next time.
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) { shown = headless::ItemText(dlg, 300); });
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(shown, "101");
}

TEST_F(ParamDialogs, RefusedTextsAndEmptyFields) {
    // "abc", "1.5" and "5x" are not whole numbers; 2 and -4 are, but lie below the minimum of 3.
    // For "5x" the unchanged 5 proves little, since reading just the digit would store 5 too, so
    // the box count is what shows the refusal.
    for (const char* text : {"abc", "1.5", "2", "-4", "5x"}) {
        headless::ClearMessageBoxes();
        headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) {
            headless::TypeText(dlg, 300, text);
            headless::Click(dlg, IDOK);
        });
        EXPECT_EQ(Open(), 0) << text;
        EXPECT_EQ(Boxes().size(), 1u) << text;
        EXPECT_EQ(vals[0], 5) << text;
    }
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) {
        EXPECT_TRUE(OkEnabled(dlg));
        headless::TypeText(dlg, 300, "");
        // The button follows the text as it changes, with no OK press in between: empty disables
        // it, any new digit enables it again.
        EXPECT_FALSE(OkEnabled(dlg));
        headless::TypeText(dlg, 300, "9");
        EXPECT_TRUE(OkEnabled(dlg));
        headless::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(Open(), 0);
    EXPECT_FALSE(headless::DialogLeftOpen());
    EXPECT_EQ(vals[0], 5);
}

TEST_F(ParamDialogs, ThreeValuesAreCheckedFromTheLastAndKeepWhatPassed) {
    // Value k is shown in control 300 + k and its label in 320 + k.
    info.args = 3;
    info.dlgbox = DLG_THREE_ARGS;
    headless::OnDialog(DLG_THREE_ARGS, [&](HWND dlg) {
        EXPECT_EQ(headless::ItemText(dlg, 320), "Width");
        EXPECT_EQ(headless::ItemText(dlg, 322), "Weight");
        headless::TypeText(dlg, 300, "11");
        headless::TypeText(dlg, 301, "999");
        headless::TypeText(dlg, 302, "13");
        // Checking runs from 302 down to 300. 13 passes and is stored, 999 exceeds 101 and stops
        // the pass, so the valid 11 in field 300 is never stored.
        headless::Click(dlg, IDOK);
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 301));
        // Cancel does not take back the 13 that the refused OK had already stored.
        headless::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(vals[2], 13);  // validated before the refused field
    EXPECT_EQ(vals[1], 7);
    EXPECT_EQ(vals[0], 5);
}

TEST_F(ParamDialogs, ArrowKeysStepTheFocusedFieldWithinTheLimits) {
    // One below the limit, so the first tick reaches 101 and the second must leave it there.
    vals[0] = 100;
    std::string after1, after2, down;
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) {
        SetFocus(GetDlgItem(dlg, 300));
        // The key stays down until it is released below, and each tick while it is held tries one
        // step on the field with the focus.
        headless::SetKeyDown(VK_UP, true);
        headless::Tick(dlg);
        after1 = headless::ItemText(dlg, 300);
        headless::Tick(dlg);
        after2 = headless::ItemText(dlg, 300);
        headless::SetKeyDown(VK_DOWN, true);  // Up wins when both are held
        headless::Tick(dlg);
        headless::SetKeyDown(VK_UP, false);
        // Down is still held here, so the first tick gives 3 and the second stays at 3, the lower
        // limit.
        headless::TypeText(dlg, 300, "4");
        headless::Tick(dlg);
        headless::Tick(dlg);
        down = headless::ItemText(dlg, 300);
        headless::SetKeyDown(VK_DOWN, false);
        headless::Click(dlg, IDOK);
    });
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(after1, "101");
    EXPECT_EQ(after2, "101");
    EXPECT_EQ(down, "3");
    EXPECT_EQ(vals[0], 3);
}

TEST_F(ParamDialogs, SpinContinuesFromTheTypedValueAndStopsAtTheLimit) {
    std::string up, top;
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) {
        headless::TypeText(dlg, 300, "40");
        // Spin control 100 works on field 300. It must start from the typed 40 and give 41;
        // continuing from the stored 5 would give 6.
        headless::PressSpin(dlg, 100, +1);
        up = headless::ItemText(dlg, 300);
        headless::TypeText(dlg, 300, "101");
        headless::PressSpin(dlg, 100, +1);
        top = headless::ItemText(dlg, 300);
        headless::Click(dlg, IDOK);
    });
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(up, "41");
    EXPECT_EQ(top, "101");
}

TEST_F(ParamDialogs, MatrixShowsItsBytesAndRefusesAByteOutOfRange) {
    signed char m[10] = {0, -1, 0, -1, 5, -1, 0, -1, 0, 1};
    const char* none[1] = {""};
    // The value pointer is typed as int*, so the bytes are passed through a cast, and the last
    // member hands over the same array as bytes. The limits of -127 and 127 refuse -128 although a
    // signed char can hold it.
    IPinfo conv{"Convolution", none, reinterpret_cast<int*>(m), -127, 127, 10, DLG_MATCONV, m};
    std::string cells;
    headless::OnDialog(DLG_MATCONV, [&](HWND dlg) {
        // Every cell is followed by a space, so the expected text ends with one as well.
        for (int k = 0; k < 10; ++k) cells += headless::ItemText(dlg, 300 + k) + " ";
        headless::TypeText(dlg, 304, "-128");
        headless::Click(dlg, IDOK);
        // The refused OK left the dialog open, so the same script can correct the cell and press
        // again. The single box counted below comes from the first press.
        headless::TypeText(dlg, 304, "9");
        headless::TypeText(dlg, 309, "-3");
        headless::Click(dlg, IDOK);
    });
    DefInfo = &conv;
    EXPECT_EQ(ShowDlgBox(hWndMain), 1);
    EXPECT_EQ(cells, "0 -1 0 -1 5 -1 0 -1 0 1 ");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Invalid Data");
    EXPECT_EQ(m[4], 9);
    EXPECT_EQ(m[9], -3);
    EXPECT_EQ(m[1], -1);
}

// Real values have their own path, with the global DefInfoFloat and ShowDoubleDlgBox in place of
// DefInfo and ShowDlgBox.
class RealDialog : public AppTest {
protected:
    const char* label[1] = {"Angle"};
    double angle = 90;
    IPinfoFloat info{"Rotate", label, &angle, -360, 360};
    int Open() {
        DefInfoFloat = &info;
        return ShowDoubleDlgBox(hWndMain);
    }
};

TEST_F(RealDialog, ShowsStepsAndAcceptsTypedValuesBeyondTheLimits) {
    std::string shown, stepped;
    headless::OnDialog(DLG_DOUBLE, [&](HWND dlg) {
        shown = headless::ItemText(dlg, 300);
        SetFocus(GetDlgItem(dlg, 300));
        headless::SetKeyDown(VK_UP, true);
        // One tick adds 0.1, from 90 to 90.1.
        headless::Tick(dlg);
        headless::SetKeyDown(VK_UP, false);
        stepped = headless::ItemText(dlg, 300);
        // The exponent letter is refused, as checkStrAsFloat refuses the same text, and the dialog
        // stays open for the next try.
        headless::TypeText(dlg, 300, "1e3");
        headless::Click(dlg, IDOK);
        // Twice the upper limit of 360, yet OK stores it: the limits hold back the arrow steps,
        // not typed text.
        headless::TypeText(dlg, 300, "720");
        headless::Click(dlg, IDOK);
    });
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(shown, "90.000000");
    EXPECT_EQ(stepped, "90.100000");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Invalid Data");
    EXPECT_EQ(angle, 720.0);
}

TEST_F(RealDialog, StepTestsBeforeSteppingAndF1OpensItsTopic) {
    // Less than one step of 0.1 below 360. The first tick sees a value under the limit and adds
    // the step, giving 360.05; the second sees it past the limit and does nothing.
    angle = 359.95;
    std::string past;
    headless::OnDialog(DLG_DOUBLE, [&](HWND dlg) {
        SetFocus(GetDlgItem(dlg, 300));
        headless::SetKeyDown(VK_UP, true);
        headless::Tick(dlg);
        headless::Tick(dlg);
        headless::SetKeyDown(VK_UP, false);
        past = headless::ItemText(dlg, 300);
        headless::SetKeyDown(VK_F1, true);
        headless::Tick(dlg);
        headless::SetKeyDown(VK_F1, false);
        headless::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(Open(), 0);
    // Cancel drops the stepped text, so the variable still holds exactly what was put in.
    EXPECT_EQ(angle, 359.95);
    EXPECT_EQ(past, "360.050000");  // one step passes the limit, the next is refused
    ASSERT_EQ(headless::HelpRequests().size(), 1u);
    EXPECT_EQ(headless::HelpRequests()[0].data, 703u);
}

TEST_F(ParamDialogs, DialogIsCentredOverItsOwnerAndKeptOnTheScreen) {
    MoveWindow(hWndMain, 100, 50, 600, 400, FALSE);
    RECT rc{};
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) { GetWindowRect(dlg, &rc); });
    Open();
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // The dialog's size comes from its template, so the test measures it. A width of 200, for
    // example, would put the left edge at 100 + 200 = 300.
    EXPECT_EQ(rc.left, 100 + (600 - w) / 2);
    EXPECT_EQ(rc.top, 50 + (400 - h) / 2);

    headless::SetScreenSize(640, 480);
    // The owner's centre is now at x 800, y -100, outside the 640 x 480 screen. The centred dialog
    // would be off screen too, so it is pushed back until its right edge is at 640 and its top at
    // 0.
    MoveWindow(hWndMain, 500, -300, 600, 400, FALSE);
    headless::OnDialog(DLG_ONE_ARG, [&](HWND dlg) { GetWindowRect(dlg, &rc); });
    Open();
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.top, 0);
}

TEST_F(ParamDialogs, MissingTemplateGivesMinusOne) {
    // No template has this number, and the -1 keeps that failure apart from the 0 of a cancelled
    // dialog.
    info.dlgbox = 999;
    EXPECT_EQ(Open(), -1);
}

}  // namespace
