// The help file: our own text format, topics keyed by context number, and
// the help viewer's side of each backend.
//
// A help file is UTF-8 text, read line by line:
//   @topic NUMBER Title   starts a topic; NUMBER is its context number
//                         (1 .. 4294967295), each number once in a file
//   # ...                 a remark of the writers, never shown
//   - ...                 an item of a list
//   (blank)               ends a paragraph or a list
//   anything else         text of a paragraph; its lines are joined
// Before the first topic only blank and remark lines may stand. The built
// help file is the book's sources (resources/help/*.txt) joined in name
// order, their remarks left out; it lies beside each program.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win.h"

struct KvHelpTopic {
    unsigned context;
    std::string title;
    std::vector<std::string> lines;  // the body, remarks left out
};

// Parses a help file's text. 0 and the topics in file order, or -1 with a
// message naming the line ("line 12: ...") in *error.
int kvHelpParse(const std::string& text, std::vector<KvHelpTopic>* topics, std::string* error);
// Reads and parses a help file: 0, -1 (cannot be read) or -2 (damaged, the
// reason in *error).
int kvHelpLoad(const char* path, std::vector<KvHelpTopic>* topics, std::string* error);

// One page of the viewer: a topic, or the contents (context 0).
struct KvHelpPage {
    std::string file;
    unsigned context;
    std::string title;
    std::string html;  // what a rich-text viewer shows; links are "#NUMBER"
};
// The HTML of a topic (title, paragraphs, lists).
std::string kvHelpTopicHtml(const KvHelpTopic& topic);
// The contents page: the text of topic 1 when the file has one, then a list
// of links to every other topic in file order.
KvHelpPage kvHelpContents(const std::string& file, const std::vector<KvHelpTopic>& topics);

// A link in the page on show was followed: shows that topic of the same file.
void kvHelpFollowLink(unsigned context);

// ---------------------------------------------------------------------------
// Implemented by each backend
// ---------------------------------------------------------------------------
// Every WinHelp call as the program made it, before it is carried out (the
// headless backend records them for the tests).
void kvBackendHelpRequested(HWND owner, LPCSTR file, UINT command, ULONG_PTR data);
// Shows the viewer with this page: opens it (a modeless window owned by
// owner's top-level window) or replaces the page of the open one.
void kvBackendHelpShow(HWND owner, const KvHelpPage& page);
// Closes the viewer if it is open.
void kvBackendHelpClose();
