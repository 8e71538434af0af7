// The Win32 window system against real USER windows under Wine: what only
// Win32 does so. What every window system does is the contract's
// (tests/ui/window_system_contract.cpp). A recording listener stands in for
// the component layer; input is synthesized (support/win32/input.h).
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "contract/titles.h"
#include "support/win32/accessible.h"
#include "support/win32/input.h"
#include "support/win32/process.h"
#include "ui/application.h"
#include "ui/win32/win32_window_system.h"

namespace {

using namespace test_support;
using ui::Key;
using ui::Rect;
using ui::Size;
using ui::WindowId;
using ui::win32::Win32WindowSystem;

const std::string form_caption = "\xD0\xA2\xD0\xB5\xD0\xBD\xD0\xB2\xD0\xB8\xD1\x80\xD0\xB0_"
                                 "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5_1";
const std::wstring form_caption_wide = L"\u0422\u0435\u043d\u0432\u0438\u0440\u0430_"
                                       L"\u041f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435_1";
const std::string button_caption = "\xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xB8\xD1\x82\xD1\x8C "
                                   "\xD1\x81\xD0\xBE\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5";
const std::wstring button_caption_wide = L"\u041e\u0442\u043f\u0440\u0430\u0432\u0438\u0442\u044c "
                                         L"\u0441\u043e\u043e\u0431\u0449\u0435\u043d\u0438\u0435";

// What the window system told the component layer, in order.
class Recorder : public ui::WindowSystemListener {
public:
    std::vector<std::string> events;
    // Like the component layer: an activated form gives the focus to a control.
    std::function<void(WindowId)> on_activated;
    std::function<void(ui::TimerId)> on_tick;

    void activated(WindowId form) override {
        add("activated", form);
        if (on_activated) on_activated(form);
    }
    void deactivated(WindowId form) override { add("deactivated", form); }
    void focus_entered(WindowId window) override { add("focus", window); }
    void clicked(WindowId window) override { add("clicked", window); }
    void key_pressed(WindowId window, Key) override { add("enter", window); }
    void text_changed(WindowId edit) override { add("text changed", edit); }
    void resized(WindowId form) override { add("resized", form); }
    void close_requested(WindowId form) override { add("close", form); }
    void minimize_requested() override { events.push_back("minimize"); }
    void restore_requested() override { events.push_back("restore"); }
    void session_ending() override { events.push_back("session ending"); }
    void timer_ticked(ui::TimerId timer) override {
        add("tick", timer);
        if (on_tick) on_tick(timer);
    }
    void work_done() override { events.push_back("work done"); }

    void add(const char* what, int id) { events.push_back(std::string(what) + " " + std::to_string(id)); }
    bool saw(const std::string& event) const {
        for (const auto& e : events)
            if (e == event) return true;
        return false;
    }
    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += e == event ? 1 : 0;
        return n;
    }
};

std::string event(const char* what, int id) { return std::string(what) + " " + std::to_string(id); }

// Form1 as the program builds it: the application window, the form, Edit1,
// Button1 and the hidden Button2, with the fonts set and the client size fixed.
class Win32WindowSystemTest : public testing::Test {
protected:
    void SetUp() override {
        ws.set_listener(&recorder);
        application = ws.create_application_window("filechat");
        form = ws.create_form(application, "Form1", form_caption, {301, 146, 401, 76});
        edit = ws.create_edit(form, "Edit1", {0, 0, 393, 21}, 0, std::size_t{1} << 20);
        button1 = ws.create_button(form, "Button1", {0, 24, 177, 25}, button_caption, 1);
        button2 = ws.create_button(form, "Button2", {280, 32, 97, 17}, "Button2", 2);
        ws.set_control_visible(button2, false);
        ui::FontSpec font{"MS Sans Serif", -11};
        for (WindowId window : {form, edit, button1, button2}) ws.set_font(window, font);
        ws.set_client_size(form, {393, 49});
        recorder.on_activated = [this](WindowId) { ws.set_focus(edit); };
        application_hwnd = find_own_window(L"filechat.Application", L"filechat");
        form_hwnd = find_own_window(L"filechat.Form", form_caption_wide);
        ASSERT_NE(application_hwnd, nullptr);
        ASSERT_NE(form_hwnd, nullptr);
        edit_hwnd = GetDlgItem(form_hwnd, 101);
        button1_hwnd = GetDlgItem(form_hwnd, 102);
        button2_hwnd = GetDlgItem(form_hwnd, 103);
    }

    void TearDown() override {
        ws.set_listener(nullptr);
        // Nothing may be left for the next test, a quit request least of all.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message != WM_QUIT) DispatchMessageW(&message);  // a WM_PAINT stays until painted
    }

    void show() {
        ws.show_application_window();
        ws.show_form(form, ui::WindowState::normal);
        ASSERT_TRUE(pump_until([&] { return GetFocus() == edit_hwnd; })) << "the form never took the focus";
        recorder.events.clear();
    }

    Recorder recorder;
    Win32WindowSystem ws;
    WindowId application = 0, form = 0, edit = 0, button1 = 0, button2 = 0;
    HWND application_hwnd = nullptr, form_hwnd = nullptr, edit_hwnd = nullptr, button1_hwnd = nullptr,
         button2_hwnd = nullptr;
};

TEST_F(Win32WindowSystemTest, WindowsAreWhatTheEndToEndDriverLooksFor) {
    // Control IDs by creation order; the form owned by the application window.
    EXPECT_EQ(class_name(edit_hwnd), L"Edit");
    EXPECT_EQ(class_name(button1_hwnd), L"Button");
    EXPECT_EQ(window_text(button1_hwnd), button_caption_wide);
    EXPECT_EQ(window_text(button2_hwnd), L"Button2");
    EXPECT_FALSE(IsWindowVisible(button2_hwnd));
    EXPECT_EQ(GetWindow(form_hwnd, GW_OWNER), application_hwnd);
    EXPECT_EQ(GetWindow(application_hwnd, GW_OWNER), nullptr);
    EXPECT_FALSE(GetWindowLongW(form_hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // Standard controls, and neither button a default one.
    LONG edit_style = GetWindowLongW(edit_hwnd, GWL_STYLE);
    EXPECT_TRUE(edit_style & ES_AUTOHSCROLL);
    EXPECT_TRUE(edit_style & WS_TABSTOP);
    EXPECT_FALSE(edit_style & ES_MULTILINE);
    EXPECT_TRUE(GetWindowLongW(edit_hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_FALSE(IsWindowUnicode(edit_hwnd)) << "the edit box holds ANSI text";
    for (HWND button : {button1_hwnd, button2_hwnd}) {
        LONG style = GetWindowLongW(button, GWL_STYLE);
        EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
        EXPECT_TRUE(style & WS_TABSTOP);
    }

    // The form: sizeable, with system menu, minimize and maximize boxes.
    LONG form_style = GetWindowLongW(form_hwnd, GWL_STYLE);
    for (LONG bit : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_CAPTION})
        EXPECT_EQ(form_style & bit, bit);

    // The icon resource is linked in and shown by both windows' classes.
    EXPECT_NE(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 32, 32, 0), nullptr);
    EXPECT_NE(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 64, 64, 0), nullptr)
        << "the 64 PNG inside the icon is drawn";
    EXPECT_NE(GetClassLongPtrW(application_hwnd, GCLP_HICON), 0);
    EXPECT_NE(GetClassLongPtrW(form_hwnd, GCLP_HICONSM), 0);
}

TEST_F(Win32WindowSystemTest, CaptionsInAnotherScriptGetAFontThatHasTheirLetters) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(button1_hwnd, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    std::vector<WORD> glyphs(button_caption_wide.size());
    GetGlyphIndicesW(screen, button_caption_wide.c_str(), static_cast<int>(glyphs.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    for (WORD glyph : glyphs) EXPECT_NE(glyph, 0xFFFF);

    // The edit box keeps the font of the system's code page.
    auto edit_font = reinterpret_cast<HFONT>(SendMessageW(edit_hwnd, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    GetObjectW(edit_font, sizeof description, &description);
    EXPECT_EQ(description.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(description.lfHeight, -11);
    EXPECT_EQ(std::wstring(description.lfFaceName), L"MS Sans Serif");
}

TEST_F(Win32WindowSystemTest, EditTextCrossesAsBytesOfTheCodePage) {
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    ws.set_text(edit, every_byte);
    EXPECT_EQ(ws.text(edit), every_byte);

    ws.set_text(edit, "");
    EXPECT_EQ(ws.text(edit), "");

    // The caret at the start, and nothing to undo.
    ws.set_text(edit, "some text");
    SendMessageA(edit_hwnd, EM_SETSEL, 4, 9);
    ws.set_text(edit, "other text");
    DWORD start = 0, end = 0;
    SendMessageA(edit_hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_FALSE(SendMessageA(edit_hwnd, EM_CANUNDO, 0, 0));
}

// The box holds a line at the limit whole, what is set is cut there, and
// what is typed past it is refused.
TEST_F(Win32WindowSystemTest, EditHoldsALineAtTheLimitAndNoMore) {
    const std::size_t limit = std::size_t{1} << 20;
    EXPECT_EQ(static_cast<std::size_t>(SendMessageA(edit_hwnd, EM_GETLIMITTEXT, 0, 0)), limit);
    std::string line(limit, 'x');
    line.back() = '\xFF';
    ws.set_text(edit, line);
    EXPECT_TRUE(ws.text(edit) == line) << ws.text(edit).size() << " bytes";
    ws.set_text(edit, line + "more");
    EXPECT_TRUE(ws.text(edit) == line) << ws.text(edit).size() << " bytes";
    SendMessageA(edit_hwnd, EM_SETSEL, static_cast<WPARAM>(limit), static_cast<LPARAM>(limit));
    SendMessageA(edit_hwnd, WM_CHAR, 'y', 0);
    EXPECT_EQ(ws.text(edit).size(), limit);
}

// Every change of the box's text is reported: the component layer reads the
// text again only after one.
TEST_F(Win32WindowSystemTest, EveryChangeOfTheEditTextIsReported) {
    std::string changed = "text changed " + std::to_string(edit);
    auto changes = [&] { return recorder.count(changed); };
    int before = changes();
    ws.set_text(edit, "set");
    EXPECT_GT(changes(), before);

    before = changes();
    SendMessageA(edit_hwnd, WM_CHAR, 'a', 0);
    EXPECT_GT(changes(), before) << "typing";

    before = changes();
    SendMessageA(edit_hwnd, EM_UNDO, 0, 0);
    EXPECT_GT(changes(), before) << "undo";

    before = changes();
    SendMessageA(edit_hwnd, EM_SETSEL, 0, -1);
    SendMessageA(edit_hwnd, WM_CUT, 0, 0);
    EXPECT_GT(changes(), before) << "cut";
    EXPECT_EQ(ws.text(edit), "");

    before = changes();
    SendMessageA(edit_hwnd, WM_PASTE, 0, 0);
    EXPECT_GT(changes(), before) << "paste";
}

// The drag itself is the contract's; here, how the limits are told and that
// maximizing keeps the client area too.
TEST_F(Win32WindowSystemTest, ClientAreaKeepsItsSizeMaximizedAndTellsItsLimits) {
    EXPECT_EQ(ws.client_size(form), (Size{393, 49}));
    show();
    MINMAXINFO limits{};
    SendMessageW(form_hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT outer;
    GetWindowRect(form_hwnd, &outer);
    EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
    EXPECT_EQ(limits.ptMaxTrackSize.y, outer.bottom - outer.top);

    ShowWindow(form_hwnd, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(form_hwnd));
    EXPECT_EQ(ws.client_size(form), (Size{393, 49}));
    ShowWindow(form_hwnd, SW_RESTORE);
    EXPECT_EQ(ws.client_size(form), (Size{393, 49}));
}
TEST_F(Win32WindowSystemTest, ShowingAndHidingPutTheWindowsOnAndOffTheScreen) {
    ws.show_application_window();
    EXPECT_TRUE(IsWindowVisible(application_hwnd));
    ws.show_form(form, ui::WindowState::normal);
    EXPECT_TRUE(IsWindowVisible(form_hwnd));
    ws.hide_form(form);
    EXPECT_FALSE(IsWindowVisible(form_hwnd));
}
// Forwards is the contract's; Shift+Tab goes round the other way.
TEST_F(Win32WindowSystemTest, ShiftTabGoesBackwardsPastTheHiddenButton) {
    show();
    send_key(VK_TAB, true);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == button1_hwnd; }));
    send_key(VK_TAB, true);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == edit_hwnd; }));
    EXPECT_FALSE(recorder.saw(event("focus", button2)));
}
// The ticks are the contract's; here, whose the boxes are, and a stopped
// timer ticks no more.
TEST_F(Win32WindowSystemTest, TheReportBelongsToTheApplicationWindowAndTheLastResortToNone) {
    ui::TimerId timer = ws.start_timer(20);
    ASSERT_NE(timer, 0);
    show();
    HWND box = nullptr;
    recorder.on_tick = [&](ui::TimerId) {
        HWND found = find_own_window(L"#32770", L"filechat");
        if (found == nullptr || box != nullptr) return;
        box = found;
        EXPECT_EQ(GetWindow(box, GW_OWNER), application_hwnd);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    ws.message_box(application, "filechat", "File not found.", ui::BoxKind::failure_report);
    EXPECT_NE(box, nullptr);

    box = nullptr;
    recorder.on_tick = [&](ui::TimerId) {
        HWND found = find_own_window(L"#32770", L"Application Error");
        if (found == nullptr || box != nullptr) return;
        box = found;
        EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    ws.message_box(0, "Application Error", "Exception EOutOfResources in module x.exe at 00001234.\r\n",
                   ui::BoxKind::last_resort);
    EXPECT_NE(box, nullptr);

    ws.stop_timer(timer);
    recorder.events.clear();
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.count(event("tick", timer)), 0);
}
TEST_F(Win32WindowSystemTest, WhileAReportIsOpenItsBoxTakesTheActivationAndCloseIsNoRequest) {
    show();
    ui::TimerId timer = ws.start_timer(20);
    bool checked = false;
    recorder.on_tick = [&](ui::TimerId) {
        HWND box = find_own_window(L"#32770", L"filechat");
        if (box == nullptr || checked) return;
        checked = true;
        ws.set_enabled(form, false);  // as the component layer does while a report is open
        recorder.events.clear();
        // The program restored from the taskbar while the report is open
        // activates its form; the box takes the activation instead.
        ws.activate(form);
        EXPECT_EQ(GetActiveWindow(), box);
        EXPECT_FALSE(recorder.saw(event("activated", form)));
        SendMessageW(application_hwnd, WM_CLOSE, 0, 0);  // the end of every way to close it
        EXPECT_FALSE(recorder.saw(event("close", form)));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    ws.message_box(application, "filechat", "File not found.", ui::BoxKind::failure_report);
    EXPECT_TRUE(checked);
    ws.set_enabled(form, true);
    ws.stop_timer(timer);
}

// The form's close box, its minimize box and the session's end are the
// contract's; here, the taskbar entry's Close, and that nothing of the
// windows changes by the requests themselves.
TEST_F(Win32WindowSystemTest, RequestsLeaveTheWindowsAsTheyAre) {
    show();
    SendMessageW(application_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // the taskbar entry's Close
    EXPECT_EQ(recorder.count(event("close", form)), 1);
    EXPECT_TRUE(IsWindow(form_hwnd) && IsWindowVisible(form_hwnd));

    SendMessageW(form_hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(IsIconic(form_hwnd)) << "the component layer minimizes, through the application window";

    EXPECT_TRUE(SendMessageW(form_hwnd, WM_QUERYENDSESSION, 0, 0));
    EXPECT_TRUE(SendMessageW(application_hwnd, WM_QUERYENDSESSION, 0, 0));
    SendMessageW(application_hwnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(IsWindow(form_hwnd));
}
// What is reported is the contract's; here, what the windows do.
TEST_F(Win32WindowSystemTest, MinimizingAndRestoringGoThroughTheApplicationWindow) {
    show();
    ws.minimize_application();
    EXPECT_FALSE(IsWindowVisible(form_hwnd));
    EXPECT_TRUE(IsIconic(application_hwnd));

    // A click on the taskbar entry of the minimized program.
    SendMessageW(application_hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(IsIconic(application_hwnd)) << "restoring is the component layer's to do";

    ws.restore_application();
    EXPECT_FALSE(IsIconic(application_hwnd));
    EXPECT_TRUE(IsWindowVisible(form_hwnd));
}
TEST_F(Win32WindowSystemTest, TheApplicationWindowPassesItsActivationToTheForm) {
    show();
    SetActiveWindow(application_hwnd);  // a click on the taskbar entry of the program
    ASSERT_TRUE(pump_until([&] { return recorder.saw(event("activated", form)); }));
    EXPECT_EQ(GetActiveWindow(), form_hwnd);
    EXPECT_EQ(GetFocus(), edit_hwnd);
}

TEST(Win32WindowSystemProcess, StartupShowCommandComesFromTheStarter) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto run = [&](bool with_show_window) -> DWORD {
        std::wstring command_line = L"\"" + std::wstring(self) + L"\" --show-command";
        STARTUPINFOW startup{};
        if (with_show_window) {
            startup.dwFlags = STARTF_USESHOWWINDOW;
            startup.wShowWindow = SW_SHOWMINNOACTIVE;
        }
        HANDLE process = test_support::start_process(command_line, startup).process;
        if (process == nullptr) return 1000;
        WaitForSingleObject(process, 60000);
        DWORD code = 1001;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    };
    EXPECT_EQ(run(true), 7u);
    EXPECT_EQ(run(false), 255u);

    Win32WindowSystem ws;
    std::string path = ws.executable_path();
    EXPECT_NE(path.find("win32_backend_test.exe"), std::string::npos) << path;
    EXPECT_EQ(ws.screen_pixels_per_inch(), GetDeviceCaps(GetDC(nullptr), LOGPIXELSY));
    EXPECT_GT(ws.text_height({"MS Sans Serif", -11}), 0);
}

}  // namespace

namespace {

class Win32TitleCases : public testing::TestWithParam<scenarios::TitleCase> {};

// The system's own lower case, over the same names as the other systems.
TEST_P(Win32TitleCases, LowerCasedByTheSystem) {
    Win32WindowSystem ws;
    EXPECT_EQ(ui::application_title(std::string("C:\\Program Files\\") + GetParam().file_name, ws), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32TitleCases, testing::ValuesIn(scenarios::title_cases()));

}  // namespace

namespace {

// Counts the caption redraws as active that a window is sent, passing every
// message on to the window's own procedure.
struct CaptionWatch {
    static inline WNDPROC original = nullptr;
    static inline int lit = 0;
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCACTIVATE && wparam != FALSE) ++lit;
        return CallWindowProcW(original, hwnd, message, wparam, lparam);
    }
    explicit CaptionWatch(HWND hwnd) : hwnd_(hwnd) {
        lit = 0;
        original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptionWatch::procedure)));
    }
    ~CaptionWatch() { SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original)); }
    HWND hwnd_;
};

}  // namespace

// The request goes to the window that carries the taskbar entry, and takes
// nothing from the program in front. Wine shows it as one redraw of that
// window's caption as active (no taskbar of its own flashes); the form is
// left alone, and asking while the form is active does nothing.
TEST_F(Win32WindowSystemTest, AskingForAttentionFlashesTheApplicationWindowAndTakesNothing) {
    show();
    {
        CaptionWatch watch(application_hwnd);
        ws.request_attention(form);
        pump_for(std::chrono::milliseconds(100));
        EXPECT_EQ(CaptionWatch::lit, 0) << "asked while active";
    }
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, 200,
                                 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == other; }));
    recorder.events.clear();
    {
        CaptionWatch watch(application_hwnd);
        ws.request_attention(form);
        pump_for(std::chrono::milliseconds(100));
        EXPECT_GE(CaptionWatch::lit, 1);
    }
    EXPECT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(recorder.events, std::vector<std::string>{});
    DestroyWindow(other);
}

// The name goes to the annotation store; the box's window text stays its
// text. Wine's store refuses every name (E_NOTIMPL), so there the box is
// offered unnamed, as a text object whose value is its text.
TEST_F(Win32WindowSystemTest, TheBoxIsNamedThroughTheAnnotationStoreAndKeepsItsText) {
    show();
    ws.set_text(edit, "typed");
    ws.set_accessible_name(edit, "Message");
    EXPECT_EQ(window_text(edit_hwnd), L"typed");
    AccessibleFacts box = accessible_facts(edit_hwnd);
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.role, ROLE_SYSTEM_TEXT);
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    EXPECT_EQ(box.name, wine ? L"" : L"Message");

    // Buttons and the form by their captions; the hidden button invisible,
    // which screen readers skip.
    EXPECT_EQ(accessible_facts(button1_hwnd).name, button_caption_wide);
    EXPECT_EQ(accessible_facts(form_hwnd).name, form_caption_wide);
    EXPECT_NE(accessible_facts(button2_hwnd).state & STATE_SYSTEM_INVISIBLE, 0);
    EXPECT_EQ(accessible_facts(button1_hwnd).state & STATE_SYSTEM_INVISIBLE, 0);
}
