// korvane-helpc: the book's sources joined into the help file without their
// remarks; a source the reader would refuse, or a topic in two sources, stops
// the build with the source's name and leaves no help file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

// Each test has a temporary folder of its own, writes its sources there, runs the compiler through
// the shell and reads back what it left. The paths go into the command line unquoted, so file
// names must hold no spaces or shell characters.
class HelpCompiler : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kvhelpcXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the compiler starts.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Exit status; stderr in *err.
    int run(const std::string& args, std::string* err) {
        // The redirection truncates the error file on each run, so *err holds the messages of the
        // latest run alone.
        std::string cmd = std::string(KORVANE_HELPC_PATH) + " " + args + " 2>" + dir + "/err";
        int st = std::system(cmd.c_str());
        std::ifstream in(dir + "/err");
        std::stringstream s;
        s << in.rdbuf();
        *err = s.str();
        // system() returns a wait status, not the exit code; -1 marks an abnormal end and matches
        // no code the tests expect.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
};

}  // namespace

TEST_F(HelpCompiler, JoinsTheSourcesWithoutRemarks) {
    std::string a = write("a.txt", "# writers' note\n@topic 1 Contents\nSee below.\n# inside\n\n- item\n");
    std::string b = write("b.txt", "@topic 407 Negative\r\nText.");
    std::string err;
    ASSERT_EQ(run(dir + "/out.HLP " + a + " " + b, &err), 0) << err;
    // Both remark lines are gone but the blank line stays; the CR LF of the second source becomes
    // LF, and its last line gains the newline it lacked.
    EXPECT_EQ(read(dir + "/out.HLP"), "@topic 1 Contents\nSee below.\n\n- item\n@topic 407 Negative\nText.\n");
}

TEST_F(HelpCompiler, RefusedSourcesStopTheBuild) {
    std::string good = write("good.txt", "@topic 5 Five\ntext\n");
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"@topic 5 Again\n", "second.txt: topic 5 is also in " + good + "\n"},
        {"before\n@topic 6 Six\n", "second.txt: line 1: text before the first topic\n"},
        {"@topic six Six\n", "second.txt: line 1: a topic starts with \"@topic NUMBER Title\"\n"},
    };
    for (const Case& c : cases) {
        std::string second = write("second.txt", c.text);
        std::string err;
        EXPECT_EQ(run(dir + "/out.HLP " + good + " " + second, &err), 1);
        // Messages start with the full path of the source, hence the folder put before the
        // expected text.
        EXPECT_EQ(err, dir + "/" + c.message);
        EXPECT_NE(access((dir + "/out.HLP").c_str(), F_OK), 0);
    }
    std::string err;
    // No source at all is a usage error, 2; a source that cannot be read is a failure, 1.
    EXPECT_EQ(run(dir + "/out.HLP", &err), 2);
    EXPECT_EQ(run(dir + "/out.HLP " + dir + "/missing.txt", &err), 1);
    EXPECT_EQ(err, "korvane-helpc: cannot read " + dir + "/missing.txt\n");
}
