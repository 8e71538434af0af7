// The Win32 backend's calls; the window procedures are in
// win32_window_procedures.cpp, the fonts in win32_fonts.cpp.
//
//   lookup                          windows by id and by handle, adopted and forgotten
//   the process                     the executable's path, lower case, the show command
//   the screen                      pixels per inch, text heights
//   windows                         the classes, making and destroying windows
//   window properties               bounds, the fixed client size, fonts, the edit box's text
//   showing, activation and focus   show, hide, minimize, restore, activate
//   the user's attention            the taskbar entry's flashing
//   assistive technology            accessible names through the annotation store
//   message boxes                   the failure report and the last resort
//   timers                          the message-only window's timers
//   the event loop                  the message loop and the quit request
#include "ui/win32/win32_window_system.h"

// The GUIDs of the accessibility layer, defined here, where they are used.
#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <vector>

#include "rtl/sysutils.h"
#include "rtl/unicode.h"

namespace ui::win32 {

using rtl::utf8;
using rtl::wide;

namespace {

constexpr wchar_t application_class[] = L"filechat.Application";
constexpr wchar_t form_class[] = L"filechat.Form";
constexpr wchar_t timer_class[] = L"filechat.Timers";

// A form's controls get the IDs 101, 102, ... in the order they are created,
// so tools and tests find Edit1, Button1 and Button2 by ID. None is IDOK (1) or
// IDCANCEL (2), which the system treats as a dialog's default and cancel buttons.
constexpr int first_control_id = 101;

constexpr DWORD form_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD form_ex_style = 0;

void* as_create_param(WindowId id) { return reinterpret_cast<void*>(static_cast<INT_PTR>(id)); }

[[noreturn]] void window_refused() { throw rtl::EOutOfResources("Error creating window"); }

}  // namespace

Win32WindowSystem::Win32WindowSystem() : instance_(GetModuleHandleW(nullptr)) { self_ = this; }

Win32WindowSystem::~Win32WindowSystem() {
    // Whatever the component layer left: controls first, then forms, then the rest.
    std::vector<HWND> left;
    for (const auto& [id, window] : windows_) left.push_back(window.hwnd);
    std::reverse(left.begin(), left.end());
    for (HWND hwnd : left)
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    if (timer_window_ != nullptr) DestroyWindow(timer_window_);
    if (annotations_ != nullptr) annotations_->Release();
    if (com_started_) {
        auto uninitialize = reinterpret_cast<decltype(&CoUninitialize)>(
            reinterpret_cast<void (*)()>(GetProcAddress(com_, "CoUninitialize")));
        if (uninitialize != nullptr) uninitialize();
    }
    if (com_ != nullptr) FreeLibrary(com_);
    if (classes_registered_) {
        UnregisterClassW(application_class, instance_);
        UnregisterClassW(form_class, instance_);
    }
    UnregisterClassW(timer_class, instance_);
    if (self_ == this) self_ = nullptr;
}

// --- lookup ---

Win32WindowSystem::Window* Win32WindowSystem::find(WindowId id) {
    auto found = windows_.find(id);
    return found != windows_.end() ? &found->second : nullptr;
}

Win32WindowSystem::Window* Win32WindowSystem::find(HWND hwnd) { return find(id_of(hwnd)); }

Win32WindowSystem::FormState* Win32WindowSystem::find_form(WindowId id) {
    Window* window = find(id);
    return window != nullptr ? window->form() : nullptr;
}

WindowId Win32WindowSystem::id_of(HWND hwnd) const {
    auto found = ids_.find(hwnd);
    return found != ids_.end() ? found->second : 0;
}

HWND Win32WindowSystem::hwnd_of(WindowId id) const {
    auto found = windows_.find(id);
    return found != windows_.end() ? found->second.hwnd : nullptr;
}

std::vector<WindowId> Win32WindowSystem::forms() const {
    std::vector<WindowId> result;
    for (const auto& [id, window] : windows_)
        if (window.kind == Kind::form) result.push_back(id);
    return result;
}

WindowId Win32WindowSystem::first_form() const {
    for (const auto& [id, window] : windows_)
        if (window.kind == Kind::form) return id;
    return 0;
}

// The window that create_* made, given its handle as the system creates it.
void Win32WindowSystem::adopt(HWND hwnd, WindowId id) {
    if (Window* window = find(id)) {
        window->hwnd = hwnd;
        ids_[hwnd] = id;
    }
}

void Win32WindowSystem::forget(HWND hwnd) {
    WindowId id = id_of(hwnd);
    if (id == 0) return;
    // A name given through the annotation store stays in it until cleared.
    if (Window* window = find(id); window != nullptr && window->control() != nullptr && window->control()->named &&
                                   annotations_ != nullptr)
        annotations_->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &PROPID_ACC_NAME, 1);
    ids_.erase(hwnd);
    windows_.erase(id);
    if (id == application_) {
        application_ = 0;
        work_done_window_.store(nullptr);
    }
    if (id == last_active_form_) last_active_form_ = 0;
}

// --- the process ---

std::string Win32WindowSystem::executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return utf8(path);
        }
        path.resize(path.size() * 2);  // truncated: a long path
    }
}

// The system's own lower case, on the wide text: the module name is read
// wide, so letters outside the ANSI code page are lowered too.
std::string Win32WindowSystem::lower_case(const std::string& text) {
    std::wstring lowered = wide(text);
    if (!lowered.empty()) CharLowerBuffW(lowered.data(), static_cast<DWORD>(lowered.size()));
    return utf8(lowered);
}

int Win32WindowSystem::startup_show_command() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : -1;
}

// --- the screen ---

int Win32WindowSystem::screen_pixels_per_inch() {
    HDC screen = GetDC(nullptr);
    int pixels_per_inch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixels_per_inch;
}

int Win32WindowSystem::text_height(const FontSpec& font) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, fonts_.get(font, DEFAULT_CHARSET));
    SIZE extent{0, 0};
    GetTextExtentPoint32W(screen, L"0", 1, &extent);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return extent.cy;
}

// --- windows ---

void Win32WindowSystem::register_classes() {
    if (classes_registered_) return;
    large_icon_ = static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), LR_SHARED));
    small_icon_ = static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.hInstance = instance_;
    window_class.hIcon = large_icon_;
    window_class.hIconSm = small_icon_;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);

    window_class.lpfnWndProc = &Win32WindowSystem::application_procedure;
    window_class.lpszClassName = application_class;
    if (RegisterClassExW(&window_class) == 0) throw rtl::EOutOfResources("Error creating window class");

    window_class.lpfnWndProc = &Win32WindowSystem::form_procedure;
    window_class.lpszClassName = form_class;
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    if (RegisterClassExW(&window_class) == 0) {
        UnregisterClassW(application_class, instance_);
        throw rtl::EOutOfResources("Error creating window class");
    }
    classes_registered_ = true;
}

WindowId Win32WindowSystem::create_application_window(const std::string& title) {
    register_classes();
    WindowId id = next_id_++;
    windows_[id].kind = Kind::application;
    // Zero size at the middle of the screen: the window is "shown" only so
    // that the taskbar entry exists; nothing of it is seen.
    HWND hwnd = CreateWindowExW(0, application_class, wide(title).c_str(),
                                WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                                nullptr, instance_, as_create_param(id));
    if (hwnd == nullptr) {
        windows_.erase(id);
        window_refused();
    }
    // The taskbar entry's menu offers what the program does: restore, move,
    // minimize and close, not maximize or size.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    application_ = id;
    work_done_window_.store(hwnd);
    return id;
}

WindowId Win32WindowSystem::create_form(WindowId application_window, const std::string& /*name*/,
                                        const std::string& caption, const Rect& outer_bounds) {
    register_classes();
    WindowId id = next_id_++;
    windows_[id] = {nullptr, Kind::form, FormState{}};
    // Owned by the application window: no taskbar button of its own, and it
    // leaves the screen with its owner.
    HWND hwnd = CreateWindowExW(form_ex_style, form_class, wide(caption).c_str(), form_style, outer_bounds.left,
                                outer_bounds.top, outer_bounds.width, outer_bounds.height,
                                hwnd_of(application_window), nullptr, instance_, as_create_param(id));
    if (hwnd == nullptr) {
        windows_.erase(id);
        window_refused();
    }
    return id;
}

HWND Win32WindowSystem::create_control(WindowId form, Kind kind, const Rect& bounds, const std::string& caption,
                                       int tab_order, WindowId& id) {
    HWND parent = hwnd_of(form);
    FormState* owner = find_form(form);
    if (owner == nullptr) window_refused();
    auto control_id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(first_control_id + owner->controls_created++));
    HWND hwnd = nullptr;
    if (kind == Kind::edit) {
        // An ANSI window: its text is bytes of the system's code page, which
        // the A functions hand over as they are.
        hwnd = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL,
                               bounds.left, bounds.top, bounds.width, bounds.height, parent, control_id,
                               instance_, nullptr);
    } else {
        // Never BS_DEFPUSHBUTTON: the form has no default button.
        hwnd = CreateWindowExW(0, L"BUTTON", wide(caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                               bounds.left, bounds.top, bounds.width, bounds.height, parent, control_id,
                               instance_, nullptr);
    }
    if (hwnd == nullptr) window_refused();
    id = next_id_++;
    Window& window = windows_[id];
    window = {hwnd, kind, ControlState{}};
    ControlState& control = *window.control();
    control.form = form;
    control.tab_order = tab_order;
    control.ansi = kind == Kind::edit;
    ids_[hwnd] = id;
    // Subclassed to hear of focus and keys. The edit box keeps an ANSI window
    // procedure: setting a procedure through the W function would turn it into
    // a Unicode window.
    auto procedure = reinterpret_cast<LONG_PTR>(&Win32WindowSystem::control_procedure);
    control.original = reinterpret_cast<WNDPROC>(control.ansi ? SetWindowLongPtrA(hwnd, GWLP_WNDPROC, procedure)
                                                               : SetWindowLongPtrW(hwnd, GWLP_WNDPROC, procedure));
    return hwnd;
}

WindowId Win32WindowSystem::create_edit(WindowId form, const std::string& /*name*/, const Rect& bounds,
                                        int tab_order, std::size_t max_length) {
    WindowId id = 0;
    HWND hwnd = create_control(form, Kind::edit, bounds, {}, tab_order, id);
    // The box's own limit is 32767 characters until it is set; it limits what
    // is typed and pasted, and not what WM_SETTEXT puts in (set_text cuts that).
    std::size_t limit = std::min<std::size_t>(max_length, 0x7FFFFFFE);
    find(id)->control()->max_length = limit;
    SendMessageA(hwnd, EM_SETLIMITTEXT, static_cast<WPARAM>(limit), 0);
    return id;
}

WindowId Win32WindowSystem::create_button(WindowId form, const std::string& /*name*/, const Rect& bounds,
                                          const std::string& caption, int tab_order) {
    WindowId id = 0;
    create_control(form, Kind::button, bounds, caption, tab_order, id);
    return id;
}

void Win32WindowSystem::destroy_window(WindowId window) {
    HWND hwnd = hwnd_of(window);
    if (hwnd == nullptr) return;
    DestroyWindow(hwnd);
    forget(hwnd);  // WM_NCDESTROY has done so already, unless DestroyWindow failed
}

// --- window properties ---

void Win32WindowSystem::set_bounds(WindowId control, const Rect& bounds) {
    if (HWND hwnd = hwnd_of(control))
        SetWindowPos(hwnd, nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowSystem::set_client_size(WindowId form, Size client) {
    HWND hwnd = hwnd_of(form);
    FormState* window = find_form(form);
    if (window == nullptr) return;
    window->client = client;
    window->client_fixed = true;
    // A first guess from the styles; enforce_client_size then measures the
    // frame the window really has (a theme's frame may differ from the guess).
    RECT outer{0, 0, client.width, client.height};
    AdjustWindowRectEx(&outer, form_style, FALSE, form_ex_style);
    window->outer = {outer.right - outer.left, outer.bottom - outer.top};
    window->enforcing = true;
    SetWindowPos(hwnd, nullptr, 0, 0, window->outer.cx, window->outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    window->enforcing = false;
    enforce_client_size(hwnd, *window);
}

// Keeps a form's client area at its fixed size. The outer size that gives it is
// the limit of every resize: WM_GETMINMAXINFO bounds the user's drag and the
// maximized size, WM_WINDOWPOSCHANGING every other change (a window manager's
// configure under Wine arrives that way), and here a frame that turned out
// different from what was measured (system metrics or theme changed) is measured again.
void Win32WindowSystem::enforce_client_size(HWND hwnd, FormState& form) {
    if (!form.client_fixed || form.enforcing || IsIconic(hwnd)) return;
    form.enforcing = true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT outer, inner;
        GetWindowRect(hwnd, &outer);
        GetClientRect(hwnd, &inner);
        if (inner.right == form.client.width && inner.bottom == form.client.height) break;
        form.outer = {outer.right - outer.left - inner.right + form.client.width,
                      outer.bottom - outer.top - inner.bottom + form.client.height};
        SetWindowPos(hwnd, nullptr, 0, 0, form.outer.cx, form.outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    form.enforcing = false;
}

Size Win32WindowSystem::client_size(WindowId form) {
    HWND hwnd = hwnd_of(form);
    if (hwnd == nullptr) return {};
    RECT inner{};
    GetClientRect(hwnd, &inner);
    return {inner.right, inner.bottom};
}

void Win32WindowSystem::set_font(WindowId window, const FontSpec& font) {
    Window* target = find(window);
    if (target == nullptr) return;
    std::wstring caption;
    if (target->kind == Kind::button) {
        caption.resize(static_cast<std::size_t>(GetWindowTextLengthW(target->hwnd)) + 1);
        caption.resize(static_cast<std::size_t>(
            std::max(GetWindowTextW(target->hwnd, caption.data(), static_cast<int>(caption.size())), 0)));
    }
    SendMessageW(target->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.for_text(font, caption)), TRUE);
}

void Win32WindowSystem::set_control_visible(WindowId control, bool visible) {
    if (HWND hwnd = hwnd_of(control)) ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32WindowSystem::set_enabled(WindowId window, bool enabled) {
    if (HWND hwnd = hwnd_of(window)) EnableWindow(hwnd, enabled ? TRUE : FALSE);
}

std::string Win32WindowSystem::text(WindowId edit) {
    HWND hwnd = hwnd_of(edit);
    if (hwnd == nullptr) return {};
    int length = GetWindowTextLengthA(hwnd);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    int copied = GetWindowTextA(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

void Win32WindowSystem::set_text(WindowId edit, const std::string& text) {
    HWND hwnd = hwnd_of(edit);
    if (hwnd == nullptr) return;
    // The edit box holds no byte 0: a text with one ends there, as the
    // system's text box always did.
    const ControlState* control = find(edit)->control();
    std::string held = text.substr(0, std::min(text.find('\0'), control != nullptr ? control->max_length : 0));
    SetWindowTextA(hwnd, held.c_str());
    SendMessageA(hwnd, EM_SETSEL, 0, 0);
    SendMessageA(hwnd, EM_SCROLLCARET, 0, 0);
    SendMessageA(hwnd, EM_EMPTYUNDOBUFFER, 0, 0);
}

// --- showing, activation and focus ---

void Win32WindowSystem::show_application_window() {
    // Not ShowWindow: the first ShowWindow of an unowned top-level window may
    // be replaced by the starter's show command, and a maximized zero-size
    // window would cover the screen with a caption. The starter's command is
    // the component layer's to apply, to the form.
    if (HWND hwnd = hwnd_of(application_))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void Win32WindowSystem::show_form(WindowId form, WindowState state) {
    FormState* window = find_form(form);
    if (window == nullptr) return;
    window->on_screen = true;
    window->hidden_by_minimize = false;
    ShowWindow(hwnd_of(form), state == WindowState::maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void Win32WindowSystem::hide_form(WindowId form) {
    FormState* window = find_form(form);
    if (window == nullptr) return;
    window->on_screen = false;
    window->hidden_by_minimize = false;
    ShowWindow(hwnd_of(form), SW_HIDE);
}

void Win32WindowSystem::minimize_application() {
    HWND foreground = GetForegroundWindow();
    bool ours_in_front = foreground != nullptr && id_of(foreground) != 0;
    ++own_state_change_;
    // The forms leave the screen but stay shown as far as the component layer
    // knows; restore_application puts them back.
    for (WindowId id : forms())
        if (FormState* form = find_form(id); form != nullptr && form->on_screen && !form->hidden_by_minimize) {
            form->hidden_by_minimize = true;
            ShowWindow(hwnd_of(id), SW_HIDE);  // may report the deactivation
        }
    // SW_MINIMIZE hands the activation on to the next program; a program that
    // is not in front (one started minimized) must not take it from anyone.
    // Shown minimized, a window that was hidden gets its taskbar entry (Wine's
    // own taskbar, in a virtual desktop, makes the entry visible only at the
    // next window created or destroyed there).
    if (HWND hwnd = hwnd_of(application_)) ShowWindow(hwnd, ours_in_front ? SW_MINIMIZE : SW_SHOWMINNOACTIVE);
    minimized_ = true;
    --own_state_change_;
}

void Win32WindowSystem::restore_application() {
    ++own_state_change_;
    if (HWND hwnd = hwnd_of(application_)) ShowWindow(hwnd, SW_RESTORE);
    for (WindowId id : forms())
        if (FormState* form = find_form(id); form != nullptr && form->hidden_by_minimize) {
            form->hidden_by_minimize = false;
            ShowWindow(hwnd_of(id), SW_SHOWNA);
        }
    minimized_ = false;
    --own_state_change_;
}

void Win32WindowSystem::activate(WindowId form) {
    HWND hwnd = hwnd_of(form);
    if (hwnd == nullptr || !IsWindowVisible(hwnd)) return;
    // A disabled form waits for a message box (restored while a report is
    // open): the box is what takes the activation, as the system does for a
    // click on a disabled window's taskbar entry.
    if (!IsWindowEnabled(hwnd)) {
        HWND application = hwnd_of(application_);
        HWND popup = application != nullptr ? GetLastActivePopup(application) : nullptr;
        if (popup == nullptr || popup == application || !IsWindowEnabled(popup) || !IsWindowVisible(popup)) return;
        hwnd = popup;
    }
    // Within its own thread's windows SetForegroundWindow activates as
    // SetActiveWindow does; a program in the background is refused, and its
    // taskbar entry flashes instead.
    SetForegroundWindow(hwnd);
}

WindowId Win32WindowSystem::active_window() {
    HWND active = GetActiveWindow();
    if (active == nullptr) return 0;
    // The thread's active window is the desktop's only while the thread is in front.
    HWND foreground = GetForegroundWindow();
    if (foreground != nullptr && foreground != active) return 0;
    return id_of(active);
}

// A form of ours, or a message box that a window of ours owns.
bool Win32WindowSystem::program_active() {
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr || GetWindowThreadProcessId(foreground, nullptr) != GetCurrentThreadId()) return false;
    HWND owner = GetWindow(foreground, GW_OWNER);
    return id_of(foreground) != 0 || (owner != nullptr && id_of(owner) != 0);
}

void Win32WindowSystem::set_focus(WindowId window) {
    if (HWND hwnd = hwnd_of(window)) SetFocus(hwnd);
}

void Win32WindowSystem::release_capture() { ReleaseCapture(); }

// --- the user's attention ---

namespace {

void flash(HWND hwnd, DWORD flags) {
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = hwnd;
    info.dwFlags = flags;
    FlashWindowEx(&info);
}

}  // namespace

// The taskbar entry is the application window's, so that is the window that
// flashes, its entry only, until the program comes to the front. The system
// ends FLASHW_TIMERNOFG once the flashed window itself is the foreground
// window, which the hidden application window never is while a form is:
// the form's activation ends the flashing (WM_ACTIVATE).
void Win32WindowSystem::request_attention(WindowId form) {
    HWND application = hwnd_of(application_);
    if (hwnd_of(form) == nullptr || application == nullptr || active_window() == form) return;
    flash(application, FLASHW_TRAY | FLASHW_TIMERNOFG);
    flashing_ = true;
}

void Win32WindowSystem::stop_flashing() {
    if (!flashing_) return;
    flashing_ = false;
    if (HWND application = hwnd_of(application_)) flash(application, FLASHW_STOP);
}

// --- assistive technology ---

// A control without a label of its own is named through the annotation store
// (Dynamic Annotation): the name is what the system's accessible object for
// the window reports, and the window's text stays the box's text. Where COM
// or the store is missing, the control goes unnamed. Starting COM and the
// store loads four more libraries, which a start-up has no use for: the name
// waits until something first asks the control for its accessible object
// (WM_GETOBJECT), as a screen reader does.
void Win32WindowSystem::set_accessible_name(WindowId control, const std::string& name) {
    Window* window = find(control);
    if (window == nullptr || window->control() == nullptr) return;
    window->control()->accessible_name = wide(name);
    window->control()->name_pending = true;
    if (window->control()->asked_for) annotate(window->hwnd, *window->control());
}

// COM's library is loaded here too, not with the program.
void Win32WindowSystem::annotate(HWND hwnd, ControlState& control) {
    control.name_pending = false;
    if (annotations_ == nullptr) {
        if (com_ == nullptr) com_ = LoadLibraryW(L"ole32.dll");
        if (com_ == nullptr) return;
        auto initialize = reinterpret_cast<decltype(&CoInitializeEx)>(
            reinterpret_cast<void (*)()>(GetProcAddress(com_, "CoInitializeEx")));
        auto create = reinterpret_cast<decltype(&CoCreateInstance)>(
            reinterpret_cast<void (*)()>(GetProcAddress(com_, "CoCreateInstance")));
        if (initialize == nullptr || create == nullptr) return;
        if (!com_started_) com_started_ = SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED));
        void* store = nullptr;
        if (FAILED(create(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices, &store)))
            return;
        annotations_ = static_cast<IAccPropServices*>(store);
    }
    if (SUCCEEDED(annotations_->SetHwndPropStr(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                                control.accessible_name.c_str())))
        control.named = true;
}

// --- message boxes ---

void Win32WindowSystem::message_box(WindowId owner, const std::string& title, const std::string& text, BoxKind kind) {
    // The system's modal loop dispatches every message of the thread, the
    // timer window's WM_TIMER among them, so ticks go on while the box is open.
    if (kind == BoxKind::last_resort)
        MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    else
        MessageBoxW(hwnd_of(owner), wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONSTOP);
}

// --- timers ---

TimerId Win32WindowSystem::start_timer(int interval_ms) {
    if (timer_window_ == nullptr) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.hInstance = instance_;
        window_class.lpfnWndProc = &Win32WindowSystem::timer_procedure;
        window_class.lpszClassName = timer_class;
        if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;
        // A window rather than a thread timer: a message box's modal loop
        // dispatches WM_TIMER to windows only.
        timer_window_ =
            CreateWindowExW(0, timer_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);
        if (timer_window_ == nullptr) return 0;
    }
    UINT_PTR id = next_timer_++;
    // The system generates WM_TIMER only when the queue is otherwise empty and
    // never queues a second one: at most one tick pending, none made up.
    if (SetTimer(timer_window_, id, static_cast<UINT>(std::max(interval_ms, 0)), nullptr) == 0) return 0;
    return static_cast<TimerId>(id);
}

void Win32WindowSystem::stop_timer(TimerId timer) {
    if (timer_window_ != nullptr) KillTimer(timer_window_, static_cast<UINT_PTR>(timer));
}

// --- work done elsewhere ---

// PostMessage may be called from any thread; the message is the application
// window's, dispatched by the main loop and by a message box's modal loop.
void Win32WindowSystem::post_work_done() {
    if (HWND hwnd = work_done_window_.load()) PostMessageW(hwnd, work_done_message, 0, 0);
}

// --- the event loop ---

void Win32WindowSystem::run_loop() {
    MSG message;
    // 0 is WM_QUIT, -1 a failure of the queue itself; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A quit request posted before the loop runs waits in the queue for it.
void Win32WindowSystem::post_quit() { PostQuitMessage(0); }

}  // namespace ui::win32
