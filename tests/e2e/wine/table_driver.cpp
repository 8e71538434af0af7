// The end-to-end table's driver (tests/e2e/table) under Wine: filechat.exe
// worked through the harness, in a folder of the row's own under e2e_runs\,
// on a Cyrillic system (see CMakeLists.txt): text typed goes into the box as
// such a system's keyboard puts it there.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "e2e/table/desktop_driver.h"
#include "harness.h"

namespace {

using e2e_table::Millis;
using namespace std::chrono_literals;

// How long a window may take to answer a message sent to it before it
// counts as not answering.
constexpr UINT answer_bound_ms = 5000;

bool answers(HWND window) {
    DWORD_PTR ignored = 0;
    return window != nullptr &&
           SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, answer_bound_ms, &ignored) != 0;
}

// Sends an edit box a message with a text, as the system's own typing and
// pasting would put it there.
bool send_text(HWND edit, UINT message, WPARAM wparam, const std::string& utf8) {
    std::wstring text = e2e::widen(utf8);
    DWORD_PTR ignored = 0;
    return edit != nullptr && SendMessageTimeoutW(edit, message, wparam, reinterpret_cast<LPARAM>(text.c_str()),
                                                  SMTO_ABORTIFHUNG, answer_bound_ms, &ignored) != 0;
}

class WineCopy final : public e2e_table::Copy {
public:
    explicit WineCopy(const e2e::Folder& folder) : copy_(e2e::program_path(), folder, e2e::show_normal) {
        EXPECT_TRUE(copy_.started()) << "CreateProcessW failed with " << copy_.start_error();
    }

    bool wait_for_report(Millis bound) override {
        report_ = copy_.wait_for_report(bound);
        if (!report_) std::printf("%s\n", copy_.describe_dialogs().c_str());
        return report_.has_value();
    }
    std::string report_title() override { return report_ ? report_->caption : ""; }
    bool report_answers() override { return report_ && answers(report_->dialog); }
    std::optional<int> answer_reports_until_shown(const std::string& text) override {
        auto answered = copy_.answer_all_reports();
        for (const e2e::Report& r : answered) EXPECT_EQ(r.text, text);
        if (!copy_.wait_until_shown()) return std::nullopt;
        return static_cast<int>(answered.size());
    }
    void answer_reports_while_they_come(const std::string& text) override {
        for (const e2e::Report& r : copy_.answer_all_reports()) EXPECT_EQ(r.text, text);
    }

    bool window_shown_within(Millis bound) override { return copy_.wait_until_shown(bound); }
    bool window_answers_throughout(Millis period) override {
        return e2e::holds_throughout([&] { return answers(copy_.form()); }, period);
    }

    // EM_REPLACESEL puts the text at the cursor, as typing does.
    void type(const std::string& utf8) override {
        ASSERT_TRUE(copy_.activate());
        ASSERT_TRUE(send_text(copy_.edit(), EM_REPLACESEL, TRUE, utf8));
    }
    // A click into the box first, which takes the focus there.
    void replace_text(const std::string& utf8) override {
        ASSERT_TRUE(copy_.activate());
        PostMessageW(copy_.edit(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageW(copy_.edit(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        ASSERT_TRUE(e2e::pump_until([&] { return copy_.focus() == copy_.edit(); }, e2e::prompt_bound))
            << "the click did not take the focus into the box";
        ASSERT_TRUE(send_text(copy_.edit(), WM_SETTEXT, 0, utf8));
    }
    std::optional<int> close() override {
        copy_.close();
        return exit_code(e2e::prompt_bound);
    }

    bool memory_bounded() override {
        std::printf("peak working set: %lu KiB\n", static_cast<unsigned long>(copy_.peak_memory() / 1024));
        return copy_.peak_memory() < (SIZE_T{256} << 20);
    }

    bool report_open() override { return !copy_.reports().empty(); }
    bool answer_report(const std::string& text) override {
        auto report = copy_.wait_for_report(2s);
        if (!report) return false;
        if (report->text != text) std::printf("the report says \"%s\"\n", report->text.c_str());
        return copy_.press_ok(*report) && report->text == text;
    }
    bool shown_without_report(Millis bound) override {
        bool shown = copy_.wait_until_shown(bound);
        if (!shown) std::printf("%s\n", copy_.describe_dialogs().c_str());
        return shown && copy_.reports().empty();
    }

    bool activate() override { return copy_.activate(); }
    bool active_within(Millis bound) override {
        return e2e::pump_until([&] { return copy_.is_active(); }, bound);
    }
    void press_button() override { copy_.click_button1(); }
    void press_key(e2e_table::Key key) override {
        copy_.press_key(key == e2e_table::Key::tab     ? VK_TAB
                        : key == e2e_table::Key::enter ? VK_RETURN
                                                       : VK_SPACE);
    }
    std::optional<bool> focus_within(e2e_table::Control control, Millis bound) override {
        return e2e::pump_until(
            [&] { return copy_.focus() == (control == e2e_table::Control::box ? copy_.edit() : copy_.button1()); },
            bound);
    }
    std::optional<bool> box_shows(const std::string& text, Millis bound) override {
        bool shown = copy_.box_shows(text, bound);
        if (!shown) std::printf("the box shows %zu bytes\n", copy_.box_text().value_or("").size());
        return shown;
    }
    std::optional<bool> box_holds(const std::string& text, Millis period) override {
        return e2e::holds_throughout([&] { return copy_.box_text() == text; }, period);
    }
    std::optional<bool> window_enabled() override { return IsWindowEnabled(copy_.form()) != FALSE; }

    bool report_answers_throughout(Millis period) override {
        return report_ && e2e::holds_throughout([&] { return answers(report_->dialog); }, period);
    }
    std::optional<long> memory_peak_kib() override { return static_cast<long>(copy_.peak_memory() / 1024); }

    void request_close() override { copy_.close(); }
    std::optional<int> exit_code(Millis bound) override {
        auto code = copy_.wait_for_exit(bound);
        return code ? std::optional<int>(static_cast<int>(*code)) : std::nullopt;
    }

private:
    e2e::Copy copy_;
    std::optional<e2e::Report> report_;
};

class WineTableDesktop final : public e2e_table::Desktop {
public:
    WineTableDesktop() : folder_(e2e::Folder::for_this_test()) {}

    e2e_table::System system() const override { return e2e_table::System::wine; }
    std::string missing() const override { return ""; }

    std::unique_ptr<e2e_table::Copy> start() override { return std::make_unique<WineCopy>(folder_); }
    std::string application_title() const override { return e2e::application_title(e2e::program_path()); }

    std::optional<std::string> exchange() const override { return folder_.exchange_bytes(); }
    bool exchange_becomes(const std::string& bytes, Millis bound) const override {
        return e2e::pump_until([&] { return folder_.exchange_bytes() == bytes; }, bound);
    }
    bool write_exchange(const std::string& bytes) override {
        RemoveDirectoryW(bufer().c_str());  // when a folder is in its place
        return folder_.write_exchange(bytes);
    }
    bool put(e2e_table::Unreadable what) override {
        switch (what) {
            case e2e_table::Unreadable::folder:
                return CreateDirectoryW(bufer().c_str(), nullptr) != FALSE;
            case e2e_table::Unreadable::gigabyte_line:
                return put_gigabyte_line();
            case e2e_table::Unreadable::fifo:
            case e2e_table::Unreadable::device:
            case e2e_table::Unreadable::random_device:
                break;  // none under a file's name here
        }
        return false;
    }

    bool wait_until(const std::function<bool()>& condition, Millis bound) override {
        return e2e::pump_until(condition, bound);
    }
    bool activate_another() override { return other_.activate(); }
    // A read that takes nothing from others leaves no trace a Windows
    // program can watch for; what a read did, the box shows.
    std::optional<bool> read_within(Millis) override { return std::nullopt; }

    // Others may read while the peer holds it, as a peer's own read or
    // write would let them.
    bool hold_exchange(e2e_table::Hold how) override {
        hold_.emplace(folder_, how == e2e_table::Hold::reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ);
        if (!hold_->held()) std::printf("the peer's open failed with %lu\n", hold_->open_error());
        return hold_->held();
    }
    void release_exchange() override { hold_.reset(); }

    std::optional<e2e_table::ToolRun> tool(const std::string& arguments) override {
        auto run = e2e::CommandRun(folder_, e2e::tool_command() + e2e::widen(arguments)).finish();
        if (!run) return std::nullopt;
        return e2e_table::ToolRun{static_cast<int>(run->exit_code), run->out, run->err};
    }
    std::string tool_line_end() const override { return "\r\n"; }

    std::string on_small_disk() override {
        drive_ = e2e::small_disk();
        if (drive_.empty()) return "no small disk to fill: small_disk.sh maps one, where it may mount a tmpfs";
        e2e::free_drive(drive_);
        folder_ = e2e::Folder::for_this_test(drive_);
        return "";
    }
    void fill_disk() override { e2e::fill_drive(drive_); }
    void free_disk() override { e2e::free_drive(drive_); }

private:
    std::wstring bufer() const { return folder_.file(L"bufer"); }

    // A first line of 1 GiB: zero bytes, none of them a line end. Under Wine
    // the end set past the data is a hole in the Unix file, which takes no disk.
    bool put_gigabyte_line() const {
        HANDLE handle =
            CreateFileW(bufer().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER size;
        size.QuadPart = LONGLONG{1} << 30;
        bool done = SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
        CloseHandle(handle);
        return done;
    }

    e2e::Folder folder_;
    e2e::OwnWindow other_;  // another program, to take the activation away
    std::optional<e2e::PeerHold> hold_;
    std::wstring drive_;
};

}  // namespace

std::unique_ptr<e2e_table::Desktop> e2e_table::make_desktop() { return std::make_unique<WineTableDesktop>(); }
