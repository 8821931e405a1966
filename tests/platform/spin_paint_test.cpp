// The spin control paints two raised buttons with an arrow up and an arrow
// down, grey when disabled, and the pressed half sunken until let go.
#include <gtest/gtest.h>

#include "platform/spin/spin.h"
#include "platform/win/common/backend.h"
#include "platform/win/headless.h"

namespace {

// Creates a spin control in the headless backend and judges its painting by single pixels. SetUp
// loads the spin library before it creates the SpinCont window, and TearDown goes the other way,
// resetting the backend before it frees the library. Painting is forced with InvalidateRect and
// UpdateWindow, so pixels can be read at once without a message loop.
LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

uint32_t rgb(DWORD colorref) {
    // A COLORREF keeps red in the low byte, while the pixels compared here have it on top:
    // 0x00C08040 becomes 0x4080C0.
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

class SpinPaint : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        lib_ = LoadSpinLibrary();
        ASSERT_NE(lib_, nullptr);
        WNDCLASS wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = "KvSpinParent";
        RegisterClass(&wc);
        parent_ = CreateWindow("KvSpinParent", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                               nullptr, GetModuleHandle(nullptr), nullptr);
        spin_ = CreateWindow("SpinCont", nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 13, 24, parent_,
                             (HMENU)(intptr_t)100, GetModuleHandle(nullptr), nullptr);
        ASSERT_NE(spin_, nullptr);
        InvalidateRect(spin_, nullptr, FALSE);
        UpdateWindow(spin_);
    }
    void TearDown() override {
        headless::Reset();
        FreeSpinLibrary(lib_);
    }
    // Rows of the half [top, bottom) holding ink pixels, with their widths.
    std::vector<int> arrowRows(int top, int bottom, uint32_t ink) {
        std::vector<int> widths;
        for (int y = top; y < bottom; ++y) {
            int n = 0;
            // Columns 2 to 10 of the 13 leave out the two edge pixels on either side.
            for (int x = 2; x < 11; ++x) n += headless::Pixel(spin_, x, y) == ink;
            // Rows without ink are dropped, so front() and back() are the arrow's own first and
            // last rows.
            if (n) widths.push_back(n);
        }
        return widths;
    }
    HINSTANCE lib_ = nullptr;
    HWND parent_ = nullptr, spin_ = nullptr;
};

TEST_F(SpinPaint, ArrowsPointUpAndDownAndGreyWhenDisabled) {
    struct Case {
        bool enabled;
        int color;
    };
    for (const Case& c : {Case{true, COLOR_BTNTEXT}, Case{false, COLOR_GRAYTEXT}}) {
        EnableWindow(spin_, c.enabled);
        InvalidateRect(spin_, nullptr, FALSE);
        UpdateWindow(spin_);
        uint32_t ink = rgb(GetSysColor(c.color));
        // The control is 24 rows high, 12 for each button; both scans skip two edge rows at the
        // top and bottom of their half.
        std::vector<int> up = arrowRows(2, 10, ink), down = arrowRows(14, 22, ink);
        // With fewer than two rows, the comparison of first and last width below would mean
        // nothing.
        ASSERT_GE(up.size(), 2u) << c.enabled;
        ASSERT_GE(down.size(), 2u) << c.enabled;
        EXPECT_LT(up.front(), up.back()) << "the upper arrow widens downwards";
        EXPECT_GT(down.front(), down.back()) << "the lower arrow narrows downwards";
        EXPECT_EQ(headless::Pixel(spin_, 6, 1), rgb(GetSysColor(COLOR_BTNHIGHLIGHT)));  // raised
        EXPECT_EQ(headless::Pixel(spin_, 3, 3), rgb(GetSysColor(COLOR_BTNFACE)));
    }
}

TEST_F(SpinPaint, ThePressedHalfIsSunkenUntilLetGo) {
    const uint32_t light = rgb(GetSysColor(COLOR_BTNHIGHLIGHT)), shadow = rgb(GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(headless::Pixel(spin_, 1, 13), light);  // inner left edge of the lower button, raised
    // The point (6, 18) lies in the lower half, which starts at row 12.
    SendMessage(spin_, WM_LBUTTONDOWN, 1, MAKELPARAM(6, 18));
    // No InvalidateRect here: the control has to mark itself for repainting when it is pressed, or
    // the old pixels would remain.
    UpdateWindow(spin_);
    EXPECT_EQ(headless::Pixel(spin_, 1, 13), shadow);
    EXPECT_EQ(headless::Pixel(spin_, 1, 1), light);  // the upper one stays raised
    // Holding the capture lets the control get the button release even when the mouse has left its
    // window.
    EXPECT_EQ(GetCapture(), spin_);
    SendMessage(spin_, WM_LBUTTONUP, 0, MAKELPARAM(6, 18));
    UpdateWindow(spin_);
    EXPECT_EQ(headless::Pixel(spin_, 1, 13), light);
    EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
