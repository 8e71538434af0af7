// The end-to-end table's driver (tests/e2e/table) under Wine: filechat.exe
// worked through the harness, in a folder of the row's own under e2e_runs\.
#include <windows.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "e2e/table/desktop_driver.h"
#include "harness.h"

namespace {

using e2e_table::Millis;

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
    void replace_text(const std::string& utf8) override {
        ASSERT_TRUE(copy_.activate());
        ASSERT_TRUE(send_text(copy_.edit(), WM_SETTEXT, 0, utf8));
    }
    std::optional<int> close() override {
        copy_.close();
        auto code = copy_.wait_for_exit();
        return code ? std::optional<int>(static_cast<int>(*code)) : std::nullopt;
    }

    bool memory_bounded() override {
        std::printf("peak working set: %lu KiB\n", static_cast<unsigned long>(copy_.peak_memory() / 1024));
        return copy_.peak_memory() < (SIZE_T{256} << 20);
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
                break;  // none under a file's name here
        }
        return false;
    }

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
};

}  // namespace

std::unique_ptr<e2e_table::Desktop> e2e_table::make_desktop() { return std::make_unique<WineTableDesktop>(); }
