// The window-system contract on Win32 under Wine: keys and mouse buttons go
// in through SendInput, and what the system itself sends for a click on the
// frame's boxes, the taskbar entry or the end of the session is sent as the
// system sends it.
#include <windows.h>

#include <string>

#include "contract/window_system_contract.h"
#include "support/win32/accessible.h"
#include "support/win32/input.h"
#include "ui/win32/win32_window_system.h"

namespace contract {

namespace {

constexpr wchar_t other_class[] = L"contract.AnotherProgram";

LRESULT CALLBACK other_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class Win32Driver final : public Driver {
public:
    ~Win32Driver() override {
        if (other_ != nullptr) DestroyWindow(other_);
        UnregisterClassW(other_class, GetModuleHandleW(nullptr));
        // Nothing may be left for the next case, a quit request least of all.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message != WM_QUIT) DispatchMessageW(&message);  // a WM_PAINT stays until painted
    }

    Backend backend() const override { return Backend::win32; }
    ui::WindowSystem& ws() override { return ws_; }
    void attach(const Windows& windows) override {
        w_ = windows;
        application_ = test_support::find_own_window(L"filechat.Application", L"filechat");
        form_ = test_support::find_own_window(L"filechat.Form", L"Form1");
    }

    void press_tab() override { test_support::send_key(VK_TAB); }
    void press_space() override { test_support::send_key(VK_SPACE); }
    void press_enter() override { test_support::send_key(VK_RETURN); }
    void click_at(int x, int y) override { test_support::click_at(form_, x, y); }
    // Another program's window comes to the front.
    void turn_away() override {
        if (other_ == nullptr) {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpfnWndProc = other_procedure;
            window_class.lpszClassName = other_class;
            RegisterClassExW(&window_class);
            other_ = CreateWindowExW(0, other_class, L"another program", WS_OVERLAPPEDWINDOW, 600, 400, 200, 100,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        }
        ShowWindow(other_, SW_SHOWNORMAL);
        SetForegroundWindow(other_);
        test_support::pump_until([this] { return GetActiveWindow() == other_; });
    }
    // A click on the form's caption.
    void turn_back() override {
        RECT outer;
        GetWindowRect(form_, &outer);
        POINT client{0, 0};
        ClientToScreen(form_, &client);
        POINT at{(outer.left + outer.right) / 2, (outer.top + client.y) / 2};
        ScreenToClient(form_, &at);  // click_at takes client coordinates
        test_support::click_at(form_, at.x, at.y);
    }
    // What the frame's boxes and the taskbar entry send.
    void minimize_box() override { SendMessageW(form_, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
    void close_box() override { SendMessageW(form_, WM_SYSCOMMAND, SC_CLOSE, 0); }
    void taskbar_restore() override { SendMessageW(application_, WM_SYSCOMMAND, SC_RESTORE, 0); }
    // Every top-level window is asked, then told.
    void end_session() override {
        for (HWND hwnd : {application_, form_}) SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0);
        for (HWND hwnd : {application_, form_}) SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
    }
    // A drag of the frame, and a window manager's resize, both end in SetWindowPos.
    void drag_frame(ui::Size outer) override {
        SetWindowPos(form_, nullptr, 0, 0, outer.width, outer.height, SWP_NOMOVE | SWP_NOZORDER);
    }
    void type_letter(char letter) override { test_support::send_key(static_cast<WORD>('A' + (letter - 'a'))); }
    void paste_over_all(const std::string& text) override {
        put_on_clipboard(text);
        select_all();
        test_support::send_key_with(VK_CONTROL, 'V');
    }
    void cut_all() override {
        select_all();
        test_support::send_key_with(VK_CONTROL, 'X');
    }
    // The system's edit box keeps one edit to undo; undoing again undoes the undo.
    void undo() override { test_support::send_key_with(VK_CONTROL, 'Z'); }
    void redo() override { test_support::send_key_with(VK_CONTROL, 'Z'); }
    void drop(const std::string&) override {}  // the case is not given here
    void answer_box() override {
        if (HWND box = test_support::find_own_window(L"#32770", L"filechat")) PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    void busy(int ms) override { Sleep(static_cast<DWORD>(ms)); }

    // Not seen under Wine: the cases that need it are not given here.
    bool asks_attention() override { return false; }
    // What the system's accessible object of the window says, as a screen
    // reader asks it; an invisible one is skipped, as readers skip it.
    std::optional<std::string> accessible_name(ui::WindowId window) override {
        HWND hwnd = window == w_.form ? form_ : GetDlgItem(form_, control_id(window));
        return test_support::accessible_name(hwnd);
    }

    bool run_until(const std::function<bool()>& done, int limit_ms) override {
        return test_support::pump_until(done, std::chrono::milliseconds(limit_ms));
    }
    void run_loop() override { ws_.run_loop(); }

private:
    // As the keyboard selects: to the start, then to the end with Shift.
    static void select_all() {
        test_support::send_key(VK_HOME);
        test_support::send_key(VK_END, true);
    }
    // ASCII text, as another program copies it.
    static void put_on_clipboard(const std::string& text) {
        if (!OpenClipboard(nullptr)) return;
        EmptyClipboard();
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
            auto* wide = static_cast<wchar_t*>(GlobalLock(memory));
            for (std::size_t i = 0; i <= text.size(); ++i) wide[i] = static_cast<unsigned char>(text.c_str()[i]);
            GlobalUnlock(memory);
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        }
        CloseClipboard();
    }

    // Controls get the IDs 101, 102, ... in the order they are made.
    int control_id(ui::WindowId window) const {
        return window == w_.edit ? 101 : window == w_.button1 ? 102 : window == w_.button2 ? 103 : 0;
    }

    ui::win32::Win32WindowSystem ws_;
    Windows w_;
    HWND application_ = nullptr, form_ = nullptr, other_ = nullptr;
};

}  // namespace

std::unique_ptr<Driver> make_driver() { return std::make_unique<Win32Driver>(); }

}  // namespace contract
