// The field tables the dialogs, the batch runner and --list share: every
// field of every command names controls its dialog's template has, of the
// right class, and its limits read as --list shows them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "ui/canny_dlg.h"
#include "ui/dlg_field.h"
#include "ui/edge_dlgs.h"
#include "ui/param_dialogs.h"

namespace {

// Window class of the first template item with this id, or null when there is none. EXPECT_STREQ
// accepts null and reports a mismatch, so a missing control fails the test without a crash.
const char* classOf(const DLGRES* t, int id) {
    for (int i = 0; i < t->count; ++i)
        if (t->items[i].id == id) return t->items[i].cls;
    return nullptr;
}

}  // namespace

TEST(DlgFields, EveryCommandFieldNamesControlsOfItsTemplate) {
    int n;
    const CommandRow* rows = CommandTable(&n);
    int withFields = 0;
    for (int i = 0; i < n; ++i) {
        int dialogId = 0;
        std::vector<DlgField> fields;
        // Commands without dialog fields are skipped, not failed.
        if (!CommandDlgFields(&rows[i], &dialogId, &fields)) continue;
        ++withFields;
        const DLGRES* t = kv_find_dialog_resource(dialogId);
        ASSERT_NE(t, nullptr) << rows[i].id;
        for (const DlgField& f : fields) {
            SCOPED_TRACE(testing::Message() << rows[i].id << " " << f.name);
            ASSERT_NE(f.name, nullptr);
            // For radio fields `spin` is the number of buttons, which must have consecutive ids
            // from `ctl`: with 3, the ids ctl, ctl + 1 and ctl + 2 are checked.
            if (f.kind == DF_RADIO) {
                ASSERT_GE(f.spin, 2);
                for (int k = 0; k < f.spin; ++k) EXPECT_STREQ(classOf(t, f.ctl + k), "BUTTON") << k;
            } else {
                EXPECT_STREQ(classOf(t, f.ctl), "EDIT");
                // Zero means the edit has no spin control.
                if (f.spin) {
                    EXPECT_STREQ(classOf(t, f.spin), "SpinCont");
                }
            }
        }
    }
    // Without this the test would pass with nothing checked if every command were skipped.
    EXPECT_GT(withFields, 0);
}

// Integer limits print as low..high and real ones gain " (real)". FRAME's upper limit depends on
// the area, so it prints as a formula instead of a number.
TEST(DlgFields, LimitsAsListShowsThem) {
    static const char* const labels[] = {"Width"};
    int vals[1] = {3};
    IPinfo info = {"c", (const char**)labels, vals, 3, 101, 1, DLG_ONE_ARG, nullptr};
    double dv = 90;
    IPinfoFloat finfo = {"c", (const char**)labels, &dv, -360, 360};
    struct Case {
        DlgField field;
        const char* limits;
        const char* name;
    };
    const Case cases[] = {
        {ParamDlgField(&info, 0), "3..101", "Width"},
        {DoubleDlgField(&finfo), "-360..360 (real)", "Width"},
        {CannyFields.fields[0], "0.1..200 (real)", "SIGMA"},
        {CannyFields.fields[1], "0..1 (real)", "TLOW"},
        {DalmoretFields.fields[0], "0..2", "MODE"},
        {DalmoretFields.fields[1], "3..min(area_w,area_h)/2", "FRAME"},
        {BorborFields.fields[3], "0..4", "OP"},
        {BorborFields.fields[4], "0.1..10 (real)", "BETA"},
        {BorborFields.fields[5], "0..1", "K"},
        {FiborFields.fields[3], "0.1..10 (real)", "DELTA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DlgFieldLimits(c.field), c.limits) << c.name;
        EXPECT_STREQ(c.field.name, c.name);
    }
    // The matrix names its cells row by row, then the divisor.
    IPinfo matrix = {"m", nullptr, nullptr, -127, 127, 10, DLG_MATCONV, nullptr};
    // This matrix has no labels, so the names come from the index: 5 is row 5 / 3 + 1 = 2 and
    // column 5 % 3 + 1 = 3, hence K23. Nine cells use 0 to 8, which leaves 9 for the divisor.
    EXPECT_STREQ(ParamDlgField(&matrix, 0).name, "K11");
    EXPECT_STREQ(ParamDlgField(&matrix, 5).name, "K23");
    EXPECT_STREQ(ParamDlgField(&matrix, 9).name, "DIVISOR");
    EXPECT_EQ(ParamDlgField(&matrix, 9).ctl, IDC_PARAM_EDIT0 + 9);
}
