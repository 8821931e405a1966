// The threshold and smoothing commands through the command table: dialog,
// depth check, frame, refresh value, report, undo.
#include <gtest/gtest.h>

#include <functional>

#include "algorithms/filters/binomial.h"
#include "algorithms/filters/flou.h"
#include "algorithms/filters/homogene.h"
#include "algorithms/filters/median.h"
#include "algorithms/thresholds/thresholds.h"
#include "commands/filter_cmds.h"
#include "commands/threshold_cmds.h"
#include "core/command_table.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_images.h"

using kvtest::AllPixels;
using kvtest::AppTest;

namespace {

// One row drives the tests: typed goes into the dialog and run calls the routine directly, so the
// numbers in both must agree for the comparison to mean anything.
struct Cmd {
    int id;
    const char* name;
    int dialog;                       // template, 0 for none
    std::vector<std::string> typed;   // one per value
    bool checks_before_dialog;        // refuses a wrong depth without a dialog
    bool fixed_27;                    // refresh 27 whatever the image
    std::function<int(imgdes*)> run;  // the routine with the typed values
};

const std::vector<Cmd>& Commands() {
    // The third number of median is 0 for the plain filter and the weight 4 for the weighted one:
    // both commands share a routine.
    static const std::vector<Cmd> c = {
        {51682, "otsu", 0, {}, false, false, [](imgdes* i) { return otsu(i, i); }},
        {51683, "pun", 0, {}, false, false, [](imgdes* i) { return pun(i, i); }},
        {51684, "kapur", 0, {}, false, false, [](imgdes* i) { return kapur(i, i); }},
        {51686, "kittler", 0, {}, false, false, [](imgdes* i) { return kittler(i, i); }},
        {51685, "abutaleb", 400, {"8"}, true, true, [](imgdes* i) { return abutaleb(8, i, i); }},
        {51688, "averaging", 400, {"9"}, false, true, [](imgdes* i) { return averaging(9, i, i); }},
        {51705, "binomial", 400, {"7"}, false, true, [](imgdes* i) { return binomial(7, i, i); }},
        {51689, "median", 401, {"5", "3"}, true, true, [](imgdes* i) { return median(5, 3, 0, i, i); }},
        {51706, "cwmedian", 402, {"3", "5", "4"}, true, true, [](imgdes* i) { return median(3, 5, 4, i, i); }},
        {51698, "homogene", 400, {"12"}, true, true, [](imgdes* i) { return homogene(12, i, i); }},
        {51691, "straighten", 400, {"13"}, true, true, [](imgdes* i) { return straighten(13, i, i); }},
    };
    return c;
}

class OwnCommands : public AppTest {
protected:
    // Counted in the scripts that Answer installs, so a test can tell a refusal before the dialog
    // from one after it.
    int dialogs_shown = 0;

    // The next dialog of `c` gets its values typed and OK (or Cancel).
    void Answer(const Cmd& c, bool ok = true) {
        // Without a dialog nothing is installed; a script left over could answer a later command's
        // dialog.
        if (!c.dialog) return;
        // The script holds its own copy of c, because it runs later, when the command opens its
        // dialog. Value k goes into edit 300 + k: for cwmedian 3, 5 and 4 into 300, 301 and 302.
        headless::OnDialog(c.dialog, [this, c, ok](HWND dlg) {
            ++dialogs_shown;
            for (size_t k = 0; k < c.typed.size(); ++k) headless::TypeText(dlg, 300 + (int)k, c.typed[k]);
            headless::Click(dlg, ok ? IDOK : IDCANCEL);
        });
    }
    // Runs the table row's handler directly, so that UpdateFlag still holds
    // what the command ORed into it (the repaint clears some bits).
    void Run(const Cmd& c) {
        const CommandRow* row = FindCommand(c.id);
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_NE(row, nullptr) << c.name;
        ASSERT_NE(row->handler, nullptr) << c.name;
        // The command ORs its value into the flag, so a leftover bit would spoil the exact
        // comparison with 25 or 27.
        UpdateFlag = 0;
        row->handler(hWndMain);
    }
    void Photo(int bpp) {
        NewImage(40, 30, bpp);
        // The seed 31 is repeated where the expected image is filled; both must match, or the
        // routine would start from different pixels.
        kvtest::FillPhotoLike(&Image, 31);
    }
};

}  // namespace

TEST_F(OwnCommands, RowsCarryTheBatchNamesAndRecords) {
    const struct {
        int id;
        const IPinfo* rec;
    } recs[] = {{51685, &AbutalebInfo}, {51688, &AveragingInfo}, {51705, &BinomialInfo}, {51689, &MedianInfo},
                {51706, &CWMedianInfo}, {51698, &HomogeneInfo}, {51691, &StraightenInfo}};
    for (const auto& r : recs) {
        const CommandRow* row = FindCommand(r.id);
        ASSERT_NE(row, nullptr) << r.id;
        EXPECT_EQ(row->params, r.rec) << r.id;
    }
    for (const Cmd& c : Commands()) {
        const CommandRow* row = FindCommand(c.id);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(CommandBatchName(row), c.name);
    }
}

TEST_F(OwnCommands, RecordsHoldTheirCaptionsDefaultsAndLimits) {
    const struct {
        const IPinfo* rec;
        const char* cap;
        std::vector<std::string> labels;
        std::vector<int> vals;
        int min, max, dlg;
    } cases[] = {
        {&AbutalebInfo, "Threshold by Abutaleb Method", {"Windows width"}, {5}, 3, 101, 400},
        {&AveragingInfo, "Blur by Averaging Method", {"Windows width"}, {7}, 3, 101, 400},
        {&BinomialInfo, "Binomial Filter Method", {"Windows width"}, {5}, 3, 101, 400},
        {&MedianInfo, "Median Filter", {"Width", "Height"}, {3, 3}, 3, 101, 401},
        {&CWMedianInfo, "Centered Weighted Median", {"Width", "Height", "Weight"}, {3, 3, 3}, 3, 101, 402},
        {&HomogeneInfo, "Homegenization", {"Windows width"}, {45}, 3, 511, 400},
        {&StraightenInfo, "Straighten", {"Windows width"}, {45}, 3, 511, 400},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.rec->cap, c.cap);
        // ASSERT, because the loop below indexes labels and vals by args. The values are the
        // records' defaults, so the check relies on other tests putting back what they changed.
        ASSERT_EQ(c.rec->args, (int)c.labels.size()) << c.cap;
        for (int k = 0; k < c.rec->args; ++k) {
            EXPECT_EQ(c.rec->pstr[k], c.labels[k]) << c.cap;
            EXPECT_EQ(c.rec->val[k], c.vals[k]) << c.cap;
        }
        EXPECT_EQ(c.rec->min, c.min) << c.cap;
        EXPECT_EQ(c.rec->max, c.max) << c.cap;
        EXPECT_EQ(c.rec->dlgbox, c.dlg) << c.cap;
    }
}

TEST_F(OwnCommands, ResultIsTheRoutinesWithTheRefreshValueAndUndoRestores) {
    // Records keep their values for the run: put them back afterwards.
    const int av = AveragingVals[0], bi = BinomialVals[0], ab = AbutalebVals[0], ho = HomogeneVals[0],
              st = StraightenVals[0];
    const int me[2] = {MedianVals[0], MedianVals[1]}, cw[3] = {CWMedianVals[0], CWMedianVals[1], CWMedianVals[2]};
    for (const Cmd& c : Commands()) {
        for (int bpp : {8, 24}) {
            Photo(bpp);
            kvtest::TestImage want(40, 30, bpp);
            kvtest::FillPhotoLike(want.get(), 31);
            // The routine runs in place on a second image with the same content, before the
            // command touches the current one.
            ASSERT_EQ(c.run(want.get()), 0) << c.name;
            const auto before = AllPixels(&Image);
            Answer(c);
            Run(c);
            EXPECT_TRUE(headless::MessageBoxes().empty()) << c.name;
            EXPECT_EQ(AllPixels(&Image), AllPixels(want.get())) << c.name << " " << bpp;
            // 25 is expected for an 8-bit gray image and a command without the fixed value: otsu
            // gives 25 at 8 bits and 27 at 24, abutaleb 27 at both.
            const unsigned refresh = (c.fixed_27 || bpp == 24) ? 27u : 25u;
            EXPECT_EQ(UpdateFlag, refresh) << c.name << " " << bpp;
            // Undo goes through DoCommand, after UpdateFlag was read, since the repaint there
            // clears bits of the flag.
            DoCommand(hWndMain, 121, nullptr, 0);
            EXPECT_EQ(AllPixels(&Image), before) << c.name << " undo";
        }
        // The dialog offers the values just confirmed.
        if (c.dialog) {
            std::vector<std::string> shown;
            // Nothing is typed this time: the texts are read as the dialog opens, then it is
            // cancelled so that the record keeps its values.
            headless::OnDialog(c.dialog, [&](HWND dlg) {
                for (size_t k = 0; k < c.typed.size(); ++k) shown.push_back(headless::ItemText(dlg, 300 + (int)k));
                headless::Click(dlg, IDCANCEL);
            });
            Run(c);
            EXPECT_EQ(shown, c.typed) << c.name;
        }
    }
    AveragingVals[0] = av, BinomialVals[0] = bi, AbutalebVals[0] = ab, HomogeneVals[0] = ho, StraightenVals[0] = st;
    MedianVals[0] = me[0], MedianVals[1] = me[1];
    CWMedianVals[0] = cw[0], CWMedianVals[1] = cw[1], CWMedianVals[2] = cw[2];
}

TEST_F(OwnCommands, PaletteAndOneBitImagesAreReportedAndUnchanged) {
    const std::string want = "Image bits per pixel not supported by function";
    for (const Cmd& c : Commands()) {
        for (int bpp : {1, 8}) {
            NewImage(24, 20, bpp);
            for (int y = 0; y < 20; ++y)
                for (unsigned b = 0; b < Image.buffwidth; ++b) img_row(&Image, y)[b] = (uint8_t)(y * 29 + b * 7);
            if (bpp == 8) {
                Image.imgtype = 0;  // a palette colour image
                // The program's palette-colour flag is derived state, so it is refreshed after
                // imgtype is changed by hand.
                UpdatePaletteColorImage();
            }
            const auto before = AllPixels(&Image);
            headless::ClearMessageBoxes();
            // A command that checks the depth first leaves its script unused; without this the
            // next command's dialog could be answered by it.
            headless::ClearDialogScripts();
            dialogs_shown = 0;
            Answer(c);
            Run(c);
            EXPECT_EQ(Boxes(), std::vector<std::string>{want}) << c.name << " " << bpp;
            EXPECT_EQ(AllPixels(&Image), before) << c.name << " " << bpp;
            // Commands that check late show their dialog once and then refuse: averaging gives 1,
            // median 0, and otsu, without a dialog, 0.
            EXPECT_EQ(dialogs_shown, (c.dialog && !c.checks_before_dialog) ? 1 : 0) << c.name << " " << bpp;
        }
    }
}

TEST_F(OwnCommands, CancelChangesNothing) {
    for (const Cmd& c : Commands()) {
        if (!c.dialog) continue;
        Photo(24);
        const auto before = AllPixels(&Image);
        Answer(c, false);
        Run(c);
        EXPECT_EQ(AllPixels(&Image), before) << c.name;
        // Run cleared the flag, so 0 shows that the cancelled command ORed nothing in, not even a
        // repaint value.
        EXPECT_EQ(UpdateFlag, 0u) << c.name;
        EXPECT_TRUE(headless::MessageBoxes().empty()) << c.name;
    }
}

TEST_F(OwnCommands, WindowLargerThanTheAreaIsReportedAsInvalidData) {
    for (const Cmd& c : Commands()) {
        if (!c.dialog) continue;
        Photo(8);
        SetArea(10, 10, 13, 14);  // 4 x 5: every typed window but 3 x 3 is too large
        Cmd big = c;
        // 7 lies within the records' limits (from 3 up to 101 or 511), so the dialog accepts it
        // and the refusal comes from the routine, which finds the 4 x 5 area too small.
        for (std::string& v : big.typed) v = "7";
        const auto before = AllPixels(&Image);
        headless::ClearMessageBoxes();
        Answer(big);
        Run(big);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"}) << c.name;
        EXPECT_EQ(AllPixels(&Image), before) << c.name;
    }
}
