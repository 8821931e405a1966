// The File menu's commands through DoCommand with the scripted open and save
// dialogs: what each changes (names, type, modified flag, recent files), the
// question before changes are lost, the dialogs' hooks, and long paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "files/file_cmds.h"
#include "shell/view.h"
#include "tests/files/files_util.h"
#include "tests/support/app_fixture.h"

namespace {

using headless::FileDlgOk;
using headless::FileDlgTypeName;

// Drives the program's file commands by number through DoCommand and then checks the global state
// they leave: names, file type, modified flag, image, recent files and caption. A script for a
// file dialog is queued before the command that opens it, because the dialog runs inside that
// command. Scripts are used up in queue order, one per dialog, and the headless layer records the
// dialogs, message boxes and help requests for the checks afterwards. Real files live in a
// temporary folder owned by the fixture, while the image and the names are globals, so steps
// inside a test build on each other. A second, smaller suite checks how the recent files appear in
// the File popup.
class FileCmds : public kvtest::AppTest {
protected:
    kvf::TempDir dir;

    // A photo-like file of this size and depth, written through the table.
    std::string MakeFile(const std::string& name, int w, int h, int bpp, int ftype) {
        // The checks here are EXPECTs, so a failed save is reported but the path is still
        // returned. The extension and ftype are passed separately and may disagree, which one test
        // below relies on.
        kvtest::TestImage t;
        EXPECT_EQ(allocimage(&t.d, w, h, bpp), 0);
        kvtest::FillPhotoLike(&t.d, (uint32_t)w);
        std::string p = dir.file(name);
        EXPECT_EQ(save_file(p.c_str(), &t.d, ftype), 0);
        return p;
    }
    static void Answer(const std::string& path) {
        // The path is captured by value because the script runs later, when Answer has returned
        // and its argument may be gone.
        headless::OnFileDialog([path](HWND d) {
            FileDlgTypeName(d, path);
            FileDlgOk(d);
        });
    }
    static void CancelDialog() {
        headless::OnFileDialog([](HWND d) { headless::FileDlgCancel(d); });
    }
    void Open(const std::string& path) {
        // The answer has to be queued first, since DoCommand does not come back until the dialog
        // is finished. With UF_MODIFIED set, the question about saving would come before this
        // dialog.
        Answer(path);
        DoCommand(hWndMain, 101, nullptr, 0);
    }
    static bool Exists(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0;
    }
    std::string Caption() {
        // GetWindowText cuts the text to fit the buffer, so a caption longer than 255 characters
        // would come back shortened.
        char buf[256];
        GetWindowText(hWndMain, buf, sizeof buf);
        return buf;
    }
};

TEST_F(FileCmds, OpenSetsTheNamesTheTypeAndTheRecentListAndCancelChangesNothing) {
    std::string a = MakeFile("a.bmp", 40, 30, 8, 10);
    Open(a);
    EXPECT_STREQ(szFileName, a.c_str());
    EXPECT_STREQ(szRealFile, "a.bmp");
    // Type 10 is what MakeFile wrote, so opening takes the type from the file; a BMP saved through
    // the 8-bit list further down gets type 9 instead.
    EXPECT_EQ(WrFileType, 10);
    EXPECT_EQ(img_width(&Image), 40);
    EXPECT_EQ(Caption(), "KORVANE - a.bmp (40 x 30 x 8)");
    EXPECT_EQ(UpdateFlag & UF_MODIFIED, 0u);
    ASSERT_EQ(MRUfilenames.count, 1);
    EXPECT_STREQ(MRUfilenames.name[0], a.c_str());
    // The open dialog opens in the image's folder, with its own filters.
    CancelDialog();
    DoCommand(hWndMain, 101, nullptr, 0);
    const auto& rec = headless::FileDialogs().back();
    EXPECT_EQ(rec.folder, dir.path);
    // Labels and patterns alternate in this list, so four strings make two filters, and index 3 is
    // the pattern of the second.
    ASSERT_EQ(rec.filters.size(), 4u);
    EXPECT_EQ(rec.filters[0], "All Importable Files");
    EXPECT_EQ(rec.filters[3], "*.*");
    EXPECT_STREQ(szFileName, a.c_str());
    EXPECT_STREQ(szRealFile, "a.bmp");
    EXPECT_EQ(img_width(&Image), 40);
}

TEST_F(FileCmds, AFailedOpenLeavesABlankUntitledImageAndReportsTheName) {
    std::string bad = dir.file("broken.png");
    kvf::WriteBytes(bad, {1, 2, 3, 4, 5});
    Open(bad);
    EXPECT_STREQ(szRealFile, "untitled");
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_NE(headless::MessageBoxes()[0].text.find("broken.png"), std::string::npos);
    // Looks at the first row only, but over the whole buffwidth, so any bytes beyond the visible
    // width must be zero too.
    for (unsigned i = 0; i < Image.buffwidth; ++i) EXPECT_EQ(img_row(&Image, 0)[i], 0);
    EXPECT_EQ(MRUfilenames.count, 0);
}

TEST_F(FileCmds, SaveAsCancelledKeepsTheNamesAndSavedAsTakesThemOn) {
    std::string a = MakeFile("a.png", 20, 18, 8, 14);
    Open(a);
    // Set by hand because opening leaves the flag clear; it lets the test tell a cancelled Save
    // As, which keeps it, from a finished one, which clears it.
    UpdateFlag |= UF_MODIFIED;
    CancelDialog();
    DoCommand(hWndMain, 103, nullptr, 0);
    EXPECT_STREQ(szFileName, a.c_str());
    EXPECT_STREQ(szRealFile, "a.png");
    EXPECT_NE(UpdateFlag & UF_MODIFIED, 0u);

    std::string b = dir.file("b.bmp");
    headless::OnFileDialog([&](HWND d) {
        headless::FileDlgSelectType(d, 2);  // 8-bit list: BIF, BMP, ...
        // Only "b" is typed: the folder comes from the dialog and ".bmp" from the type selected
        // just before.
        FileDlgTypeName(d, "b");
        FileDlgOk(d);
    });
    DoCommand(hWndMain, 103, nullptr, 0);
    EXPECT_TRUE(Exists(b));
    EXPECT_STREQ(szFileName, b.c_str());
    EXPECT_STREQ(szRealFile, "b.bmp");
    EXPECT_EQ(WrFileType, 9);
    EXPECT_EQ(UpdateFlag & UF_MODIFIED, 0u);
    EXPECT_EQ(Caption(), "KORVANE - b.bmp (20 x 18 x 8)");
    EXPECT_STREQ(MRUfilenames.name[0], b.c_str());
    // The save dialog offered the 8-bit types with the image's type selected.
    const auto& rec = headless::FileDialogs()[1];
    // Record 0 is the open dialog, 1 the cancelled Save As and 2 the accepted one, so these values
    // still describe a.png.
    EXPECT_TRUE(rec.save);
    EXPECT_EQ(rec.name, "a.png");
    EXPECT_EQ(rec.folder, dir.path);
    EXPECT_EQ(rec.filterIndex, 9u);  // PNG in the 8-bit list
    EXPECT_EQ(rec.filters[0], "BIF");
    EXPECT_EQ(rec.filters[1], "*.bif");
    EXPECT_NE(rec.flags & OFN_OVERWRITEPROMPT, 0u);
}

TEST_F(FileCmds, SaveAreaWritesTheAreaUnderItsOwnNameAndKeepsTheImagesNamesTypeAndChanges) {
    std::string a = MakeFile("a.png", 20, 18, 8, 14);
    Open(a);
    // The corners are inclusive: columns 2 to 9 give a width of 8 and rows 3 to 7 a height of 5,
    // as the BMP header must say below.
    SetArea(2, 3, 9, 7);
    UpdateFlag |= UF_MODIFIED;
    std::string part = dir.file("part.bmp");
    Answer(part);
    DoCommand(hWndMain, 104, nullptr, 0);
    EXPECT_EQ(headless::FileDialogs().back().title, "Save Area");
    BITMAPINFOHEADER bh{};
    ASSERT_EQ(bmpinfo(part.c_str(), &bh), 0);
    EXPECT_EQ(bh.biWidth, 8);
    EXPECT_EQ(bh.biHeight, 5);
    EXPECT_STREQ(szFileName, a.c_str());
    EXPECT_STREQ(szRealFile, "a.png");
    EXPECT_EQ(WrFileType, 14);
    // The flag must survive, because saving an area does not save the image; it also matters for
    // command 102 further on, which does nothing for an unmodified image.
    EXPECT_NE(UpdateFlag & UF_MODIFIED, 0u);
    EXPECT_STREQ(MRUfilenames.name[0], part.c_str());
    EXPECT_EQ(Image.stx, 2u);  // the user's area is kept
    // The next Save goes to the image's own file, not the area's.
    DoCommand(hWndMain, 102, nullptr, 0);
    PngData pd{};
    ASSERT_EQ(pnginfo(a.c_str(), &pd), 0);
    // 20 is the full image width; 8 would mean that Save had written only the area, although the
    // area is still set.
    EXPECT_EQ(pd.width, 20u);
    ASSERT_EQ(bmpinfo(part.c_str(), &bh), 0);
    EXPECT_EQ(bh.biWidth, 8);
}

TEST_F(FileCmds, SaveWritesTheOwnPathOrAsksForAnotherType) {
    struct Case {
        const char* name;
        const char* file;  // opened first (null: the start-up image)
        int bpp, ftype;
        bool toOneBit;     // converted to 1 bit after opening
        bool modified;
        bool expectDialog;
        int expectIndex;   // the type selected in the dialog (1-based)
    };
    // The order of the rows matters. The untitled row opens no file and expects index 9, PNG in
    // the 8-bit list, because the rows before it left type 14 behind. Its own ftype of 0 is not
    // used.
    const Case cases[] = {
        {"unmodified does nothing", "a.png", 8, 14, false, false, false, 0},
        {"modified writes its own file", "a.png", 8, 14, false, true, false, 0},
        {"a display name REC... still writes its own path", "REC1.png", 8, 14, false, true, false, 0},
        {"untitled goes to Save As with the remembered type", nullptr, 8, 0, false, true, true, 9},
        {"a JPG now 1-bit goes to Save As with BMP", "c.jpg", 24, 11, true, true, true, 1},
        {"a Group 4 TIF now 8-bit goes to Save As", "g.tif", 1, 4, false, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (!c.file) ASSERT_EQ(::NewImage(hWndMain, 24, 16, 8), 0);
        if (c.file) {
            path = MakeFile(c.file, 24, 16, c.bpp, c.ftype);
            // A row whose dialog was cancelled leaves the flag set, and Open would then ask about
            // saving before it showed its own dialog.
            UpdateFlag &= ~(unsigned)UF_MODIFIED;
            Open(path);
            ASSERT_STREQ(szRealFile, c.file);
            if (c.toOneBit) {
                // Both commands are needed, in this order, to bring the 24-bit image down to 1
                // bit; the ASSERT stops the test if they did not.
                DoCommand(hWndMain, 211, nullptr, 0);
                DoCommand(hWndMain, 215, nullptr, 0);
                ASSERT_EQ(img_bpp(&Image), 1);
            }
            // The one 1-bit row is the Group 4 TIF, a type that no longer suits the image once
            // this command has changed its depth.
            if (c.bpp == 1) DoCommand(hWndMain, 214, nullptr, 0);
        }
        if (c.modified) UpdateFlag |= UF_MODIFIED;
        else UpdateFlag &= ~(unsigned)UF_MODIFIED;
        // Drops the record left by Open, so that the count after command 102 covers the Save
        // alone.
        headless::ClearFileDialogs();
        if (c.expectDialog) CancelDialog();
        DoCommand(hWndMain, 102, nullptr, 0);
        ASSERT_EQ(headless::FileDialogs().size(), c.expectDialog ? 1u : 0u);
        if (c.expectDialog) {
            EXPECT_EQ(headless::FileDialogs()[0].filterIndex, (DWORD)c.expectIndex);
            // The dialog was cancelled, so nothing was written and the flag is still set; the
            // checks below hold only for rows without a dialog.
            continue;
        }
        EXPECT_EQ((UpdateFlag & UF_MODIFIED) != 0, false);
        if (c.modified) {
            // Written in place: the file now holds exactly what the image holds.
            kvtest::TestImage back;
            // Starts at 16 x 16 so that a width of 24 afterwards can only come from the loaded
            // file.
            ASSERT_EQ(allocimage(&back.d, 16, 16, 8), 0);
            ASSERT_EQ(load_file(path.c_str(), &back.d), 0);
            EXPECT_EQ(img_width(&back.d), 24);
            EXPECT_FALSE(Exists(c.file));  // nothing went to the current folder
        }
        headless::ClearMessageBoxes();
    }
}

TEST_F(FileCmds, TheSaveDialogKeepsTheExtensionWithTheTypeAndAsksAboutTheFinalName) {
    std::string a = MakeFile("photo.tif", 19, 17, 8, 0);
    Open(a);
    UpdateFlag |= UF_MODIFIED;
    // TIF -> JPG rewrites the name field; OK writes photo.jpg.
    headless::OnFileDialog([](HWND d) {
        EXPECT_EQ(headless::FileDlgName(d), "photo.tif");
        headless::FileDlgSelectType(d, 6);  // JPG in the 8-bit list
        EXPECT_EQ(headless::FileDlgName(d), "photo.jpg");
        FileDlgOk(d);
    });
    DoCommand(hWndMain, 103, nullptr, 0);
    EXPECT_TRUE(Exists(dir.file("photo.jpg")));
    EXPECT_STREQ(szRealFile, "photo.jpg");
    // "photo" with PNG selected saves photo.png; when photo.png exists the
    // overwrite question names photo.png, and No keeps the dialog open.
    MakeFile("photo.png", 4, 4, 8, 14);
    // Both answers are queued before the dialog opens: No goes to the first OK and Yes to the
    // second.
    headless::QueueMessageBoxAnswer(IDNO);
    headless::QueueMessageBoxAnswer(IDYES);
    // Each starts as the opposite of what is expected, so the test also fails if the script never
    // runs.
    bool firstOk = true, secondOk = false;
    headless::OnFileDialog([&](HWND d) {
        headless::FileDlgSelectType(d, 9);  // PNG
        FileDlgTypeName(d, "photo");
        firstOk = FileDlgOk(d);
        secondOk = FileDlgOk(d);
    });
    DoCommand(hWndMain, 103, nullptr, 0);
    EXPECT_FALSE(firstOk);
    EXPECT_TRUE(secondOk);
    ASSERT_GE(headless::MessageBoxes().size(), 2u);
    // Being the first box on record, this also shows that saving photo.jpg earlier in the test
    // asked nothing.
    EXPECT_EQ(headless::MessageBoxes()[0].text, dir.file("photo.png") + " already exists.\nDo you want to replace it?");
    PngData pd{};
    ASSERT_EQ(pnginfo(dir.file("photo.png").c_str(), &pd), 0);
    // The file in the way was 4 pixels wide, so 19 proves that it was really replaced by the open
    // image.
    EXPECT_EQ(pd.width, 19u);
    EXPECT_STREQ(szRealFile, "photo.png");
}

TEST_F(FileCmds, ATifNameSavedWithAnotherTypeIsWrittenUncompressed) {
    // Type 14 is PNG elsewhere in these tests, but the name says TIF. The file comes out as a TIFF
    // with compression 1, which means none in that format, and opening it gives type 0.
    std::string p = MakeFile("x.tif", 18, 17, 8, 14);
    TiffData td{};
    ASSERT_EQ(tiffinfo(p.c_str(), &td), 0);
    EXPECT_EQ(td.Comp, 1u);
    Open(p);
    EXPECT_EQ(WrFileType, 0);
}

TEST_F(FileCmds, TheExtensionRule) {
    struct Case {
        const char* in;
        int index;
        const char* out;
    };
    // The index counts from 1 in Savlist8. "photo." gains only "jpg" after its dot, "photo.tif"
    // keeps the extension it has, and the dot in "/a.b/photo" belongs to a folder and does not
    // count. Indexes 0 and 99 lie outside the list and leave the name alone.
    const Case cases[] = {
        {"photo", 9, "photo.png"},      {"photo.", 6, "photo.jpg"},   {"photo.tif", 9, "photo.tif"},
        {"/a.b/photo", 2, "/a.b/photo.bmp"}, {"x", 0, "x"},            {"x", 99, "x"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        AddAnExtCm(buf, sizeof buf, Savlist8, (DWORD)c.index);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // Seven letters, four for ".png" and the NUL need 12 bytes, but there are 10, so the name must
    // stay whole instead of getting part of an extension.
    char tight[10] = "abcdefg";  // no room for ".png" and its NUL
    AddAnExtCm(tight, sizeof tight, Savlist8, 9);
    EXPECT_STREQ(tight, "abcdefg");
    // Type 11 is the JPG type, and index 1 in the 1-bit list is what the JPG turned 1-bit in the
    // Save test expects.
    EXPECT_EQ(ConvFtypToIndx(Savlist1, 11), 1);
    EXPECT_EQ(ConvFtypToIndx(Savlist24, 7), 5);
}

TEST_F(FileCmds, TheInfoAndHelpButtonsOfTheDialogs) {
    std::string a = MakeFile("a.bmp", 7, 5, 8, 9);
    struct Case {
        const char* typed;
        // A std::string and not a char pointer, because the last row builds its text from the
        // temporary path.
        std::string expect;  // start of the box's text
    };
    const Case cases[] = {
        {"", "No filename selected"},
        {"x.eps", "Invalid filetype: x.eps"},
        {"a.bmp", "File name: " + a},
    };
    std::string folder = dir.path;
    std::strcpy(szFileName, a.c_str());  // the dialog opens in a's folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        headless::ClearMessageBoxes();
        const std::string& expect = c.expect;
        headless::OnFileDialog([&](HWND d) {
            FileDlgTypeName(d, c.typed);
            // The button belongs to the hook's own window inside the dialog, not to the dialog
            // itself. Clicking it shows a box but does not close the dialog, so the script cancels
            // afterwards.
            headless::Click(headless::FileDlgHook(d), 369);
            headless::FileDlgCancel(d);
        });
        DoCommand(hWndMain, 101, nullptr, 0);
        ASSERT_EQ(headless::MessageBoxes().size(), 1u);
        EXPECT_EQ(headless::MessageBoxes()[0].text.substr(0, expect.size()), expect);
    }
    headless::OnFileDialog([](HWND d) {
        headless::FileDlgHelp(d);
        headless::FileDlgCancel(d);
    });
    DoCommand(hWndMain, 101, nullptr, 0);
    headless::OnFileDialog([](HWND d) {
        headless::FileDlgHelp(d);
        headless::FileDlgCancel(d);
    });
    DoCommand(hWndMain, 104, nullptr, 0);
    const auto& help = headless::HelpRequests();
    ASSERT_EQ(help.size(), 2u);
    // The open dialog asks for topic 700 and the Save Area dialog for 701, in the order the two
    // commands ran.
    EXPECT_EQ(help[0].data, 700u);
    EXPECT_EQ(help[1].data, 701u);
    EXPECT_EQ(help[0].command, (UINT)HELP_CONTEXT);
}

// The question before changes are lost, for each answer and each caller.
TEST_F(FileCmds, AskToSaveOutcomesForEveryCaller) {
    enum Save { NONE, SAVED, CANCELLED, FAILED };
    struct Reply {
        const char* name;
        bool modified;
        int answer;
        Save save;
        int expect;
    };
    // In expect only IDCANCEL means that the caller must stop. IDNO goes ahead without saving and
    // IDYES after a save that worked; a Yes whose save is cancelled or fails turns into IDCANCEL,
    // so the changes are not lost.
    const Reply answers[] = {
        {"not modified", false, 0, NONE, IDNO},
        {"No", true, IDNO, NONE, IDNO},
        {"Cancel", true, IDCANCEL, NONE, IDCANCEL},
        {"Yes, saved", true, IDYES, SAVED, IDYES},
        {"Yes, save dialog cancelled", true, IDYES, CANCELLED, IDCANCEL},
        {"Yes, save failed", true, IDYES, FAILED, IDCANCEL},
    };
    enum Caller { OPEN, RECENT, CLOSE, END_SESSION };
    const Caller callers[] = {OPEN, RECENT, CLOSE, END_SESSION};
    std::string other = MakeFile("other.bmp", 19, 19, 8, 9);
    int run = 0;
    for (Caller caller : callers)
        for (const Reply& a : answers) {
            SCOPED_TRACE(testing::Message() << "caller " << caller << ", " << a.name);
            // Closing and ending the session destroy the main window when they go ahead, so a
            // later run has to start the program again.
            if (!hWndMain) ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);
            headless::ClearMessageBoxes();
            // Scripts can be left over: when the save is cancelled, Open's own dialog never
            // appears and its queued script would answer a dialog of the next run.
            headless::ResetFileDialogs();
            headless::ClearDialogScripts();
            // Gives command 109 a first entry to open. In the runs that save, the saved file goes
            // above it and is opened instead.
            InsertMRUfilename(hWndMain, other.c_str());
            std::strcpy(szRealFile, "mine.png");
            if (a.modified) UpdateFlag |= UF_MODIFIED;
            else UpdateFlag &= ~(unsigned)UF_MODIFIED;
            if (a.answer) headless::QueueMessageBoxAnswer(a.answer);
            // A new number for each run keeps the name unused, so no overwrite question appears
            // and the later Exists check speaks for this run only.
            std::string saved = dir.file("saved" + std::to_string(++run) + ".bmp");
            // This script must be queued ahead of the one for Open, because the save dialog comes
            // up first.
            if (a.save == SAVED) Answer(saved);
            if (a.save == CANCELLED) CancelDialog();
            if (a.save == FAILED) Answer(dir.file("nowhere.xyz"));
            // Open's own dialog: cancelled, so going ahead is seen as its record.
            if (caller == OPEN) CancelDialog();
            bool wentAhead = false;
            switch (caller) {
            case OPEN:
                DoCommand(hWndMain, 101, nullptr, 0);
                // The last record is an open dialog only if the question let Open go on; after a
                // cancelled or failed save it is the save dialog.
                wentAhead = !headless::FileDialogs().empty() && !headless::FileDialogs().back().save;
                break;
            case RECENT:
                DoCommand(hWndMain, 109, nullptr, 0);
                // The first entry: other.bmp, or the file just saved.
                wentAhead = std::strcmp(szRealFile, "mine.png") != 0;
                break;
            case CLOSE:
                SendMessage(hWndMain, WM_CLOSE, 0, 0);
                wentAhead = !IsWindow(hWndMain);
                break;
            case END_SESSION:
                // A return of 1 agrees to end the session. The window is already gone by then, as
                // the next line checks, so agreeing and closing happen in the same message.
                wentAhead = SendMessage(hWndMain, WM_QUERYENDSESSION, 0, 0) == 1;
                EXPECT_EQ(wentAhead, !IsWindow(hWndMain));
                break;
            }
            EXPECT_EQ(wentAhead, a.expect != IDCANCEL);
            size_t questions = 0;
            // Counts only this question, since other boxes, such as one about a failed save, may
            // be on record too.
            for (const auto& m : headless::MessageBoxes())
                if (m.text == "Save changes to mine.png?") {
                    ++questions;
                    EXPECT_EQ(m.caption, "KORVANE");
                    EXPECT_EQ(m.type & MB_ICONMASK, (UINT)MB_ICONQUESTION);
                    // Only the question asked at the end of the session is system modal; the other
                    // three callers must not set that style.
                    EXPECT_EQ((m.type & MB_SYSTEMMODAL) != 0, caller == END_SESSION);
                }
            EXPECT_EQ(questions, a.modified ? 1u : 0u);
            EXPECT_EQ(Exists(saved), a.save == SAVED);
            if (!wentAhead) EXPECT_NE(UpdateFlag & UF_MODIFIED, 0u);  // the changes are still there
        }
}

TEST_F(FileCmds, RecentFilesAreComparedExactlyAndOpenByTheirKeys) {
    // The two names differ only in case, so this needs a file system that tells them apart. The
    // widths 17 and 20 show which file is open.
    std::string upper = MakeFile("A.bmp", 17, 17, 8, 9);
    std::string lower = MakeFile("a.bmp", 20, 20, 8, 9);
    Open(upper);
    Open(lower);
    ASSERT_EQ(MRUfilenames.count, 2);
    EXPECT_STREQ(MRUfilenames.name[0], lower.c_str());
    EXPECT_STREQ(MRUfilenames.name[1], upper.c_str());
    // The key 2 (command 110) opens the second entry, which moves to the top.
    DoCommand(hWndMain, 110, nullptr, 0);
    EXPECT_EQ(img_width(&Image), 17);
    EXPECT_STREQ(MRUfilenames.name[0], upper.c_str());
    // A key beyond the list does nothing.
    DoCommand(hWndMain, 113, nullptr, 0);
    EXPECT_EQ(img_width(&Image), 17);
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(FileCmds, TheRecentListHoldsFiveAndItsMenuTextShowsAmpersands) {
    // Six go in and five stay: f6, f5, f4, f3, f2, with f1 dropped. Putting f4 in again moves it
    // to the top without a second copy, and deleting f6 then leaves f4, f5, f3, f2. None of these
    // files has to exist.
    for (int i = 1; i <= 6; ++i) ASSERT_EQ(InsertMRUfilename(hWndMain, ("/f" + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(MRUfilenames.count, 5);
    EXPECT_STREQ(MRUfilenames.name[0], "/f6");
    EXPECT_STREQ(MRUfilenames.name[4], "/f2");
    InsertMRUfilename(hWndMain, "/f4");
    EXPECT_STREQ(MRUfilenames.name[0], "/f4");
    EXPECT_STREQ(MRUfilenames.name[1], "/f6");
    EXPECT_EQ(MRUfilenames.count, 5);
    DeleteMRUfilename(hWndMain, "/f6");
    DeleteMRUfilename(hWndMain, "/nothere");
    EXPECT_EQ(MRUfilenames.count, 4);
    EXPECT_STREQ(MRUfilenames.name[1], "/f5");
    // In menu text a single ampersand marks the shortcut key and a doubled one shows as itself, so
    // only those in the path are doubled.
    EXPECT_EQ(MRUMenuText(3, "/home/a&b/R&D.png"), "&3 /home/a&&b/R&&D.png");
}

TEST_F(FileCmds, PathsAreKeptWholeAndALongerOneIsRefused) {
    // A path of PATH_MAX - 1 bytes fits; one byte more is refused untouched.
    std::string deep = dir.path;
    while (deep.size() + 1 + 200 + 1 + 250 < (size_t)PATH_MAX - 1) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    // One byte goes to the slash and four to ".bmp", which brings the whole path to PATH_MAX - 1
    // and leaves room for the NUL in a PATH_MAX buffer.
    std::string fits = deep + "/" + std::string(PATH_MAX - 1 - deep.size() - 1 - 4, 'n') + ".bmp";
    ASSERT_EQ(fits.size(), (size_t)PATH_MAX - 1);
    kvtest::TestImage t;
    ASSERT_EQ(allocimage(&t.d, 21, 19, 8), 0);
    ASSERT_EQ(save_file(fits.c_str(), &t.d, 9), 0);
    Open(fits);
    EXPECT_STREQ(szFileName, fits.c_str());
    EXPECT_EQ(img_width(&Image), 21);
    std::string tooLong = fits + "x";
    // The refusal has to come before anything is changed: the old name and the old image are both
    // still there, unlike after a failed read, which leaves a blank untitled image.
    EXPECT_EQ(OpenImageFile(hWndMain, tooLong.c_str()), BAD_OPN);
    EXPECT_STREQ(szFileName, fits.c_str());
    EXPECT_EQ(img_width(&Image), 21);
    // The save dialog refuses a name whose path does not fit, and stays open.
    bool ok = true;
    headless::OnFileDialog([&](HWND d) {
        FileDlgTypeName(d, tooLong);
        ok = FileDlgOk(d);
    });
    DoCommand(hWndMain, 103, nullptr, 0);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(szFileName, fits.c_str());
}

TEST_F(FileCmds, OpenImageFileAndNewImageAreWhatTheCommandsUse) {
    std::string a = MakeFile("a.png", 33, 17, 24, 14);
    ASSERT_EQ(OpenImageFile(hWndMain, a.c_str()), 0);
    EXPECT_EQ(img_bpp(&Image), 24);
    EXPECT_EQ(PaletteColorImage, 1);
    EXPECT_EQ(UpdateFlag & UF_MODIFIED, 0u);
    // The right edge is inclusive, so the whole image of width 33 ends at 32.
    EXPECT_EQ(AreaData.rcArea.right, 32);
    ASSERT_EQ(::NewImage(hWndMain, 5, 0, 1), 0);
    // Both 5 and 0 are raised to 16, so a size below the minimum is corrected and not refused.
    EXPECT_EQ(img_width(&Image), 16);
    EXPECT_EQ(img_height(&Image), 16);
    EXPECT_STREQ(szRealFile, "untitled");
    EXPECT_STREQ(szFileName, a.c_str());  // New keeps the file name
    EXPECT_NE(UpdateFlag & UF_MODIFIED, 0u);
    EXPECT_EQ(Caption(), "KORVANE - untitled (16 x 16 x 1)");
}

}  // namespace

namespace {

// Needs no temporary folder, because the recent list takes names without opening them.
class FileMenu : public kvtest::AppTest {};

TEST_F(FileMenu, TheFilePopupListsTheRecentFilesAboveExit) {
    HMENU file = GetSubMenu(GetMenu(hWndMain), 0);
    ASSERT_NE(file, nullptr);
    // Counted while the recent list is still empty, so it stands for the fixed items, with Exit at
    // position base - 1.
    const int base = GetMenuItemCount(file);
    ASSERT_EQ(MRUfilenames.fileMenuItemCount, base);
    struct Case {
        std::vector<const char*> names;  // inserted in this order
    };
    // The lists get shorter from row to row, so entries left in the popup from an earlier row
    // would make the count wrong.
    const Case cases[] = {{{"/p/one.png", "/p/R&D.tif"}}, {{"/p/one.png"}}, {{}}};
    for (const Case& c : cases) {
        TermMRUfilenameList(hWndMain);
        for (const char* n : c.names) InsertMRUfilename(hWndMain, n);
        // The popup is brought up to date when this message says that it is about to open, so
        // inserting names alone is not enough for the checks below.
        SendMessage(hWndMain, WM_INITMENUPOPUP, (WPARAM)file, 0);
        const int count = (int)c.names.size();
        // Two names add three items: the entries and one more between them and Exit. An empty list
        // adds nothing at all.
        ASSERT_EQ(GetMenuItemCount(file), base + (count ? count + 1 : 0));
        for (int k = 1; k <= count; ++k) {
            char text[256];
            GetMenuString(file, (UINT)(base - 1 + k - 1), text, sizeof text, MF_BYPOSITION);
            // The newest name comes first: with two names, k = 1 is names[1] and k = 2 is
            // names[0].
            EXPECT_EQ(std::string(text), MRUMenuText(k, c.names[count - k]));
            // Entry k carries command 108 + k, so the first is 109 and the second 110, the same
            // numbers the tests above send to open recent files.
            EXPECT_EQ(GetMenuItemID(file, base - 1 + k - 1), (UINT)(108 + k));
        }
        EXPECT_EQ(GetMenuItemID(file, GetMenuItemCount(file) - 1), 108u);  // Exit stays last
    }
}

}  // namespace
