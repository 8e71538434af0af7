#include "ui/win32/win32_window_system.h"

#include <windowsx.h>
// The GUIDs of the accessibility layer, defined here, where they are used.
#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "rtl/sysutils.h"
#include "ui/win32/wide_text.h"

namespace ui::win32 {

namespace {

constexpr wchar_t application_class[] = L"filechat.Application";
constexpr wchar_t form_class[] = L"filechat.Form";
constexpr wchar_t timer_class[] = L"filechat.Timers";

// A form's controls get the IDs 101, 102, ... in the order they are created,
// so tools and tests find Edit1, Button1 and Button2 by ID. None is IDOK (1) or
// IDCANCEL (2), which the system treats as a dialog's default and cancel buttons.
constexpr int first_control_id = 101;

// Posted to the application window when it has taken the activation.
constexpr UINT forward_activation_message = WM_APP + 1;

constexpr DWORD form_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD form_ex_style = 0;

// The one window system of the process; the window procedures reach it here.
Win32WindowSystem* self = nullptr;

LRESULT CALLBACK application_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return self != nullptr ? self->application_message(hwnd, message, wparam, lparam)
                           : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK form_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return self != nullptr ? self->form_message(hwnd, message, wparam, lparam)
                           : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK control_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return self->control_message(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK timer_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return self != nullptr ? self->timer_message(hwnd, message, wparam, lparam)
                           : DefWindowProcW(hwnd, message, wparam, lparam);
}

bool key_down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The id that create_* handed to CreateWindowEx, back from WM_NCCREATE.
WindowId created_id(LPARAM lparam) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    return static_cast<WindowId>(reinterpret_cast<INT_PTR>(create->lpCreateParams));
}

void* as_create_param(WindowId id) { return reinterpret_cast<void*>(static_cast<INT_PTR>(id)); }

[[noreturn]] void window_refused() { throw rtl::EOutOfResources("Error creating window"); }

}  // namespace

Win32WindowSystem::Win32WindowSystem() : instance_(GetModuleHandleW(nullptr)) { self = this; }

Win32WindowSystem::~Win32WindowSystem() {
    // Whatever the component layer left: controls first, then forms, then the rest.
    std::vector<HWND> left;
    for (const auto& [id, window] : windows_) left.push_back(window.hwnd);
    std::reverse(left.begin(), left.end());
    for (HWND hwnd : left)
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    if (timer_window_ != nullptr) DestroyWindow(timer_window_);
    for (const auto& [key, font] : fonts_) DeleteObject(font);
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
    if (self == this) self = nullptr;
}

template <class Notice>
void Win32WindowSystem::notify(Notice&& notice) noexcept {
    if (listener_ == nullptr) return;
    // The component layer catches and reports its own failures; anything
    // else must still not unwind through the system's code that called us.
    try {
        notice(*listener_);
    } catch (...) {
    }
}

// --- lookup ---

Win32WindowSystem::Window* Win32WindowSystem::find(WindowId id) {
    auto found = windows_.find(id);
    return found != windows_.end() ? &found->second : nullptr;
}

Win32WindowSystem::Window* Win32WindowSystem::find(HWND hwnd) { return find(id_of(hwnd)); }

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

void Win32WindowSystem::forget(HWND hwnd) {
    WindowId id = id_of(hwnd);
    if (id == 0) return;
    // A name given through the annotation store stays in it until cleared.
    if (const Window* window = find(id); window != nullptr && window->named && annotations_ != nullptr)
        annotations_->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &PROPID_ACC_NAME, 1);
    ids_.erase(hwnd);
    windows_.erase(id);
    if (id == application_) application_ = 0;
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
    HGDIOBJ previous = SelectObject(screen, font_for(font, DEFAULT_CHARSET));
    SIZE extent{0, 0};
    GetTextExtentPoint32W(screen, L"0", 1, &extent);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return extent.cy;
}

HFONT Win32WindowSystem::font_for(const FontSpec& font, BYTE charset) {
    auto key = std::make_tuple(font.name, font.height, charset);
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    HFONT created = CreateFontW(font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                wide(font.name).c_str());
    if (created == nullptr) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    fonts_.emplace(key, created);
    return created;
}

// DEFAULT_CHARSET: the font mapper picks the face's character set for the
// system's code page, which is what the edit box's ANSI text needs. A caption
// in another script (the Cyrillic ones on a Western system) may have no
// glyphs there: a raster face such as "MS Sans Serif" exists only in the
// system's code page. Such a caption gets the same face and height in the
// first character set that has all its letters, or the mapper's nearest face
// for it; the layout keeps the measurements of the DEFAULT_CHARSET font.
HFONT Win32WindowSystem::font_for(const FontSpec& font, const std::wstring& text) {
    HFONT standard = font_for(font, DEFAULT_CHARSET);
    if (text.empty() || shows_all(standard, text)) return standard;
    for (int charset : {RUSSIAN_CHARSET, EASTEUROPE_CHARSET, GREEK_CHARSET, TURKISH_CHARSET, BALTIC_CHARSET,
                         HEBREW_CHARSET, ARABIC_CHARSET, THAI_CHARSET, VIETNAMESE_CHARSET, SHIFTJIS_CHARSET,
                         HANGEUL_CHARSET, GB2312_CHARSET, CHINESEBIG5_CHARSET}) {
        HFONT candidate = font_for(font, static_cast<BYTE>(charset));
        if (shows_all(candidate, text)) return candidate;
    }
    return standard;
}

bool Win32WindowSystem::shows_all(HFONT font, const std::wstring& text) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    std::vector<WORD> glyphs(text.size());
    DWORD converted = GetGlyphIndicesW(screen, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                       GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    // A face that cannot say (GDI_ERROR) is taken at its word.
    if (converted == GDI_ERROR) return true;
    return std::find(glyphs.begin(), glyphs.end(), static_cast<WORD>(0xFFFF)) == glyphs.end();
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

    window_class.lpfnWndProc = application_procedure;
    window_class.lpszClassName = application_class;
    if (RegisterClassExW(&window_class) == 0) throw rtl::EOutOfResources("Error creating window class");

    window_class.lpfnWndProc = form_procedure;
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
    return id;
}

WindowId Win32WindowSystem::create_form(WindowId application_window, const std::string& /*name*/,
                                        const std::string& caption, const Rect& outer_bounds) {
    register_classes();
    WindowId id = next_id_++;
    windows_[id].kind = Kind::form;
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
    Window* owner = find(form);
    if (owner == nullptr || owner->kind != Kind::form) window_refused();
    auto control_id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(first_control_id + owner->controls_created++));
    HWND hwnd = nullptr;
    if (kind == Kind::edit) {
        // An ANSI window: its text is bytes of the system's code page, which
        // the A functions hand over as they are.
        hwnd = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL,
                               bounds.left, bounds.top, bounds.width, bounds.height, owner->hwnd, control_id,
                               instance_, nullptr);
    } else {
        // Never BS_DEFPUSHBUTTON: the form has no default button.
        hwnd = CreateWindowExW(0, L"BUTTON", wide(caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                               bounds.left, bounds.top, bounds.width, bounds.height, owner->hwnd, control_id,
                               instance_, nullptr);
    }
    if (hwnd == nullptr) window_refused();
    id = next_id_++;
    Window& control = windows_[id];
    control.hwnd = hwnd;
    control.kind = kind;
    control.form = form;
    control.tab_order = tab_order;
    control.ansi = kind == Kind::edit;
    ids_[hwnd] = id;
    // Subclassed to hear of focus and keys. The edit box keeps an ANSI window
    // procedure: setting a procedure through the W function would turn it into
    // a Unicode window.
    auto procedure = reinterpret_cast<LONG_PTR>(control_procedure);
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
    find(id)->max_length = limit;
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
    Window* window = find(form);
    if (window == nullptr || window->kind != Kind::form) return;
    window->client = client;
    window->client_fixed = true;
    // A first guess from the styles; enforce_client_size then measures the
    // frame the window really has (a theme's frame may differ from the guess).
    RECT outer{0, 0, client.width, client.height};
    AdjustWindowRectEx(&outer, form_style, FALSE, form_ex_style);
    window->outer = {outer.right - outer.left, outer.bottom - outer.top};
    window->enforcing = true;
    SetWindowPos(window->hwnd, nullptr, 0, 0, window->outer.cx, window->outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    window->enforcing = false;
    enforce_client_size(*window);
}

// Keeps a form's client area at its fixed size. The outer size that gives it is
// the limit of every resize: WM_GETMINMAXINFO bounds the user's drag and the
// maximized size, WM_WINDOWPOSCHANGING every other change (a window manager's
// configure under Wine arrives that way), and here a frame that turned out
// different from what was measured (system metrics or theme changed) is measured again.
void Win32WindowSystem::enforce_client_size(Window& form) {
    if (!form.client_fixed || form.enforcing || IsIconic(form.hwnd)) return;
    form.enforcing = true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT outer, inner;
        GetWindowRect(form.hwnd, &outer);
        GetClientRect(form.hwnd, &inner);
        if (inner.right == form.client.width && inner.bottom == form.client.height) break;
        form.outer = {outer.right - outer.left - inner.right + form.client.width,
                      outer.bottom - outer.top - inner.bottom + form.client.height};
        SetWindowPos(form.hwnd, nullptr, 0, 0, form.outer.cx, form.outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
    SendMessageW(target->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(font, caption)), TRUE);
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
    std::string held = text.substr(0, std::min(text.find('\0'), find(edit)->max_length));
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
    Window* window = find(form);
    if (window == nullptr) return;
    window->on_screen = true;
    window->hidden_by_minimize = false;
    ShowWindow(window->hwnd, state == WindowState::maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void Win32WindowSystem::hide_form(WindowId form) {
    Window* window = find(form);
    if (window == nullptr) return;
    window->on_screen = false;
    window->hidden_by_minimize = false;
    ShowWindow(window->hwnd, SW_HIDE);
}

void Win32WindowSystem::minimize_application() {
    HWND foreground = GetForegroundWindow();
    bool ours_in_front = foreground != nullptr && id_of(foreground) != 0;
    minimizing_ = true;
    // The forms leave the screen but stay shown as far as the component layer
    // knows; restore_application puts them back.
    for (WindowId id : forms())
        if (Window* form = find(id); form != nullptr && form->on_screen && !form->hidden_by_minimize) {
            form->hidden_by_minimize = true;
            ShowWindow(form->hwnd, SW_HIDE);  // may report the deactivation
        }
    // SW_MINIMIZE hands the activation on to the next program; a program that
    // is not in front (one started minimized) must not take it from anyone.
    // Shown minimized, a window that was hidden gets its taskbar entry (Wine's
    // own taskbar, in a virtual desktop, makes the entry visible only at the
    // next window created or destroyed there).
    if (HWND hwnd = hwnd_of(application_)) ShowWindow(hwnd, ours_in_front ? SW_MINIMIZE : SW_SHOWMINNOACTIVE);
    minimized_ = true;
    minimizing_ = false;
}

void Win32WindowSystem::restore_application() {
    minimizing_ = true;
    if (HWND hwnd = hwnd_of(application_)) ShowWindow(hwnd, SW_RESTORE);
    for (WindowId id : forms())
        if (Window* form = find(id); form != nullptr && form->hidden_by_minimize) {
            form->hidden_by_minimize = false;
            ShowWindow(form->hwnd, SW_SHOWNA);
        }
    minimized_ = false;
    minimizing_ = false;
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
    if (window == nullptr || (window->kind != Kind::edit && window->kind != Kind::button)) return;
    window->accessible_name = wide(name);
    window->name_pending = true;
    if (window->asked_for) annotate(*window);
}

// COM's library is loaded here too, not with the program.
void Win32WindowSystem::annotate(Window& window) {
    window.name_pending = false;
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
    if (SUCCEEDED(annotations_->SetHwndPropStr(window.hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                PROPID_ACC_NAME, window.accessible_name.c_str())))
        window.named = true;
}

WindowId Win32WindowSystem::active_window() {
    HWND active = GetActiveWindow();
    if (active == nullptr) return 0;
    // The thread's active window is the desktop's only while the thread is in front.
    HWND foreground = GetForegroundWindow();
    if (foreground != nullptr && foreground != active) return 0;
    return id_of(active);
}

void Win32WindowSystem::set_focus(WindowId window) {
    if (HWND hwnd = hwnd_of(window)) SetFocus(hwnd);
}

void Win32WindowSystem::release_capture() { ReleaseCapture(); }

// The hidden application window passes the activation on to the form it
// owns, which is what the user sees: a click on the taskbar entry, task
// switching, and the system after an owned window such as a message box
// closes all activate the application window itself. Posted, so that the
// activation that brought it about is complete first.
void Win32WindowSystem::forward_activation() {
    HWND application = hwnd_of(application_);
    if (application == nullptr || GetActiveWindow() != application || IsIconic(application)) return;
    std::vector<WindowId> candidates;
    if (last_active_form_ != 0) candidates.push_back(last_active_form_);
    for (WindowId id : forms()) candidates.push_back(id);
    for (WindowId id : candidates) {
        Window* form = find(id);
        if (form == nullptr || !form->on_screen || form->hidden_by_minimize) continue;
        if (!IsWindowVisible(form->hwnd) || !IsWindowEnabled(form->hwnd)) continue;
        SetActiveWindow(form->hwnd);
        return;
    }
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
        window_class.lpfnWndProc = timer_procedure;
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

void Win32WindowSystem::notify_session_ending() {
    // Every top-level window hears of it; the component layer once.
    if (session_ended_) return;
    session_ended_ = true;
    notify([](WindowSystemListener& listener) { listener.session_ending(); });
}

// --- the window procedures ---

LRESULT Win32WindowSystem::application_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCCREATE: {
        WindowId id = created_id(lparam);
        if (Window* window = find(id)) {
            window->hwnd = hwnd;
            ids_[hwnd] = id;
        }
        break;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0)
            PostMessageW(hwnd, forward_activation_message, 0, 0);
        break;  // the default gives the focus to the window itself
    case forward_activation_message:
        forward_activation();
        return 0;
    case WM_SYSCOMMAND:
        switch (wparam & 0xFFF0) {
        case SC_MINIMIZE:  // the taskbar entry's Minimize, or a click on the entry of the program in front
            notify([](WindowSystemListener& listener) { listener.minimize_requested(); });
            return 0;
        case SC_RESTORE:  // a click on the entry of the minimized program, or task switching to it
            if (minimized_ || IsIconic(hwnd)) {
                notify([](WindowSystemListener& listener) { listener.restore_requested(); });
                return 0;
            }
            break;
        default:
            break;  // SC_CLOSE: the default sends WM_CLOSE
        }
        break;
    case WM_SIZE:
        // Minimized or restored by someone else (the system minimizing every
        // window, another program): tell the component layer as if the user
        // had asked, so that it does what the program does in that case.
        if (!minimizing_) {
            if (wparam == SIZE_MINIMIZED && !minimized_)
                notify([](WindowSystemListener& listener) { listener.minimize_requested(); });
            else if (wparam == SIZE_RESTORED && minimized_)
                notify([](WindowSystemListener& listener) { listener.restore_requested(); });
        }
        break;
    case WM_CLOSE:
        // The taskbar entry's Close closes the main form; nothing is destroyed
        // here. While a message box is open the window is disabled and, like
        // the forms, takes no request: the box's modal loop would end at the
        // quit request that closing sends, as if the box had been answered.
        if (!IsWindowEnabled(hwnd)) return 0;
        if (WindowId form = first_form())
            notify([form](WindowSystemListener& listener) { listener.close_requested(form); });
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;  // agree without asking
    case WM_ENDSESSION:
        if (wparam != 0) notify_session_ending();
        return 0;
    case WM_NCDESTROY:
        forget(hwnd);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32WindowSystem::form_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        WindowId id = created_id(lparam);
        if (Window* window = find(id)) {
            window->hwnd = hwnd;
            ids_[hwnd] = id;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    WindowId id = id_of(hwnd);
    Window* form = find(id);
    if (form == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);

    switch (message) {
    case WM_ACTIVATE: {
        // Activated while minimized counts as not active.
        bool active = LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0;
        if (!active) {
            notify([id](WindowSystemListener& listener) { listener.deactivated(id); });
            return 0;
        }
        last_active_form_ = id;
        if (flashing_) {
            flashing_ = false;
            if (HWND application = hwnd_of(application_)) flash(application, FLASHW_STOP);
        }
        // The component layer gives the focus to a control as it hears of the
        // activation, so WM_SETFOCUS follows WM_ACTIVATE as it does by default.
        notify([id](WindowSystemListener& listener) { listener.activated(id); });
        // The default would now give the focus to the form itself, taking it
        // from that control; only where the focus went nowhere in the form is
        // that done here.
        HWND focus = GetFocus();
        if (IsWindow(hwnd) && GetActiveWindow() == hwnd && focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
        return 0;
    }
    case WM_SETFOCUS:
        notify([id](WindowSystemListener& listener) { listener.focus_entered(id); });
        return 0;
    case WM_KEYDOWN:
        // The form itself has the focus: Tab goes to its first (last) control.
        if (wparam == VK_TAB && !key_down(VK_CONTROL) && !key_down(VK_MENU)) {
            tab_from(*form, key_down(VK_SHIFT));
            return 0;
        }
        break;
    case WM_COMMAND:
        // A button pressed by the mouse or by Space.
        if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
            WindowId control = id_of(reinterpret_cast<HWND>(lparam));
            if (control != 0) notify([control](WindowSystemListener& listener) { listener.clicked(control); });
            return 0;
        }
        // The edit box's text changed: typed, pasted, cut, undone or set.
        if (HIWORD(wparam) == EN_CHANGE && lparam != 0) {
            WindowId control = id_of(reinterpret_cast<HWND>(lparam));
            if (control != 0) notify([control](WindowSystemListener& listener) { listener.text_changed(control); });
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        // On the free client area: no control lies there (a hidden one takes
        // no mouse input, so its place is free too).
        form->mouse_down = true;
        SetCapture(hwnd);
        return 0;
    case WM_LBUTTONUP:
        if (form->mouse_down) {
            form->mouse_down = false;
            POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            RECT client;
            GetClientRect(hwnd, &client);
            ReleaseCapture();
            if (PtInRect(&client, point)) notify([id](WindowSystemListener& listener) { listener.clicked(id); });
        }
        return 0;
    case WM_CAPTURECHANGED:
        form->mouse_down = false;
        return 0;
    case WM_SYSCOMMAND:
        // The minimize box minimizes the whole program, which the component
        // layer does through the application window.
        if ((wparam & 0xFFF0) == SC_MINIMIZE) {
            notify([](WindowSystemListener& listener) { listener.minimize_requested(); });
            return 0;
        }
        break;
    case WM_CLOSE:
        // Close box, window menu, Alt+F4: a request; the window stays until
        // the component layer destroys it.
        notify([id](WindowSystemListener& listener) { listener.close_requested(id); });
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wparam != 0) notify_session_ending();
        return 0;
    case WM_GETMINMAXINFO:
        if (form->client_fixed && form->outer.cx > 0) {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {form->outer.cx, form->outer.cy};
            limits->ptMaxTrackSize = {form->outer.cx, form->outer.cy};
            limits->ptMaxSize = {form->outer.cx, form->outer.cy};
            return 0;
        }
        break;
    case WM_WINDOWPOSCHANGING: {
        auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
        if (form->client_fixed && form->outer.cx > 0 && (position->flags & SWP_NOSIZE) == 0 && !IsIconic(hwnd)) {
            position->cx = form->outer.cx;
            position->cy = form->outer.cy;
        }
        break;
    }
    case WM_SIZE:
        if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) {
            if (LOWORD(lparam) != form->client.width || HIWORD(lparam) != form->client.height)
                enforce_client_size(*form);
        }
        break;
    case WM_NCDESTROY:
        forget(hwnd);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32WindowSystem::control_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* control = find(hwnd);
    if (control == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    // Copies: a notice may destroy the control and with it its entry.
    WindowId id = id_of(hwnd);
    WNDPROC original = control->original;
    bool ansi = control->ansi;
    auto pass_on = [&] {
        return ansi ? CallWindowProcA(original, hwnd, message, wparam, lparam)
                    : CallWindowProcW(original, hwnd, message, wparam, lparam);
    };

    switch (message) {
    case WM_GETOBJECT:
        // The system builds the accessible object once this returns.
        control->asked_for = true;
        if (control->name_pending) annotate(*control);
        return pass_on();
    case WM_SETFOCUS: {
        LRESULT result = pass_on();  // the control draws its caret or focus rectangle first
        notify([id](WindowSystemListener& listener) { listener.focus_entered(id); });
        return result;
    }
    case WM_KEYDOWN:
        // No dialog manager runs here: Tab is ours, between the form's controls.
        if (wparam == VK_TAB && !key_down(VK_CONTROL) && !key_down(VK_MENU)) {
            tab_from(*control, key_down(VK_SHIFT));
            return 0;
        }
        // A push button outside a dialog ignores Enter, and the edit box has
        // no use for it; the component layer decides what it means.
        if (wparam == VK_RETURN) {
            notify([id](WindowSystemListener& listener) { listener.key_pressed(id, Key::enter); });
            return 0;
        }
        break;
    case WM_CHAR:
        // The characters of Tab and Enter (and Ctrl+Enter's line feed) would
        // make a single-line edit box beep.
        if (wparam == '\t' || wparam == '\r' || wparam == '\n') return 0;
        break;
    case WM_NCDESTROY:
        if (ansi)
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        else
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        forget(hwnd);
        break;
    default:
        break;
    }
    return pass_on();
}

LRESULT Win32WindowSystem::timer_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        auto timer = static_cast<TimerId>(wparam);
        notify([timer](WindowSystemListener& listener) { listener.timer_ticked(timer); });
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Moves the focus from a control (or from the form itself) to the next control
// of its form in tab order that can take it: shown and enabled, in a circle.
void Win32WindowSystem::tab_from(Window& from, bool backwards) {
    WindowId form = from.kind == Kind::form ? id_of(from.hwnd) : from.form;
    std::vector<std::pair<int, WindowId>> order;
    for (const auto& [id, window] : windows_)
        if ((window.kind == Kind::edit || window.kind == Kind::button) && window.form == form)
            order.emplace_back(window.tab_order, id);
    std::sort(order.begin(), order.end());
    if (order.empty()) return;
    int count = static_cast<int>(order.size());
    int start = -1;
    for (int i = 0; i < count; ++i)
        if (hwnd_of(order[static_cast<std::size_t>(i)].second) == from.hwnd) start = i;
    if (start < 0) start = backwards ? 0 : count - 1;  // from the form: to the first (last) control
    for (int step = 1; step <= count; ++step) {
        int next = ((start + (backwards ? -step : step)) % count + count) % count;
        WindowId id = order[static_cast<std::size_t>(next)].second;
        HWND hwnd = hwnd_of(id);
        if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) continue;
        if (hwnd == from.hwnd) return;  // the only one
        bool edit = find(id)->kind == Kind::edit;
        SetFocus(hwnd);
        // As the system's dialogs do: an edit box tabbed into has its text selected.
        if (edit && IsWindow(hwnd)) SendMessageA(hwnd, EM_SETSEL, 0, -1);
        return;
    }
}

}  // namespace ui::win32
