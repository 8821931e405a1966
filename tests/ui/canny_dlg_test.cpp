// The Canny command and its dialog, driven as a user would through the
// headless backend: defaults on every opening, OK enabling, spins, the
// 100 ms arrow-key and F1 polling, Help, and the two ways OK refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "algorithms/canny/canny.h"
#include "core/frame.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_images.h"
#include "ui/canny_dlg.h"

using kvtest::AllPixels;
using kvtest::AppTest;

namespace {

const int kCannyCmd = 51704;

// Each test hands a script to the headless backend and then opens the dialog, directly through
// Open or by running the Canny command. The script plays the user's part while the modal call
// runs, so what it sees is checked inside the lambda or copied to locals. Afterwards the tests
// look at the dialog's result, the global CanInfo, the recorded message boxes and the pixels.
class CannyDlg : public AppTest {
protected:
    // CanInfo is global and outlives a dialog, so each test starts it from the same three values.
    // The refusal tests depend on this: they expect to find 2, 0.1 and 0.1 still there after a
    // failed OK.
    void SetUp() override {
        AppTest::SetUp();
        CanInfo = CannyInfo{2.0f, 0.1f, 0.1f};
    }
    // A test that stops early may leave a key held; releasing the keys here keeps it from stepping
    // a field in the next test.
    void TearDown() override {
        headless::ReleaseAllKeys();
        AppTest::TearDown();
    }
    // Opens dialog 431 over the main window with `script`; the dialog's result.
    INT_PTR Open(headless::DialogScript script) {
        // The script has to be registered first, because DialogBox does not return until the
        // dialog is over.
        headless::OnDialog(DLG_CANNY, std::move(script));
        return DialogBox(GetModuleHandle(nullptr), MAKEINTRESOURCE(DLG_CANNY), hWndMain, CannyDlgProc);
    }
    // Types the texts that are not null into sigma, t low and t high, clicks
    // OK, then runs `after` while the dialog may still be open.
    INT_PTR Submit(const char* sigma, const char* tlow, const char* thigh,
                   std::function<void(HWND)> after = {}) {
        // Captured by value, so the script owns its copy of `after`. A null text leaves the field
        // as the dialog opened it, while an empty string would clear it.
        return Open([=](HWND d) {
            if (sigma) headless::TypeText(d, IDC_CANNY_SIGMA, sigma);
            if (tlow) headless::TypeText(d, IDC_CANNY_TLOW, tlow);
            if (thigh) headless::TypeText(d, IDC_CANNY_THIGH, thigh);
            headless::Click(d, IDOK);
            if (after) after(d);
        });
    }
    static std::vector<std::string> Texts(HWND d) {
        return {headless::ItemText(d, IDC_CANNY_SIGMA), headless::ItemText(d, IDC_CANNY_TLOW),
                headless::ItemText(d, IDC_CANNY_THIGH)};
    }
    static bool OkEnabled(HWND d) { return IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE; }
    // A photograph-like image as the current image.
    void Photo(int w, int h, int bpp) {
        NewImage(w, h, bpp);
        kvtest::FillPhotoLike(&Image, 11);
    }
};

}  // namespace

TEST_F(CannyDlg, OpensWithTheDefaultsWhateverWasConfirmedLast) {
    // T high is left alone, so OK stores the 0.1 the dialog opened with. The other two texts
    // differ from the defaults, which makes a stored value distinguishable from an untouched one.
    EXPECT_EQ(Submit("3.5", "0.25", nullptr), 1);
    EXPECT_EQ(CanInfo.sigma, 3.5f);
    EXPECT_EQ(CanInfo.tlow, 0.25f);
    EXPECT_EQ(CanInfo.thigh, 0.1f);
    std::vector<std::string> shown;
    // CanInfo holds 3.5 and 0.25 by now, yet the fields must show 2 and 0.1: an opening fills them
    // from the defaults and not from the last confirmed values.
    EXPECT_EQ(Open([&](HWND d) {
                  shown = Texts(d);
                  headless::Click(d, IDCANCEL);
              }),
              0);
    EXPECT_EQ(shown, (std::vector<std::string>{"2.000000", "0.100000", "0.100000"}));
    EXPECT_EQ(CanInfo.sigma, 3.5f) << "Cancel keeps the values last confirmed";
    EXPECT_FALSE(headless::DialogLeftOpen());
}

TEST_F(CannyDlg, OkIsEnabledWhileTheLastNotifyingEditHoldsText) {
    Open([](HWND d) {
        EXPECT_TRUE(OkEnabled(d));
        headless::TypeText(d, IDC_CANNY_TLOW, "");
        EXPECT_FALSE(OkEnabled(d));
        headless::TypeText(d, IDC_CANNY_THIGH, "0.3");
        EXPECT_TRUE(OkEnabled(d)) << "t low is still empty, but t high notified last";
        // The opposite mix: t high holds 0.3, but the emptied sigma notified last, so OK goes
        // grey.
        headless::TypeText(d, IDC_CANNY_SIGMA, "");
        EXPECT_FALSE(OkEnabled(d));
        headless::TypeText(d, IDC_CANNY_SIGMA, "1");
        EXPECT_TRUE(OkEnabled(d));
        headless::Click(d, IDCANCEL);
    });
}

TEST_F(CannyDlg, SpinContinuesFromTheTypedValueAndWritesItsOwn) {
    Open([](HWND d) {
        // The spin still has 2 from the opening. Reaching 3.1 shows that it took over the typed 3
        // before adding its step of 0.1; without that the result would be 2.1.
        headless::TypeText(d, IDC_CANNY_SIGMA, "3");
        // Focus is moved away first, so that finding it on the sigma edit afterwards can only come
        // from the spin press.
        SetFocus(GetDlgItem(d, IDOK));
        headless::PressSpin(d, IDC_CANNY_SIGMA_SPIN, +1);
        EXPECT_EQ(headless::ItemText(d, IDC_CANNY_SIGMA), "3.100000");
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_CANNY_SIGMA)) << "pressing the spin focuses its edit";
        headless::PressSpin(d, IDC_CANNY_THIGH_SPIN, -1);
        EXPECT_EQ(headless::ItemText(d, IDC_CANNY_THIGH), "0.000000");
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_CANNY_THIGH));
        // Text that is not a number is not taken: the spin goes on from its
        // own value (0.1 from the opening).
        headless::TypeText(d, IDC_CANNY_TLOW, "x7");
        headless::PressSpin(d, IDC_CANNY_TLOW_SPIN, +1);
        EXPECT_EQ(headless::ItemText(d, IDC_CANNY_TLOW), "0.200000");
        headless::Click(d, IDCANCEL);
    });
}

// A tick compares the present value with the limit and then adds a full step, 0.5 for sigma and
// 0.05 for the thresholds, without clamping. Sigma 199.8 is below 200 and so becomes 200.3, while
// 200 itself stays put. Downwards, 0.5 becomes 0 but 0.1 does not move. One step can therefore
// leave a field out of range, and it is OK that refuses such a value.
TEST_F(CannyDlg, ArrowKeysStepTheFocusedFieldEveryTickTestingBeforeTheStep) {
    struct Case {
        const char* name;
        int edit;
        const char* text;
        bool up, down;
        const char* after;
    } cases[] = {
        {"sigma down", IDC_CANNY_SIGMA, "0.5", false, true, "0.000000"},
        {"sigma down below the limit", IDC_CANNY_SIGMA, "0.1", false, true, "0.100000"},
        {"sigma up", IDC_CANNY_SIGMA, "199.8", true, false, "200.300000"},
        {"sigma up at the limit", IDC_CANNY_SIGMA, "200", true, false, "200.000000"},
        {"t low up", IDC_CANNY_TLOW, "0.98", true, false, "1.030000"},
        {"t low up past the limit", IDC_CANNY_TLOW, "1.03", true, false, "1.030000"},
        {"t low down", IDC_CANNY_TLOW, "0.3", false, true, "0.250000"},
        {"t high down at the limit", IDC_CANNY_THIGH, "0", false, true, "0.000000"},
        {"t high down", IDC_CANNY_THIGH, "0.02", false, true, "-0.030000"},
        {"up wins over down", IDC_CANNY_THIGH, "0.5", true, true, "0.550000"},
        {"not a number", IDC_CANNY_TLOW, "1e-2", true, false, "1e-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open([&](HWND d) {
            // No SetFocus follows: the tick steps the focused field, so the case counts on typing
            // to leave the focus in this edit.
            headless::TypeText(d, c.edit, c.text);
            headless::SetKeyDown(VK_UP, c.up);
            headless::SetKeyDown(VK_DOWN, c.down);
            headless::Tick(d);
            // Released before the checks, so that the second tick finds no arrow down and must
            // leave the text as it is.
            headless::ReleaseAllKeys();
            EXPECT_EQ(headless::ItemText(d, c.edit), c.after);
            headless::Tick(d);  // keys released: nothing moves
            EXPECT_EQ(headless::ItemText(d, c.edit), c.after);
            headless::Click(d, IDCANCEL);
        });
    }
}

TEST_F(CannyDlg, ArrowKeysLeaveTheFieldsAloneWithoutAnEditFocused) {
    Open([](HWND d) {
        // Up is held during the tick, but the focus is on a button, so no field is chosen and all
        // three keep their opening texts.
        SetFocus(GetDlgItem(d, IDOK));
        headless::SetKeyDown(VK_UP, true);
        headless::Tick(d);
        headless::ReleaseAllKeys();
        EXPECT_EQ(Texts(d), (std::vector<std::string>{"2.000000", "0.100000", "0.100000"}));
        headless::Click(d, IDCANCEL);
    });
}

TEST_F(CannyDlg, F1WhileActiveAndTheHelpButtonOpenTopic714) {
    Open([](HWND d) {
        SetFocus(GetDlgItem(d, IDC_CANNY_SIGMA));
        headless::SetKeyDown(VK_F1, true);
        // Up is held together with F1 on purpose. Had the tick gone on to the arrows after asking
        // for help, sigma would read 2.5 instead of 2.
        headless::SetKeyDown(VK_UP, true);
        headless::Tick(d);
        // An ASSERT, since the next line indexes the list; on failure it leaves the script at
        // once.
        ASSERT_EQ(headless::HelpRequests().size(), 1u);
        EXPECT_EQ(headless::HelpRequests()[0].data, (ULONG_PTR)HELP_CTX_CANNY);
        EXPECT_EQ(headless::ItemText(d, IDC_CANNY_SIGMA), "2.000000") << "F1's tick does nothing else";
        // Another window active: F1 is not this dialog's, the arrow steps.
        headless::SetActive(hWndMain);
        // Both keys are still down and sigma still has the focus. The help count stays at 1 and
        // sigma goes from 2 to 2.5, so only F1 depends on the dialog being the active window.
        headless::Tick(d);
        EXPECT_EQ(headless::HelpRequests().size(), 1u);
        EXPECT_EQ(headless::ItemText(d, IDC_CANNY_SIGMA), "2.500000");
        headless::ReleaseAllKeys();
        headless::SetActive(d);
        headless::Click(d, IDC_CANNY_HELP);
        ASSERT_EQ(headless::HelpRequests().size(), 2u);
        EXPECT_EQ(headless::HelpRequests()[1].data, (ULONG_PTR)HELP_CTX_CANNY);
        EXPECT_EQ(headless::HelpRequests()[1].command, (UINT)HELP_CONTEXT);
        headless::Click(d, IDCANCEL);
    });
}

TEST_F(CannyDlg, UnreadableNumberKeepsTheDialogOpenOnItsField) {
    // Fields are read sigma, t low, t high: the first bad one decides.
    struct Case {
        const char* sigma;
        const char* tlow;
        const char* thigh;
        // Id of the edit that must hold the focus after the refused OK.
        int focus;
    } cases[] = {
        {"2", "abc", "0.1", IDC_CANNY_TLOW},
        {"1.5e0", "abc", "0.1", IDC_CANNY_SIGMA},
        {"2", "0.2", "+0.5", IDC_CANNY_THIGH},
        {"2", "0.2", " 0.5", IDC_CANNY_THIGH},
        {"x", "0.2", "1.5", IDC_CANNY_SIGMA},
    };
    // The texts show how strict the reading is: an exponent, a leading plus and a leading space
    // all count as unreadable. In the last case the unreadable sigma is met before the
    // out-of-range 1.5, so the dialog stays open instead of closing.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sigma << " / " << c.tlow << " / " << c.thigh);
        headless::ClearMessageBoxes();
        bool openAfterOk = false;
        HWND focusAfterOk = nullptr, expectFocus = nullptr;
        INT_PTR r = Submit(c.sigma, c.tlow, c.thigh, [&](HWND d) {
            // Visibility and focus are noted before the Cancel below, which takes the window away;
            // the handles can still be compared afterwards.
            openAfterOk = IsWindowVisible(d) != FALSE;
            focusAfterOk = GetFocus();
            expectFocus = GetDlgItem(d, c.focus);
            // OK did not end the dialog, so the script must. The result 0 checked below comes from
            // this Cancel.
            headless::Click(d, IDCANCEL);
        });
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(openAfterOk);
        EXPECT_EQ(focusAfterOk, expectFocus);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"});
        EXPECT_EQ(CanInfo.sigma, 2.0f);
        EXPECT_EQ(CanInfo.tlow, 0.1f);
        EXPECT_EQ(CanInfo.thigh, 0.1f);
    }
}

// A number that reads well but lies outside its range shows the same message as an unreadable one,
// yet ends the dialog with 0. Each field is read and range-checked before the next: with "-3" and
// "abc" the sigma decides, and the unreadable t low is never reached.
TEST_F(CannyDlg, NumberOutOfRangeClosesTheDialogAsCancelled) {
    struct Case {
        const char* sigma;
        const char* tlow;
        const char* thigh;
    } cases[] = {
        {"2", "0.1", "1.5"},      {"0.09", "0.1", "0.1"}, {"200.5", "0.1", "0.1"},
        {"2", "-0.1", "0.1"},     {"2", "1.01", "0.1"},   {"-3", "abc", "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sigma << " / " << c.tlow << " / " << c.thigh);
        headless::ClearMessageBoxes();
        bool closedByOk = false;
        // The script sends no Cancel, so a window already gone from view right after the click was
        // closed by OK itself.
        INT_PTR r = Submit(c.sigma, c.tlow, c.thigh, [&](HWND d) { closedByOk = IsWindowVisible(d) == FALSE; });
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(closedByOk);
        EXPECT_FALSE(headless::DialogLeftOpen());
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"});
        EXPECT_EQ(CanInfo.sigma, 2.0f);
        EXPECT_EQ(CanInfo.thigh, 0.1f);
    }
}

// Sigma may be exactly 0.1 or 200, and each threshold exactly 0 or 1. The second case also has t
// low 1 above t high 0: OK checks each field alone and does not compare the two.
TEST_F(CannyDlg, LimitsAreIncluded) {
    struct Case {
        const char *sigma, *tlow, *thigh;
        CannyInfo stored;
    } cases[] = {
        {"0.1", "0", "1", {0.1f, 0.0f, 1.0f}},
        {"200", "1", "0", {200.0f, 1.0f, 0.0f}},
        {"2", "0.1", "-0", {2.0f, 0.1f, 0.0f}},  // minus zero is zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        EXPECT_EQ(Submit(c.sigma, c.tlow, c.thigh), 1);
        EXPECT_EQ(CanInfo.sigma, c.stored.sigma);
        EXPECT_EQ(CanInfo.tlow, c.stored.tlow);
        EXPECT_EQ(CanInfo.thigh, c.stored.thigh);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CannyDlg, CommandRunsTheDetectorOnTheAreaWithUndo) {
    for (int bpp : {8, 24}) {
        SCOPED_TRACE(bpp);
        Photo(48, 40, bpp);
        SetArea(3, 4, 40, 33);
        const std::vector<uint8_t> before = AllPixels(&Image);
        // The expected result: the detector on a copy.
        kvtest::TestImage copy(48, 40, bpp);
        // The same size, depth and fill seed as in Photo, so both images start out with equal
        // pixels.
        kvtest::FillPhotoLike(copy.get(), 11);
        ASSERT_EQ(setimagearea(copy.get(), 3, 4, 40, 33), 0);
        // The copy is both source and destination.
        ASSERT_EQ(canny_edge(nullptr, 1.5f, 0.3f, 0.6f, copy.get(), copy.get()), 0);

        headless::OnDialog(DLG_CANNY, [](HWND d) {
            headless::TypeText(d, IDC_CANNY_SIGMA, "1.5");
            headless::TypeText(d, IDC_CANNY_TLOW, "0.3");
            headless::TypeText(d, IDC_CANNY_THIGH, "0.6");
            headless::Click(d, IDOK);
        });
        // Cleared so that the UF_MODIFIED found below must have been set by this command.
        UpdateFlag = 0;
        DoCommand(hWndMain, kCannyCmd, nullptr, 0);
        EXPECT_TRUE(Boxes().empty());
        // Whole images are compared, so a change outside the area would fail as well.
        EXPECT_EQ(AllPixels(&Image), AllPixels(copy.get()));
        EXPECT_NE(UpdateFlag & UF_MODIFIED, 0u);
        EXPECT_EQ(BackUp.yes, 1);
        // Command 121 undoes the edge detection: every pixel must return to the snapshot taken
        // before it.
        DoCommand(hWndMain, 121, nullptr, 0);
        EXPECT_EQ(AllPixels(&Image), before);
    }
}

TEST_F(CannyDlg, CommandRefusals) {
    // Depths refused before the dialog opens.
    for (int bpp : {1, 4}) {
        SCOPED_TRACE(bpp);
        NewImage(20, 20, bpp);
        headless::ClearMessageBoxes();
        bool opened = false;
        headless::OnDialog(DLG_CANNY, [&](HWND d) {
            opened = true;
            headless::Click(d, IDOK);
        });
        DoCommand(hWndMain, kCannyCmd, nullptr, 0);
        // The dialog never opened, so its script is still waiting; left there, it could be played
        // at a later opening.
        headless::ClearDialogScripts();
        EXPECT_FALSE(opened);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Image bits per pixel not supported by function"});
    }
    // Sigma 2 on an area 5 pixels high: the detector refuses after the undo
    // copy, the image is unchanged.
    Photo(30, 20, 8);
    // Corners are inclusive: rows 0 to 4 make the 5 pixels of height.
    SetArea(0, 0, 29, 4);
    const std::vector<uint8_t> before = AllPixels(&Image);
    headless::ClearMessageBoxes();
    headless::OnDialog(DLG_CANNY, [](HWND d) { headless::Click(d, IDOK); });
    DoCommand(hWndMain, kCannyCmd, nullptr, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"});
    EXPECT_EQ(BackUp.yes, 1);
    EXPECT_EQ(AllPixels(&Image), before);
    // Out of range in the dialog: nothing runs.
    SetArea(0, 0, 29, 19);
    headless::ClearMessageBoxes();
    headless::OnDialog(DLG_CANNY, [](HWND d) {
        SetFocus(GetDlgItem(d, IDC_CANNY_SIGMA));
        headless::TypeText(d, IDC_CANNY_SIGMA, "0.5");
        headless::SetKeyDown(VK_DOWN, true);
        // One Down tick takes sigma from 0.5 to 0, below its minimum of 0.1, so the OK that
        // follows refuses a value the arrow keys produced.
        headless::Tick(d);
        headless::ReleaseAllKeys();
        headless::Click(d, IDOK);
    });
    DoCommand(hWndMain, kCannyCmd, nullptr, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"});
    EXPECT_EQ(AllPixels(&Image), before);
    // An unreadable number left in the dialog: nothing runs either.
    headless::ClearMessageBoxes();
    headless::OnDialog(DLG_CANNY, [](HWND d) {
        headless::TypeText(d, IDC_CANNY_TLOW, "abc");
        headless::Click(d, IDOK);
    });
    DoCommand(hWndMain, kCannyCmd, nullptr, 0);
    // The script ends without Cancel, so the dialog is still up when it runs out; DoCommand
    // returns all the same and must not have touched the image.
    EXPECT_TRUE(headless::DialogLeftOpen());
    EXPECT_EQ(AllPixels(&Image), before);
}
