// korvane-helpc: builds the help file from the book's sources.
//
//   korvane-helpc OUTPUT SOURCE...
//
// The sources are joined in the order given (the build passes them in name
// order), their remark lines left out, and the result is checked with the
// reader the program uses, so a book that would not open never builds: a
// malformed topic line, text before a file's first topic or a context number
// used twice stops the build with FILE:LINE. OUTPUT is replaced whole.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/common/helpfile.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvane-helpc OUTPUT SOURCE...\n");
        return 2;
    }
    std::string book;
    std::map<unsigned, std::string> where;  // context -> source that has it
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "korvane-helpc: cannot read %s\n", argv[i]);
            return 1;
        }
        std::stringstream s;
        s << in.rdbuf();
        std::vector<KvHelpTopic> topics;
        std::string error;
        if (kvHelpParse(s.str(), &topics, &error) != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            return 1;
        }
        for (const KvHelpTopic& t : topics) {
            auto [it, fresh] = where.emplace(t.context, argv[i]);
            if (!fresh) {
                std::fprintf(stderr, "%s: topic %u is also in %s\n", argv[i], t.context, it->second.c_str());
                return 1;
            }
            book += "@topic " + std::to_string(t.context) + " " + t.title + "\n";
            for (const std::string& l : t.lines) book += l + "\n";
        }
    }
    std::string tmp = std::string(argv[1]) + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << book;
        if (!out.flush()) {
            std::fprintf(stderr, "korvane-helpc: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "korvane-helpc: cannot replace %s\n", argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
