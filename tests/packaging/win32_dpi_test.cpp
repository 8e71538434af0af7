// filechat.exe on screens of more pixels per inch than its layout was made
// for, under Wine with the prefix's LogPixels set (CMakeLists.txt here): the
// screen's resolution reaches the program (its manifest declares it aware of
// it), the font grows with it, and the controls and the client area grow by
// the measured text height over 13, as the form fits its layout.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e/wine/harness.h"

namespace e2e {
namespace {

// The layout's design: "MS Sans Serif" 11 pixels high at 96 pixels per inch,
// text 13 pixels high; the box at 0,0 393 x 21 and the button at 0,24 177 x 25.
int text_height_at(int pixels_per_inch) {
    HFONT font = CreateFontW(MulDiv(-11, pixels_per_inch, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE digit = {};
    GetTextExtentPoint32W(screen, L"0", 1, &digit);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    DeleteObject(font);
    return digit.cy;
}

TEST(Layout, FollowsTheScreensPixelsPerInch) {
    const char* expected = std::getenv("FILECHAT_EXPECTED_DPI");
    ASSERT_NE(expected, nullptr) << "FILECHAT_EXPECTED_DPI names the prefix's LogPixels";
    int pixels_per_inch = std::atoi(expected);
    HDC screen = GetDC(nullptr);
    int seen = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(seen, pixels_per_inch) << "the prefix's LogPixels did not take";

    Folder folder("dpi_" + std::to_string(pixels_per_inch));
    ASSERT_TRUE(folder.write_exchange("\r\n"));
    Copy copy(program_path(), folder, show_normal);
    ASSERT_TRUE(copy.started());
    ASSERT_TRUE(copy.wait_until_shown());

    int height = text_height_at(pixels_per_inch);
    ASSERT_GT(height, 13) << "a larger screen resolution gives a larger font";
    RECT client, edit, button;
    GetClientRect(copy.form(), &client);
    GetWindowRect(copy.edit(), &edit);
    GetWindowRect(copy.button1(), &button);
    MapWindowPoints(nullptr, copy.form(), reinterpret_cast<POINT*>(&edit), 2);
    MapWindowPoints(nullptr, copy.form(), reinterpret_cast<POINT*>(&button), 2);
    EXPECT_EQ(edit.right - edit.left, MulDiv(393, height, 13));
    EXPECT_EQ(edit.bottom - edit.top, MulDiv(21, height, 13));
    EXPECT_EQ(button.top, MulDiv(24, height, 13));
    EXPECT_EQ(button.right - button.left, MulDiv(177, height, 13));
    EXPECT_EQ(button.bottom - button.top, MulDiv(25, height, 13));
    // The client area fits the scaled controls.
    EXPECT_EQ(client.right, MulDiv(393, height, 13));
    EXPECT_EQ(client.bottom, MulDiv(24, height, 13) + MulDiv(25, height, 13));
    std::printf("%d pixels per inch: text %d pixels high, client area %ld x %ld\n", pixels_per_inch, height,
                static_cast<long>(client.right), static_cast<long>(client.bottom));

    copy.close();
    EXPECT_EQ(copy.wait_for_exit(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace e2e
