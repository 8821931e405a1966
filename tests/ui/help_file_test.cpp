// The help file the build puts beside the program: every context number the
// program can ask for (the menu rows, the dialogs, the contents) opens its
// topic through WinHelp, without a message.
#include <gtest/gtest.h>

#include <vector>

#include "core/command_table.h"
#include "tests/support/app_fixture.h"
#include "ui/canny_dlg.h"
#include "ui/edge_dlgs.h"
#include "ui/param_dialogs.h"

using HelpFile = kvtest::AppTest;

TEST_F(HelpFile, EveryContextOfTheProgramOpensItsTopic) {
    // The dialogs' own topics; the file dialogs ask for 700 and 701.
    std::vector<unsigned> contexts = {700, 701, HELP_CTX_DOUBLE, HELP_CTX_DALMORET, HELP_CTX_CONTOUR,
                                      HELP_CTX_BORBOR, HELP_CTX_FIBOR, HELP_CTX_CANNY};
    int n;
    const CommandRow* rows = CommandTable(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].helpContext) contexts.push_back(rows[i].helpContext);
    for (unsigned c : contexts) {
        EXPECT_TRUE(WinHelp(hWndMain, szHelpFileName, HELP_CONTEXT, c)) << c;
        EXPECT_EQ(headless::HelpViewer().context, c);
        EXPECT_FALSE(headless::HelpViewer().title.empty()) << c;
    }
    EXPECT_TRUE(WinHelp(hWndMain, szHelpFileName, HELP_CONTENTS, 0));
    EXPECT_EQ(headless::HelpViewer().context, 0u);
    EXPECT_TRUE(Boxes().empty());
}
