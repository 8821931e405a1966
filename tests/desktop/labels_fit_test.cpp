// Every text of every dialog template fits its control at the dialog font,
// with the room that the control's own drawing takes (a button's edges, a
// check box's box) kept free.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <cctype>
#include <string>

#include "platform/win/common/backend.h"
#include "platform/win/qt/qt_backend.h"

namespace {

std::string upper(const char* s) {
    std::string r(s ? s : "");
    for (char& c : r) c = (char)std::toupper((unsigned char)c);
    return r;
}

int mulDiv(int a, int b, int c) { return (int)(((long long)a * b + c / 2) / c); }

// Width in pixels that the control's frame takes from its text.
int chromeWidth(const DLGITEM& it) {
    std::string cls = upper(it.cls);
    if (cls == "STATIC") return 0;
    if (cls != "BUTTON") return -1;  // controls whose text the user types
    switch (it.style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: return 8;    // the 3-d edges and a margin on each side
    case BS_GROUPBOX: return 16;        // the frame line left and right of the title
    default: return 16;                 // check box or radio button and its gap
    }
}

TEST(DesktopDialogFont, EveryTemplateTextFitsItsControl) {
    ASSERT_TRUE(kvqt::EnsureApp());
    for (int id : {400, 401, 402, 404, 418, 427, 428, 429, 430, 431})
        EXPECT_NE(kv_find_dialog_resource(id), nullptr) << id;
    for (int id = 1; id < 1000; ++id) {
        const DLGRES* t = kv_find_dialog_resource(id);
        if (!t) continue;
        QFont font = kvqt::DialogFont(t->font, t->pointSize);
        QFontMetrics m(font);
        int bx = 6, by = 13;
        kvBackendDialogUnits(t->font, t->pointSize, &bx, &by);
        for (int i = 0; i < t->count; ++i) {
            const DLGITEM& it = t->items[i];
            if (!it.text || !*it.text || !it.cls) continue;
            int chrome = chromeWidth(it);
            if (chrome < 0 || (upper(it.cls) == "STATIC" && (it.style & 0xF) == SS_ICON)) continue;
            int width = mulDiv(it.cx, bx, 4), height = mulDiv(it.cy, by, 8);
            EXPECT_LE(kvqt::TextWidth(font, it.text) + chrome, width)
                << "dialog " << id << " control " << it.id << " \"" << it.text << "\"";
            // Group boxes put their title on the frame line; the others need a line.
            if ((it.style & BS_TYPEMASK) != BS_GROUPBOX || upper(it.cls) != "BUTTON")
                EXPECT_LE(m.ascent() + 1, height) << "dialog " << id << " control " << it.id << " \"" << it.text << "\"";
        }
    }
}

}  // namespace
