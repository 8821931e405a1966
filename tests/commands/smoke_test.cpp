// Every row of the command table on every depth and on tiny areas: the
// command runs through DoCommand with its dialogs confirmed as they open, it
// never crashes, and when it reports an error the image is left unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_images.h"

namespace {

struct Depth {
    const char* name;
    int bpp;
    bool palette;  // an 8-bit image whose palette is not the gray ramp
};
const Depth kDepths[] = {{"1-bit", 1, false}, {"4-bit", 4, false}, {"8-bit gray", 8, false},
                         {"8-bit palette", 8, true}, {"24-bit", 24, false}};

struct Area {
    const char* name;
    int l, t, r, b;  // -1: the whole image
};
const Area kAreas[] = {{"whole", -1, -1, -1, -1}, {"one pixel", 4, 3, 4, 3}, {"one row", 0, 5, 16, 5},
                       {"three by three", 2, 2, 4, 4}};

std::vector<unsigned char> Snapshot(const imgdes* img) {
    if (!img->bmh) return {};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(img->bmh);
    size_t n = sizeof(BITMAPINFOHEADER) + (size_t)img->colors * sizeof(RGBQUAD);
    std::vector<unsigned char> v(p, p + n);
    v.insert(v.end(), img->ibuff, img->ibuff + (size_t)img->buffwidth * img_height(img));
    return v;
}

// True when text t matches the message template p, a placeholder (%s, %d)
// standing for any text.
bool MatchesTemplate(const char* t, const char* p) {
    if (*p == 0) return *t == 0;
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
        for (const char* q = t;; ++q) {
            if (MatchesTemplate(q, p + 2)) return true;
            if (!*q) return false;
        }
    }
    return *t == *p && MatchesTemplate(t + 1, p + 1);
}

// True when `text` is the message of a code the error table lists.
bool IsErrorTableMessage(const std::string& text) {
    for (int code = -200; code < 0; ++code) {
        char tmpl[256];
        if (LoadString(hThisInstance, (UINT)(65536 + code), tmpl, sizeof tmpl) > 0 &&
            MatchesTemplate(text.c_str(), tmpl))
            return true;
    }
    return false;
}

TEST(CommandSmokeMessages, ErrorTableTextsAreRecognisedAndOthersAreNot) {
    struct Case {
        const char* text;
        bool listed;
    } cases[] = {{"Insufficient memory", true},
                 {"Cannot open /tmp/a b.png", true},
                 {"Disk full, x.tif not written", true},
                 {"Twain image acquisition error: 7", true},
                 {"Error encountered (code -7)", false},
                 {"Insufficient memory!", false},
                 {"Disk full, x.tif", false}};
    for (const Case& c : cases) EXPECT_EQ(IsErrorTableMessage(c.text), c.listed) << c.text;
}

class CommandSmoke : public kvtest::AppTest {
protected:
    void Prepare(const Depth& d, const Area& a) {
        NewImage(17, 13, d.bpp);
        if (d.bpp == 8 || d.bpp == 24) kvtest::FillPhotoLike(&Image, 7);
        else
            for (int y = 0; y < 13; ++y)
                for (unsigned i = 0; i < Image.buffwidth; ++i) img_row(&Image, y)[i] = (unsigned char)(37 * i + 11 * y);
        if (d.palette) {
            for (int i = 0; i < 256; ++i) Image.palette[i] = RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 7), 0};
            Image.imgtype = 0;
            UpdatePaletteColorImage();
        }
        if (a.l >= 0) SetArea(a.l, a.t, a.r, a.b);
        DiscardBackUp();
        headless::ClearMessageBoxes();
    }
    // Every dialog that opens is confirmed with what it shows.
    void ConfirmDialogs() {
        headless::ClearDialogScripts();
        for (int id = 400; id <= 440; ++id)
            for (int k = 0; k < 4; ++k) headless::OnDialog(id, [](HWND dlg) { headless::Click(dlg, IDOK); });
    }
};

TEST_F(CommandSmoke, EveryRowOnEveryDepthAndTinyArea) {
    int count = 0;
    const CommandRow* rows = CommandTable(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const CommandRow& row = rows[i];
        if (!row.handler && !row.handlerId) continue;
        if (row.id == 108) continue;  // Exit ends the program: the start-up tests cover it
        for (const Depth& d : kDepths)
            for (const Area& a : kAreas) {
                SCOPED_TRACE(testing::Message() << row.handlerName << " (" << row.id << ") on " << d.name << ", "
                                                << a.name);
                Prepare(d, a);
                ConfirmDialogs();
                std::vector<unsigned char> before = Snapshot(&Image);
                DoCommand(hWndMain, row.id, nullptr, 0);
                ASSERT_NE(Image.bmh, nullptr);
                EXPECT_EQ(IsBusy, 0);
                bool refused = false;
                for (const auto& m : headless::MessageBoxes()) {
                    if ((m.type & MB_ICONMASK) != MB_ICONSTOP) continue;
                    refused = true;
                    // The one stop box that does not come from the error table.
                    if (m.text == "This is not a binary image") continue;
                    EXPECT_TRUE(IsErrorTableMessage(m.text)) << "a code the error table does not list: " << m.text;
                }
                if (refused && row.id != 121) {  // undo without a backup reports, as it should
                    EXPECT_EQ(Snapshot(&Image), before) << "refused but changed the image";
                }
                // The area and AreaData stay inside the image and equal.
                EXPECT_LT((long)Image.endx, img_width(&Image));
                EXPECT_LT((long)Image.endy, img_height(&Image));
                EXPECT_EQ((long)AreaData.rcArea.right, (long)Image.endx);
                EXPECT_EQ((long)AreaData.rcArea.bottom, (long)Image.endy);
                if (::testing::Test::HasFatalFailure()) return;
            }
    }
}

}  // namespace
