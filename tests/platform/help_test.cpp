// WinHelp over help files of our own format: a topic, the contents, quit,
// links; a missing or damaged file and a missing topic said in a message
// box; the reader's refusals name the line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/common/helpfile.h"
#include "platform/win/headless.h"

namespace {

// Each oddity here exercises a reading rule: remarks outside and inside a topic, a paragraph over
// two lines, characters special to HTML, a list ended by plain text, and one line with a CR before
// its line feed.
const char kBook[] =
    "# a remark before the first topic\n"
    "\n"
    "@topic 1 Contents of the book\n"
    "Start here.\n"
    "@topic 407 Negative\n"
    "Turns every level v into 255 - v,\n"
    "in the image area <only> & nowhere else.\n"
    "# not shown\n"
    "\n"
    "- Level: from 0 to 255, default 1.\n"
    "- Second item\n"
    "After the list.\r\n"
    "@topic 700 Open dialog\n"
    "Choose a file.\n";

// Gives each test its own folder with a fresh copy of the book, and a headless layer without boxes
// or requests from earlier tests.
class Help : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        // A writable array, because mkdtemp puts the name it chose in place of the six X
        // characters.
        char tmpl[] = "/tmp/kvhelpXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        book = write("book.HLP", kBook);
    }
    void TearDown() override {
        // Closes the viewer while its file still exists; only then is the folder removed.
        WinHelp(nullptr, book.c_str(), HELP_QUIT, 0);
        std::system(("rm -rf " + dir).c_str());
        headless::Reset();
    }
    // Returns the full path of the new file. Binary mode keeps CR and 0 bytes as given, and the
    // temporary stream is closed at the end of its statement, so the file is complete when the
    // path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Just the texts of the boxes shown so far, so that a test can compare the whole list at once;
    // an empty list means nothing was said.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> v;
        for (const auto& b : headless::MessageBoxes()) v.push_back(b.text);
        return v;
    }
    std::string dir, book;
};

}  // namespace

TEST_F(Help, ContextOpensTheViewerAtItsTopic) {
    ASSERT_TRUE(WinHelp(nullptr, book.c_str(), HELP_CONTEXT, 407));
    const headless::HelpPageRecord& v = headless::HelpViewer();
    EXPECT_TRUE(v.open);
    EXPECT_EQ(v.file, book);
    EXPECT_EQ(v.context, 407u);
    EXPECT_EQ(v.title, "Negative");
    // The two source lines become one paragraph joined by a space, the remark is dropped, and the
    // blank line ends the paragraph. The list closes when plain text follows, and the CR after
    // "After the list." does not reach the page.
    EXPECT_EQ(v.html,
              "<h2>Negative</h2>\n"
              "<p>Turns every level v into 255 - v, in the image area &lt;only&gt; &amp; nowhere else.</p>\n"
              "<ul>\n<li>Level: from 0 to 255, default 1.</li>\n<li>Second item</li>\n</ul>\n"
              "<p>After the list.</p>\n");
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(headless::HelpRequests().size(), 1u);
    EXPECT_EQ(headless::HelpRequests()[0].data, 407u);
    // A second request replaces the page; a link in it shows another topic.
    ASSERT_TRUE(WinHelp(nullptr, book.c_str(), HELP_CONTEXT, 700));
    EXPECT_EQ(headless::HelpViewer().title, "Open dialog");
    // A link carries only a topic number; the file is the one on show.
    kvHelpFollowLink(407);
    EXPECT_EQ(headless::HelpViewer().context, 407u);
    // Counts pages shown: 407, then 700, then 407 again through the link.
    EXPECT_EQ(headless::HelpViewer().shown, 3);
}

TEST_F(Help, ContentsListsTheTopicsAndQuitCloses) {
    // Both commands must give the same page. The casts give the list one element type, which the
    // loop needs.
    for (UINT command : {(UINT)HELP_CONTENTS, (UINT)HELP_INDEX}) {
        ASSERT_TRUE(WinHelp(nullptr, book.c_str(), command, 0));
        const headless::HelpPageRecord& v = headless::HelpViewer();
        EXPECT_TRUE(v.open);
        // The contents page reports context 0, a number no topic can have, since the reader
        // refuses "@topic 0".
        EXPECT_EQ(v.context, 0u);
        EXPECT_EQ(v.title, "Contents of the book");
        // Topic 1 supplies the heading and the opening text and is left out of the list below it;
        // the other topics become links to their numbers.
        EXPECT_EQ(v.html,
                  "<h2>Contents of the book</h2>\n<p>Start here.</p>\n"
                  "<ul>\n<li><a href=\"#407\">Negative</a></li>\n<li><a href=\"#700\">Open dialog</a></li>\n</ul>\n");
    }
    ASSERT_TRUE(WinHelp(nullptr, book.c_str(), HELP_QUIT, 0));
    EXPECT_FALSE(headless::HelpViewer().open);
    kvHelpFollowLink(407);  // nothing on show: nothing to follow
    EXPECT_FALSE(headless::HelpViewer().open);
    // Without topic 1 the contents page is the list alone.
    std::string bare = write("bare.HLP", "@topic 5 Five\ntext\n");
    ASSERT_TRUE(WinHelp(nullptr, bare.c_str(), HELP_CONTENTS, 0));
    EXPECT_EQ(headless::HelpViewer().html, "<h2>Contents</h2>\n<ul>\n<li><a href=\"#5\">Five</a></li>\n</ul>\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Help, MissingFileDamagedFileAndMissingTopicAreSaid) {
    const std::string missing = dir + "/none.HLP";
    const std::string damaged = write("damaged.HLP", "@topic 3 Three\nx\n@topic 3 Again\n");
    // The length 4 is passed because the text contains a 0 byte; built from the bare literal, the
    // string would stop after two bytes.
    const std::string junk = write("junk.HLP", std::string("\x01\x02\0\xff", 4));
    const std::string folder = dir;  // a folder, not a file
    // One request that must fail, with the exact text of the box it brings up.
    struct Case {
        std::string file;
        UINT command;
        ULONG_PTR data;
        std::string box;  // empty: refused without a box
    };
    // Damage is found before the topic is looked up: topic 3 does occur in the damaged file, yet
    // the request fails. A request for topic 0 gets the shorter message without a number, and the
    // command in the last row is refused silently.
    const std::vector<Case> cases = {
        {missing, HELP_CONTEXT, 407, "Cannot open the help file " + missing},
        {missing, HELP_CONTENTS, 0, "Cannot open the help file " + missing},
        {"", HELP_CONTEXT, 407, "Cannot open the help file "},
        {folder, HELP_CONTEXT, 407, "Cannot open the help file " + folder},
        {damaged, HELP_CONTEXT, 3, "The help file " + damaged + " is damaged (line 3: topic 3 twice)"},
        {junk, HELP_CONTENTS, 0, "The help file " + junk + " is damaged (line 1: a 0 byte)"},
        {book, HELP_CONTEXT, 999, "Help is not available for the item selected (no topic 999 in " + book + ")"},
        {book, HELP_CONTEXT, 0, "Help is not available for the item selected"},
        {book, 0x0101, 407, ""},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the comparison below sees one request's boxes and not the sum
        // of the earlier ones.
        headless::ClearMessageBoxes();
        EXPECT_FALSE(WinHelp(nullptr, c.file.c_str(), c.command, c.data)) << c.box;
        EXPECT_EQ(Boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_FALSE(headless::HelpViewer().open);
        if (!c.box.empty()) {
            // MB_ICONMASK cuts the icon out of the type, so the button bits play no part.
            EXPECT_EQ(headless::MessageBoxes()[0].type & MB_ICONMASK, (UINT)MB_ICONEXCLAMATION);
        }
    }
    // A null file name must be refused with a plain FALSE.
    EXPECT_FALSE(WinHelp(nullptr, nullptr, HELP_CONTEXT, 407));
}

TEST(HelpFormat, ReaderRefusalsNameTheLine) {
    // The topic count is compared only where error is null; the 0 in the refused rows is not
    // looked at.
    struct Case {
        const char* text;
        const char* error;  // null: read
        size_t topics;
    };
    const Case cases[] = {
        {"", nullptr, 0},
        {"# only remarks\n\n", nullptr, 0},
        {"@topic 4294967295 Last\n", nullptr, 1},
        {"text first\n@topic 1 A\n", "line 1: text before the first topic", 0},
        {"@topic 1 A\n@topic 0 Zero\n", "line 2: a topic starts with \"@topic NUMBER Title\"", 0},
        {"@topic 4294967296 Big\n", "line 1: a topic starts with \"@topic NUMBER Title\"", 0},
        {"@topic 12\n", "line 1: a topic starts with \"@topic NUMBER Title\"", 0},
        {"@topic 12   \n", "line 1: a topic starts with \"@topic NUMBER Title\"", 0},
        {"@topic x Title\n", "line 1: a topic starts with \"@topic NUMBER Title\"", 0},
        {"@topic12 Title\n", "line 1: a topic starts with \"@topic NUMBER Title\"", 0},
        {"@topic 7 A\n\n@topic 7 B\n", "line 3: topic 7 twice", 0},
    };
    for (const Case& c : cases) {
        std::vector<KvHelpTopic> topics;
        std::string error;
        int rc = kvHelpParse(c.text, &topics, &error);
        // On refusal the result is -1 and the message must match word for word; otherwise it is 0
        // and the error text is printed only to explain a failure.
        if (c.error) {
            EXPECT_EQ(rc, -1) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        } else {
            EXPECT_EQ(rc, 0) << c.text << error;
            EXPECT_EQ(topics.size(), c.topics) << c.text;
        }
    }
}
