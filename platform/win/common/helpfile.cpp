// The help file format: parsing, and the HTML the viewer shows.
#include "platform/win/common/helpfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// "@topic NUMBER Title": the number and the title, or false.
bool topicLine(const std::string& line, unsigned* context, std::string* title) {
    const char* p = line.c_str() + 7;  // after "@topic "
    // Requiring a leading 1 to 9 keeps out what strtoull would accept by itself, such as blanks or
    // a sign, and also 0, which kvHelpContents uses for the contents page.
    if (*p < '1' || *p > '9') return false;
    char* end;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 10);
    // errno catches numbers too big even for strtoull; the second test rejects 4294967296, which
    // would become 0 in the cast. The digits must end at a space, so "12x Title" fails.
    if (errno || v > 0xFFFFFFFFull || *end != ' ') return false;
    std::string t = end + 1;
    if (blank(t)) return false;
    *context = (unsigned)v;
    *title = t.substr(t.find_first_not_of(" \t"));
    return true;
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Paragraphs and lists of a body.
std::string bodyHtml(const std::vector<std::string>& lines) {
    // Text lines gather in para and are written only by endPara, while list items are written at
    // once; so each branch below closes the other kind of block first to keep the order.
    std::string html, para;
    bool inList = false;
    auto endPara = [&] {
        if (!para.empty()) html += "<p>" + escape(para) + "</p>\n";
        para.clear();
    };
    auto endList = [&] {
        if (inList) html += "</ul>\n";
        inList = false;
    };
    for (const std::string& l : lines) {
        if (blank(l)) {
            endPara();
            endList();
        } else if (l.rfind("- ", 0) == 0) {
            endPara();
            if (!inList) html += "<ul>\n";
            inList = true;
            html += "<li>" + escape(l.substr(2)) + "</li>\n";
        } else {
            endList();
            // The lines "a" and "b" become the one paragraph "a b".
            para += para.empty() ? l : " " + l;
        }
    }
    endPara();
    endList();
    return html;
}

}  // namespace

int kvHelpParse(const std::string& text, std::vector<KvHelpTopic>* topics, std::string* error) {
    topics->clear();
    std::set<unsigned> seen;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // getline removes only the '\n', so files with "\r\n" line ends still carry the '\r' here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) {
            *error = "line " + std::to_string(n) + ": a 0 byte";
            return -1;
        }
        // A remark is skipped without a trace, so one in the middle of a paragraph does not split
        // it.
        if (line.rfind("#", 0) == 0) continue;
        if (line.rfind("@topic", 0) == 0) {
            KvHelpTopic t{0, "", {}};
            // The prefix test must come first: topicLine skips 7 characters unchecked, and a bare
            // "@topic" has only 6.
            if (line.rfind("@topic ", 0) != 0 || !topicLine(line, &t.context, &t.title)) {
                *error = "line " + std::to_string(n) + ": a topic starts with \"@topic NUMBER Title\"";
                return -1;
            }
            if (!seen.insert(t.context).second) {
                *error = "line " + std::to_string(n) + ": topic " + std::to_string(t.context) + " twice";
                return -1;
            }
            topics->push_back(t);
        } else if (!topics->empty()) {
            // Blank lines are kept too, since bodyHtml needs them to end paragraphs and lists.
            topics->back().lines.push_back(line);
        } else if (!blank(line)) {
            *error = "line " + std::to_string(n) + ": text before the first topic";
            return -1;
        }
    }
    return 0;
}

int kvHelpLoad(const char* path, std::vector<KvHelpTopic>* topics, std::string* error) {
    if (!path || !path[0]) return -1;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    std::stringstream s;
    s << in.rdbuf();
    // An empty file is no error: the failed insertion marks s, not in, and parsing "" gives 0 with
    // no topics.
    if (in.bad()) return -1;
    return kvHelpParse(s.str(), topics, error) == 0 ? 0 : -2;
}

std::string kvHelpTopicHtml(const KvHelpTopic& topic) {
    return "<h2>" + escape(topic.title) + "</h2>\n" + bodyHtml(topic.lines);
}

KvHelpPage kvHelpContents(const std::string& file, const std::vector<KvHelpTopic>& topics) {
    KvHelpPage page{file, 0, "Contents", ""};
    std::string list;
    for (const KvHelpTopic& t : topics) {
        // Topic 1 supplies the page's title and opening text instead of a link; as list is
        // appended after the loop, its place in the file does not matter.
        if (t.context == 1) {
            page.title = t.title;
            page.html = kvHelpTopicHtml(t) + page.html;
        } else {
            list += "<li><a href=\"#" + std::to_string(t.context) + "\">" + escape(t.title) + "</a></li>\n";
        }
    }
    if (page.html.empty()) page.html = "<h2>Contents</h2>\n";
    if (!list.empty()) page.html += "<ul>\n" + list + "</ul>\n";
    return page;
}
