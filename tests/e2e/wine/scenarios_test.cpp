// filechat.exe end to end: real copies under Wine, driven through their
// windows as a person would, with "bufer" watched and held as a peer would.
//
// Each scenario gets a folder of its own under e2e_runs\ in the working
// directory, left there for a look after a failure.
//
// Sections, in order (each group one CTest test, see CMakeLists.txt):
//   Filechat          the fixture: a folder, the copies, their reports
//   Startup           the first line written back at the first show,
//                     maximized, the title from the file name
//   Exchange          texts unchanged
//   Sharing           the folder removed
//   Lifecycle         the system menu's close, minimized and restored,
//                     started minimized
//
// What the Linux program on X11 shows as well is written once in the
// end-to-end table (tests/e2e/table), which table_driver.cpp runs here: no
// file and an unreadable one at start, two copies both ways, a line at the
// limit, a peer holding the file at a press and at a poll, the close box,
// Space and Enter on the button, a full disk, the command-line peer with the
// window.
//   ForeignPeer       the system's command processor as a peer
//   CommandLinePeer   filechat-cli.exe: its failures and wait, its watch, in
//                     a folder made anew too
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace e2e;

const std::string crlf = "\r\n";

// "bufer" as a string for comparisons; a missing file reads as this marker.
const std::string no_file = "<no file>";

std::string joined_texts(const std::vector<Report>& reports) {
    std::string all;
    for (const Report& r : reports) all += (all.empty() ? "" : " | ") + r.text;
    return all;
}

class Filechat : public testing::Test {
protected:
    Filechat() : folder_(Folder::for_this_test()) {}

    std::string exchange() const { return folder_.exchange_bytes().value_or(no_file); }

    std::unique_ptr<Copy> start(WORD show) const {
        return std::make_unique<Copy>(program_path(), folder_, show);
    }

    // Starts a copy and waits until its window is on the screen with no
    // report open.
    void start_shown(std::unique_ptr<Copy>& copy, WORD show = show_normal) const {
        copy = start(show);
        ASSERT_TRUE(copy->started()) << "CreateProcessW failed with " << copy->start_error();
        ASSERT_TRUE(copy->wait_until_shown()) << "the window never came up; reports: "
                                              << joined_texts(copy->reports());
        ASSERT_EQ(joined_texts(copy->reports()), "");
    }

    // Ends a copy by its close box and checks its exit code.
    static void close_and_expect_exit_0(Copy& copy) {
        copy.close();
        EXPECT_EQ(copy.wait_for_exit(), std::optional<DWORD>(0));
    }

    // Two copies that poll and write one file can meet: a poll that falls on
    // the instant of the other's write is refused with code 32 and reported,
    // as the program should. Such reports are answered and counted; anything
    // else fails the scenario.
    static int answer_collisions(const Copy& copy) {
        int collisions = 0;
        for (const Report& r : copy.answer_all_reports(0ms)) {
            EXPECT_EQ(r.text, "I/O error 32.") << "unexpected report";
            ++collisions;
        }
        return collisions;
    }

    // Sends text from a copy as a person would, pressing again after a
    // collision report (see answer_collisions). Returns once the box is empty
    // and the file holds the text.
    void send(const Copy& copy, const std::string& text, int& collisions) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(copy.put_text(text));
            copy.click_button1();
            bool done = pump_until(
                [&] {
                    return !copy.reports().empty() ||
                           (copy.box_text() == std::string() && exchange() == text + crlf);
                },
                prompt_bound);
            ASSERT_TRUE(done) << "the press neither sent nor reported; the box shows "
                              << copy.box_text().value_or("<none>");
            if (copy.reports().empty()) return;
            collisions += answer_collisions(copy);
        }
        FAIL() << "three presses in a row met the peer's poll";
    }

    Folder folder_;
    OwnWindow other_;  // another program, to take the activation away
};

// The groups, one CTest test each.
class Startup : public Filechat {};
class Exchange : public Filechat {};
class Sharing : public Filechat {};
class Lifecycle : public Filechat {};
class ForeignPeer : public Filechat {};

// filechat-cli.exe, built beside filechat.exe, as a peer of the window.
class CommandLinePeer : public Filechat {
protected:
    std::optional<CommandRun::Result> cli(const std::wstring& args) const {
        return CommandRun(folder_, tool_command() + args).finish();
    }
};

const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";  // "Привет, мир"
const std::string hello_1251 = "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9";  // "Здравствуй"

// --- start-up ----------------------------------------------------------

TEST_F(Startup, FirstLineOfSeveralIsWrittenBackAtFirstShowAndTheBoxCleared) {
    ASSERT_TRUE(folder_.write_exchange("first line" + crlf + "second" + crlf + "third" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a));

    EXPECT_EQ(a->box_text(), std::optional<std::string>(""));
    EXPECT_EQ(exchange(), "first line" + crlf);

    // The window's make-up, as a person and the taskbar see it.
    HWND form = a->form(), app = a->application_window();
    wchar_t text[256] = {};
    GetWindowTextW(form, text, 256);
    EXPECT_EQ(narrow(text), "Тенвира_Приложение_1");
    GetWindowTextW(app, text, 256);
    EXPECT_EQ(narrow(text), application_title(program_path()));
    GetWindowTextW(a->button1(), text, 256);
    EXPECT_EQ(narrow(text), "Отправить сообщение");
    EXPECT_EQ(GetWindow(form, GW_OWNER), app) << "the application window owns the form";
    EXPECT_TRUE(IsWindowVisible(a->edit()));
    EXPECT_TRUE(IsWindowVisible(a->button1()));
    ASSERT_NE(a->button2(), nullptr);
    EXPECT_FALSE(IsWindowVisible(a->button2()));
    EXPECT_FALSE(IsZoomed(form));

    // Activated, with the focus in the box.
    EXPECT_TRUE(pump_until([&] { return a->is_active(); }, prompt_bound));
    EXPECT_TRUE(pump_until([&] { return a->focus() == a->edit(); }, prompt_bound));

    // The client area fits the visible controls, and dragging the frame keeps it so.
    RECT client, edit_rect, button_rect;
    GetClientRect(form, &client);
    GetWindowRect(a->edit(), &edit_rect);
    GetWindowRect(a->button1(), &button_rect);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&edit_rect), 2);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&button_rect), 2);
    EXPECT_EQ(std::min(edit_rect.left, button_rect.left), 0);
    EXPECT_EQ(std::min(edit_rect.top, button_rect.top), 0);
    EXPECT_EQ(client.right, std::max(edit_rect.right, button_rect.right));
    EXPECT_EQ(client.bottom, std::max(edit_rect.bottom, button_rect.bottom));
    // On the screen the layout was made for (96 pixels per inch, text 13
    // pixels high) nothing is scaled: the client area is 393 x 49. Elsewhere
    // the font's height follows the pixels per inch, and every place and size
    // the measured height of "0" in that font over 13.
    HDC screen = GetDC(nullptr);
    int pixels_per_inch = GetDeviceCaps(screen, LOGPIXELSY);
    auto mul_div = [](int x, int y, int z) { return (x * y + (x * y >= 0 ? z / 2 : -(z / 2))) / z; };
    HFONT font = CreateFontW(mul_div(-11, pixels_per_inch, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Sans Serif");
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE digit = {};
    GetTextExtentPoint32W(screen, L"0", 1, &digit);
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    int text_height = static_cast<int>(digit.cy);
    auto scaled = [&](int v) { return text_height == 13 ? v : mul_div(v, text_height, 13); };
    std::printf("screen: %d pixels per inch, text %d pixels high\n", pixels_per_inch, text_height);
    EXPECT_EQ(client.right, scaled(393));
    EXPECT_EQ(client.bottom, scaled(24) + scaled(25));
    if (pixels_per_inch == 96 && text_height == 13) {
        EXPECT_EQ(client.right, 393);
        EXPECT_EQ(client.bottom, 49);
    }
    RECT outer;
    GetWindowRect(form, &outer);
    SetWindowPos(form, nullptr, 0, 0, outer.right - outer.left + 120, outer.bottom - outer.top + 90,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT after;
    EXPECT_TRUE(holds_throughout(
        [&] {
            GetClientRect(form, &after);
            return after.right == client.right && after.bottom == client.bottom;
        },
        300ms))
        << "client area after the drag: " << after.right << " x " << after.bottom;

    // Closing with an empty box leaves an empty line.
    close_and_expect_exit_0(*a);
    EXPECT_EQ(exchange(), crlf);
}

TEST_F(Startup, StartedMaximizedWorks) {
    ASSERT_TRUE(folder_.write_exchange("L" + crlf + "more" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a, show_maximized));
    EXPECT_TRUE(IsZoomed(a->form()));
    EXPECT_EQ(a->box_text(), std::optional<std::string>(""));
    EXPECT_EQ(exchange(), "L" + crlf);
    ASSERT_TRUE(pump_until([&] { return a->is_active(); }, prompt_bound));

    ASSERT_TRUE(a->put_text("from a maximized window"));
    a->click_button1();
    EXPECT_TRUE(a->box_shows("", prompt_bound));
    EXPECT_EQ(exchange(), "from a maximized window" + crlf);
    close_and_expect_exit_0(*a);
}

// "bufer" that cannot be read at start: the report comes before the window,
// and the window comes up once it is answered, with the file still as it was.
// The title of the taskbar entry and of the reports comes from the program's
// file name, lowered by the system after its first character.
struct Renamed {
    const char* file_name;  // UTF-8
    const char* title;
    friend void PrintTo(const Renamed& r, std::ostream* out) { *out << r.title; }
};

class TitleOfAProgramNamed : public Filechat, public testing::WithParamInterface<Renamed> {};

TEST_P(TitleOfAProgramNamed, IsItsFileNameUpToItsFirstDotInLowerCaseAfterTheFirstLetter) {
    std::wstring renamed = folder_.file(widen(GetParam().file_name));
    ASSERT_TRUE(CopyFileW(program_path().c_str(), renamed.c_str(), FALSE));
    Copy a(renamed, folder_, show_normal);
    ASSERT_TRUE(a.started());
    auto report = a.wait_for_report();  // there is no exchange file
    ASSERT_TRUE(report.has_value()) << a.describe_dialogs();
    EXPECT_EQ(report->caption, GetParam().title);
    wchar_t title[256] = {};
    GetWindowTextW(a.application_window(), title, 256);
    EXPECT_EQ(narrow(title), GetParam().title);
    a.answer_all_reports();
    ASSERT_TRUE(a.wait_until_shown());
    close_and_expect_exit_0(a);
}

INSTANTIATE_TEST_SUITE_P(Startup, TitleOfAProgramNamed,
                         testing::Values(Renamed{"NOTES.V2.EXE", "Notes"}, Renamed{"ЧАТ.EXE", "Чат"},
                                         Renamed{"ЧатCHAT.EXE", "Чатchat"}),
                         [](const auto& p) { return std::to_string(p.index); });

// --- texts and keys ----------------------------------------------------

// The text goes into the file as the box's bytes and comes back the same.
TEST_F(Exchange, TextsGoOutAsTheyStandAndComeBackUnchanged) {
    ASSERT_TRUE(folder_.write_exchange("start" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a));

    std::vector<std::string> texts = {"", "  spaces kept  ", std::string(300, 'x') + "end"};
    // A letter above 127, where the ANSI code page is one of single bytes.
    CPINFO code_page = {};
    if (GetCPInfo(CP_ACP, &code_page) && code_page.MaxCharSize == 1) texts.push_back("caf\xE9");
    int collisions = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes: " + text.substr(0, 20));
        ASSERT_TRUE(a->activate());
        ASSERT_NO_FATAL_FAILURE(send(*a, text, collisions));
        EXPECT_EQ(exchange(), text + crlf);
        // Read back through the box: make the box differ first, so that the
        // read of the empty line shows.
        ASSERT_TRUE(a->put_text("placeholder"));
        ASSERT_TRUE(other_.activate());
        EXPECT_TRUE(a->box_shows(text, tick_bound)) << "shows " << *a->box_text();
    }
    EXPECT_EQ(collisions, 0) << "there is no peer";
    close_and_expect_exit_0(*a);
}

// --- the folder removed ------------------------------------------------

// The chat's folder removed under a copy that polls, by a program of the
// system under Wine, as a person at a shell may: Windows (and Wine, to a
// Windows program) keeps a process's working directory from being removed;
// the Unix system under Wine does not. Each read is then refused with code 3,
// a path that is not there; the window keeps answering, and once the reports are
// answered the close's write is refused and reported the same way.
void remove_as_a_unix_program(const std::wstring& folder) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix) GTEST_SKIP() << "not under Wine: Windows keeps the working directory of a running program";
    char* unix_path = to_unix(folder.c_str());
    ASSERT_NE(unix_path, nullptr);
    std::string path = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    // Wine starts a Unix program as it would a Windows one. Its standard
    // streams are the null device's: given the driver's own, Wine may let go
    // of the driver's output as it hands them over, and all the driver
    // prints afterwards is lost.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_device, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null_device;
    PROCESS_INFORMATION info = {};
    std::wstring command = L"Z:\\bin\\rmdir \"" + widen(path) + L"\"";
    BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    DWORD error = GetLastError();
    CloseHandle(null_device);
    ASSERT_TRUE(started) << "error " << error;
    CloseHandle(info.hThread);
    ASSERT_TRUE(pump_until([&] { return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES; }, prompt_bound))
        << "rmdir left " << path;
    CloseHandle(info.hProcess);
}

TEST_F(Sharing, ARemovedFolderIsReportedWithCode3) {
    ASSERT_TRUE(folder_.write_exchange("before" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a));
    ASSERT_TRUE(other_.activate());
    ASSERT_TRUE(a->box_shows("before", tick_bound));

    ASSERT_TRUE(DeleteFileW(folder_.file(L"bufer").c_str()));
    ASSERT_FALSE(RemoveDirectoryW(folder_.path().c_str())) << "the working directory of a running program went";
    ASSERT_NO_FATAL_FAILURE(remove_as_a_unix_program(folder_.path()));
    if (IsSkipped()) return;
    auto report = a->wait_for_report(tick_bound);
    ASSERT_TRUE(report.has_value()) << "no report from the polls: " << a->describe_dialogs();
    EXPECT_EQ(report->text, "Invalid filename.");
    EXPECT_EQ(a->box_text(), std::optional<std::string>("before"));
    for (const Report& r : a->answer_all_reports()) EXPECT_EQ(r.text, "Invalid filename.");
    ASSERT_TRUE(a->activate());
    a->close();
    report = a->wait_for_report();
    ASSERT_TRUE(report.has_value()) << "the close's write was not reported: " << a->describe_dialogs();
    EXPECT_EQ(report->text, "Invalid filename.");
    a->answer_all_reports();
    EXPECT_EQ(a->wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_EQ(GetFileAttributesW(folder_.path().c_str()), INVALID_FILE_ATTRIBUTES) << "nothing made the folder again";
}

// --- closing, minimizing ------------------------------------------------

struct CloseWay {
    const char* name;
    void (Copy::*close)() const;
    friend void PrintTo(const CloseWay& way, std::ostream* out) { *out << way.name; }
};

class ClosedBy : public Filechat, public testing::WithParamInterface<CloseWay> {};

TEST_P(ClosedBy, WritesTheBoxTextAndEndsWithExitCode0) {
    ASSERT_TRUE(folder_.write_exchange("before" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a));
    ASSERT_TRUE(a->put_text("typed, not sent"));
    ((*a).*GetParam().close)();
    EXPECT_EQ(a->wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_EQ(exchange(), "typed, not sent" + crlf);
}

// The close box is a row of the table (TheCloseWritesTheBox); the system
// menu's Close is this system's own.
INSTANTIATE_TEST_SUITE_P(Lifecycle, ClosedBy,
                         testing::Values(CloseWay{"system_menu", &Copy::close_by_system_menu}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Lifecycle, MinimizedReadsAndRestoredIsActiveAgainWithoutWriting) {
    ASSERT_TRUE(folder_.write_exchange("line" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a));
    ASSERT_TRUE(pump_until([&] { return a->is_active(); }, prompt_bound));

    a->minimize();
    ASSERT_TRUE(pump_until([&] { return !a->form_visible() && !a->is_active(); }, prompt_bound));
    EXPECT_TRUE(pump_until([&] { return IsIconic(a->application_window()) != FALSE; }, prompt_bound))
        << "the taskbar entry shows minimized";
    EXPECT_TRUE(a->box_shows("line", tick_bound)) << "a minimized copy polls";

    a->restore();
    ASSERT_TRUE(a->wait_until_shown());
    EXPECT_TRUE(pump_until([&] { return a->is_active(); }, prompt_bound));
    EXPECT_TRUE(pump_until([&] { return a->focus() == a->edit(); }, prompt_bound))
        << "the focus goes back where it was";
    // A restore fires no handler: nothing is written, the box keeps its line.
    ASSERT_TRUE(folder_.write_exchange("newer" + crlf));
    EXPECT_TRUE(holds_throughout(
        [&] { return a->box_text() == std::string("line") && exchange() == "newer" + crlf; },
        1500ms));
    EXPECT_EQ(joined_texts(a->reports()), "");
    close_and_expect_exit_0(*a);
}

TEST_F(Lifecycle, StartedMinimizedReadsUntilTheFirstRestoreWrites) {
    const std::string lines = "first" + crlf + "second" + crlf;
    ASSERT_TRUE(folder_.write_exchange(lines));
    auto a = start(show_minimized);
    ASSERT_TRUE(a->started());
    ASSERT_TRUE(a->wait_until_built());
    EXPECT_TRUE(a->box_shows("first", prompt_bound));
    EXPECT_TRUE(holds_throughout([&] { return !a->form_visible() && exchange() == lines; }, 1500ms))
        << "nothing is shown or written at start";
    EXPECT_FALSE(a->is_active());
    EXPECT_TRUE(pump_until([&] { return IsIconic(a->application_window()) != FALSE; }, prompt_bound))
        << "the taskbar entry shows minimized";

    // Each tick reads while it stays minimized.
    const std::string changed = "changed" + crlf + "more" + crlf;
    ASSERT_TRUE(folder_.write_exchange(changed));
    EXPECT_TRUE(a->box_shows("changed", tick_bound));
    EXPECT_EQ(exchange(), changed);

    // The first restore is the first show: the box's line is written, the box cleared.
    a->restore();
    ASSERT_TRUE(a->wait_until_shown());
    EXPECT_EQ(exchange(), "changed" + crlf);
    EXPECT_EQ(a->box_text(), std::optional<std::string>(""));
    EXPECT_TRUE(pump_until([&] { return a->is_active(); }, prompt_bound));
    EXPECT_EQ(joined_texts(a->reports()), "");
    close_and_expect_exit_0(*a);
    EXPECT_EQ(exchange(), crlf);
}

// A tick's report is open when the taskbar entry restores a copy started
// minimized: the first show runs in the report's loop, and its failed write
// opens a report of its own over the first. Nothing is lost in silence.
TEST_F(Lifecycle, StartedMinimizedAndRestoredDuringAReportReportsTheFirstShowsWrite) {
    ASSERT_TRUE(folder_.write_exchange("first" + crlf));
    auto a = start(show_minimized);
    ASSERT_TRUE(a->started());
    ASSERT_TRUE(a->wait_until_built());
    ASSERT_TRUE(a->box_shows("first", prompt_bound));

    // A folder in place of the file: the next tick's read is refused.
    ASSERT_TRUE(DeleteFileW(folder_.file(L"bufer").c_str()));
    ASSERT_TRUE(CreateDirectoryW(folder_.file(L"bufer").c_str(), nullptr));
    auto report = a->wait_for_report(tick_bound);
    ASSERT_TRUE(report.has_value()) << a->describe_dialogs();
    EXPECT_EQ(report->text, "File access denied.");

    a->restore();
    EXPECT_TRUE(pump_until([&] { return a->reports().size() == 2; }, prompt_bound))
        << "the first show's failed write was not reported: " << a->describe_dialogs();
    for (const Report& r : a->reports()) EXPECT_EQ(r.text, "File access denied.");

    // The file back, then the reports answered: the window comes up with the
    // line still in the box.
    ASSERT_TRUE(RemoveDirectoryW(folder_.file(L"bufer").c_str()));
    ASSERT_TRUE(folder_.write_exchange("first" + crlf));
    for (const Report& r : a->answer_all_reports()) EXPECT_EQ(r.text, "File access denied.");
    ASSERT_TRUE(a->wait_until_shown());
    EXPECT_EQ(a->box_text(), std::optional<std::string>("first"));
    ASSERT_TRUE(folder_.write_exchange("peer" + crlf));
    ASSERT_TRUE(a->activate());
    close_and_expect_exit_0(*a);
    EXPECT_EQ(exchange(), "first" + crlf) << "the close writes what the box holds";
}

TEST_F(Lifecycle, StartedMinimizedAndClosedWithoutRestoreWritesNothing) {
    const std::string lines = "first" + crlf + "second" + crlf;
    ASSERT_TRUE(folder_.write_exchange(lines));
    auto a = start(show_minimized);
    ASSERT_TRUE(a->started());
    ASSERT_TRUE(a->wait_until_built());
    ASSERT_TRUE(a->box_shows("first", prompt_bound));
    a->close_from_taskbar();
    EXPECT_EQ(a->wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_EQ(exchange(), lines);
}

// --- a peer that no one here wrote: the system's command processor -----

TEST_F(ForeignPeer, CommandProcessorIsAPeer) {
    ASSERT_TRUE(folder_.write_exchange("start" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a));
    ASSERT_TRUE(other_.activate());
    ASSERT_TRUE(a->box_shows("start", tick_bound));

    // "echo" writes the line; should its open meet a poll, it is refused and
    // the command is given again.
    int collisions = 0;
    for (int attempt = 0; attempt < 3 && exchange() != "hello" + crlf; ++attempt)
        ASSERT_TRUE(run_command(folder_, L"cmd.exe /c \"echo hello> bufer\"").has_value());
    ASSERT_EQ(exchange(), "hello" + crlf);
    EXPECT_TRUE(a->box_shows("hello", tick_bound)) << "shows " << *a->box_text();
    collisions += answer_collisions(*a);

    ASSERT_TRUE(a->activate());
    ASSERT_NO_FATAL_FAILURE(send(*a, "from filechat", collisions));
    EXPECT_EQ(run_command(folder_, L"cmd.exe /c type bufer"),
              std::optional<std::string>("from filechat" + crlf));
    EXPECT_LE(collisions, 1);
    close_and_expect_exit_0(*a);
}

// --- the command-line peer ----------------------------------------------

// No file, and a peer holding the file: the window program's texts, exit 1,
// the file as it was; with a wait, done once the holder lets go.
TEST_F(CommandLinePeer, FailsAsTheWindowWouldAndWaitsForAHolder) {
    auto r = cli(L"read");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1u);
    EXPECT_EQ(r->err, "filechat-cli: File not found." + crlf);
    EXPECT_EQ(exchange(), no_file);

    ASSERT_TRUE(folder_.write_exchange("kept" + crlf));
    PeerHold hold(folder_, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(hold.held());
    r = cli(L"send --wait 0 new");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1u);
    EXPECT_EQ(r->err, "filechat-cli: I/O error 32." + crlf);
    EXPECT_EQ(exchange(), "kept" + crlf);

    CommandRun waiting(folder_, tool_command() + L"send --wait 2 new");
    EXPECT_TRUE(holds_throughout([&] { return exchange() == "kept" + crlf; }, 300ms));
    hold.release();
    r = waiting.finish();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0u) << r->err;
    EXPECT_EQ(exchange(), "new" + crlf);
}

// watch on a change notification: each change once, in order, by the
// window, by the tool, by a rename into place, and after the file was gone.
TEST_F(CommandLinePeer, WatchPrintsEachChangeOnce) {
    ASSERT_TRUE(folder_.write_exchange("one" + crlf));
    CommandRun watch(folder_, tool_command() + L"watch");
    std::string expected = "one" + crlf;
    auto shows = [&](const std::string& line) {
        expected += line + crlf;
        return pump_until([&] { return watch.so_far().out == expected; }, tick_bound);
    };
    ASSERT_TRUE(pump_until([&] { return watch.so_far().out == expected; }, prompt_bound)) << watch.so_far().out;

    ASSERT_EQ(cli(L"send two").value_or(CommandRun::Result{9, "", ""}).exit_code, 0u);
    EXPECT_TRUE(shows("two")) << watch.so_far().out;
    ASSERT_TRUE(folder_.write_exchange("three" + crlf));  // by a rename
    EXPECT_TRUE(shows("three")) << watch.so_far().out;
    ASSERT_TRUE(DeleteFileW(folder_.file(L"bufer").c_str()));
    EXPECT_TRUE(holds_throughout([&] { return watch.so_far().out == expected; }, 1500ms));
    ASSERT_EQ(cli(L"send four").value_or(CommandRun::Result{9, "", ""}).exit_code, 0u);
    EXPECT_TRUE(shows("four")) << watch.so_far().out;
    ASSERT_EQ(cli(L"send four").value_or(CommandRun::Result{9, "", ""}).exit_code, 0u);
    EXPECT_TRUE(holds_throughout([&] { return watch.so_far().out == expected; }, 1500ms))
        << "a line came twice: " << watch.so_far().out;
    EXPECT_EQ(watch.so_far().err, "filechat-cli: File not found." + crlf);
}

// The folder it watches in removed and made again under its name, as on a
// share whose folder someone re-created: watch goes on in the new one.
TEST_F(CommandLinePeer, WatchGoesOnInAFolderMadeAnew) {
    ASSERT_TRUE(folder_.write_exchange("first" + crlf));
    CommandRun watch(folder_, tool_command() + L"watch");
    ASSERT_TRUE(pump_until([&] { return watch.so_far().out == "first" + crlf; }, prompt_bound)) << watch.so_far().out;
    ASSERT_TRUE(DeleteFileW(folder_.file(L"bufer").c_str()));
    ASSERT_NO_FATAL_FAILURE(remove_as_a_unix_program(folder_.path()));
    if (IsSkipped()) return;
    ASSERT_TRUE(CreateDirectoryW(folder_.path().c_str(), nullptr));
    ASSERT_TRUE(folder_.write_exchange("in the new folder" + crlf));
    EXPECT_TRUE(
        pump_until([&] { return watch.so_far().out == "first" + crlf + "in the new folder" + crlf; }, tick_bound))
        << watch.so_far().out;
}

}  // namespace

// --- one code page per system ---------------------------------------------

// The tool converts with the system's ANSI code page, as the window beside it
// holds its box: what the tool sends shows in the box as the window's own
// bytes, what the window sends reads back as the same letters. A text
// holding a letter the code page lacks is refused by the tool, and shown in
// the box as the "?" it will be sent as the moment it is pasted or typed.
// Run on a Cyrillic (1251) and a Western (1252) system.
class CodePage : public CommandLinePeer {
protected:
    // Where the box lays each of its characters out, from the left: what it
    // shows, which its text (bytes of the code page, as any program is given
    // them) cannot tell.
    static std::vector<LRESULT> layout(HWND edit, std::size_t characters) {
        std::vector<LRESULT> at;
        for (std::size_t i = 0; i < characters; ++i)
            at.push_back(SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(i), 0) & 0xFFFF);
        return at;
    }

    // Whether the box shows its text as it gives it: laid out the same as
    // when that text is put into it anew.
    static ::testing::AssertionResult shows_what_it_sends(const Copy& copy) {
        std::string bytes = copy.box_text().value_or("");
        std::vector<LRESULT> shown = layout(copy.edit(), bytes.size());
        if (!copy.put_text(bytes)) return ::testing::AssertionFailure() << "the text could not be put back";
        std::vector<LRESULT> sent = layout(copy.edit(), bytes.size());
        if (shown == sent) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the box shows other characters than its text \"" << bytes << "\"";
    }

    // Another program's text on the clipboard, pasted into the box (Ctrl+V's
    // message). The clipboard is the desktop's, the other groups' too: a
    // paste that another put on it overtook is made again.
    bool paste(const Copy& copy, const std::string& utf8) const {
        std::wstring wide = widen(utf8);
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!copy.put_text("") || !OpenClipboard(other_.handle())) continue;
            EmptyClipboard();
            if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t))) {
                std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
                GlobalUnlock(memory);
                if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
            }
            CloseClipboard();
            DWORD put = GetClipboardSequenceNumber();
            SendMessageW(copy.edit(), WM_PASTE, 0, 0);
            if (GetClipboardSequenceNumber() == put) return true;
        }
        return false;
    }

    // Characters typed into the box, as the keyboard's layout or an input
    // method gives them: in UTF-16.
    static void type(const Copy& copy, const std::string& utf8) {
        copy.put_text("");
        for (wchar_t c : widen(utf8)) SendMessageW(copy.edit(), WM_CHAR, c, 1);
    }
};

TEST_F(CodePage, TheToolAndTheWindowAgreeOnTheSystemsCodePage) {
    struct Case {
        UINT code_page;
        std::string sent_by_tool, bytes_of_tool;   // UTF-8 on the command line, the file's bytes
        std::string refused_by_tool, refusal;      // a text the code page cannot hold, the reason given
        std::string sent_by_window, read_by_tool;  // the box's bytes, UTF-8 on the pipe
        std::string pasted_or_typed, box_sends;    // UTF-16 into the box, the bytes it sends
        // Typed, the characters reach the ANSI box through the system's own
        // conversion, which may give a look-alike letter where the code page
        // has one (what is shown is then that letter, and is what is sent).
        std::string typed_look_alike;
    };
    // One text pasted on both systems: the clipboard is shared with the
    // other group.
    const std::string pasted = "café, Привет ж€.";
    const Case cases[] = {
        {1251, "привет", "\xEF\xF0\xE8\xE2\xE5\xF2", "Привет, café",
         "the text holds \"é\" (U+00E9), which code page 1251 cannot hold", privet_1251, "Привет, мир", pasted,
         "caf?, " + privet_1251.substr(0, 6) + " \xE6\x88.", "cafe, " + privet_1251.substr(0, 6) + " \xE6\x88."},
        {1252, "Grüß dich", "Gr\xFC\xDF dich", "привет",
         "the text holds \"п\" (U+043F), which code page 1252 cannot hold", "Gr\xFC\xDF Gott", "Grüß Gott", pasted,
         "caf\xE9, ?????? ?\x80.", "caf\xE9, ?????? ?\x80."},
    };
    const Case* here = nullptr;
    for (const Case& c : cases)
        if (c.code_page == GetACP()) here = &c;
    if (here == nullptr) GTEST_SKIP() << "no case for the code page " << GetACP();
    std::printf("the system's ANSI code page: %u\n", GetACP());

    ASSERT_TRUE(folder_.write_exchange("start" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(a));
    ASSERT_TRUE(a->activate());
    int collisions = 0;
    ASSERT_NO_FATAL_FAILURE(send(*a, here->sent_by_window, collisions));
    auto r = cli(L"read");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, here->read_by_tool + crlf);

    // What the box is given in UTF-16, pasted or typed: shown as the bytes
    // it will send, a letter the code page lacks as "?", never a look-alike.
    ASSERT_TRUE(paste(*a, here->pasted_or_typed)) << "the clipboard never held the text at the paste";
    EXPECT_EQ(a->box_text(), here->box_sends);
    EXPECT_TRUE(shows_what_it_sends(*a)) << "pasted";
    type(*a, here->pasted_or_typed);
    std::string typed = a->box_text().value_or("<none>");
    EXPECT_TRUE(typed == here->box_sends || typed == here->typed_look_alike) << typed;
    EXPECT_TRUE(shows_what_it_sends(*a)) << "typed";
    ASSERT_TRUE(paste(*a, here->pasted_or_typed));
    a->click_button1();
    EXPECT_TRUE(pump_until([&] { return exchange() == here->box_sends + crlf || !a->reports().empty(); }, prompt_bound))
        << "the pasted text was not sent as it was shown: " << exchange();
    collisions += answer_collisions(*a);

    ASSERT_TRUE(other_.activate());
    r = cli(widen("send " + here->sent_by_tool));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0u) << r->err;
    EXPECT_EQ(exchange(), here->bytes_of_tool + crlf);
    EXPECT_TRUE(a->box_shows(here->bytes_of_tool, tick_bound)) << "shows " << a->box_text().value_or("<none>");

    // A text the code page cannot hold: refused, named, the file untouched.
    r = cli(widen("send " + here->refused_by_tool));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 2u);
    EXPECT_EQ(r->err.substr(0, r->err.find('\r')), "filechat-cli: " + here->refusal);
    EXPECT_EQ(exchange(), here->bytes_of_tool + crlf);
    std::printf("refused: %s", r->err.substr(0, r->err.find('\n') + 1).c_str());
    collisions += answer_collisions(*a);
    EXPECT_LE(collisions, 2);
    close_and_expect_exit_0(*a);

    // A folder that is not there: the system's own words, not a number.
    r = cli(L"--dir no-such-folder read");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1u);
    EXPECT_EQ(r->err.rfind("filechat-cli: cannot enter the folder no-such-folder: ", 0), 0u) << r->err;
    EXPECT_EQ(r->err.find("system error"), std::string::npos) << r->err;
    EXPECT_GT(r->err.size(), std::string("filechat-cli: cannot enter the folder no-such-folder: ").size() + 2);
    std::printf("a missing folder: %s", r->err.c_str());
}
