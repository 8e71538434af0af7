// The Win32 backend's window procedures: what each message to our windows
// means, what the listener is told of it, and what the system's default
// does after it.
//
//   the procedures        the thunks, and what our two window classes do alike
//   the application window   activation passed on, the taskbar entry's commands
//   the forms             activation, focus, clicks, closing, the fixed size
//   the controls          focus, Tab and Enter in the subclassed EDIT and BUTTON
//   the timers            their ticks
//   tab order             the focus from control to control
#include <windowsx.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/win32/win32_window_system.h"

namespace ui::win32 {

namespace {

// Posted to the application window when it has taken the activation.
constexpr UINT forward_activation_message = WM_APP + 1;

bool key_down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

bool tab_pressed(WPARAM key) { return key == VK_TAB && !key_down(VK_CONTROL) && !key_down(VK_MENU); }

// The id that create_* handed to CreateWindowEx, back from WM_NCCREATE.
WindowId created_id(LPARAM lparam) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    return static_cast<WindowId>(reinterpret_cast<INT_PTR>(create->lpCreateParams));
}

// The edit box shows what it will give as bytes of the ANSI code page. The
// system's box may hold characters that the code page lacks (a paste, and
// under Wine any text, is kept in UTF-16) and gives each of them as "?" or a
// look-alike only when its text is taken: such a character is made the "?"
// it will be sent as, at once, so the person sees what is sent. No best fit:
// an "é" that a Cyrillic system lacks is no "e".
// The box's own UTF-16 is asked of the system's procedure directly: through
// our ANSI subclass every text, GetWindowTextW's too, comes as bytes.
void show_as_sent(HWND edit, WNDPROC original) {
    auto length = static_cast<int>(CallWindowProcW(original, edit, WM_GETTEXTLENGTH, 0, 0));
    if (length <= 0) return;
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    auto size = static_cast<int>(CallWindowProcW(original, edit, WM_GETTEXT, static_cast<WPARAM>(length) + 1,
                                                 reinterpret_cast<LPARAM>(wide.data())));
    if (size <= 0 || std::all_of(wide.begin(), wide.begin() + size, [](wchar_t c) { return c < 0x80; })) return;
    // A system whose code page is UTF-8 has every character, and takes
    // neither the flag nor a default character.
    bool utf8_system = GetACP() == CP_UTF8;
    DWORD flags = utf8_system ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* used_default = utf8_system ? nullptr : &defaulted;
    int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, used_default);
    if (n <= 0 || !defaulted) return;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, wide.data(), size, bytes.data(), n, nullptr, nullptr) != n) return;
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Its own EN_CHANGE finds nothing more to do.
    SetWindowTextA(edit, bytes.c_str());
    SendMessageW(edit, EM_SETSEL, start, end);
}

}  // namespace

// --- the procedures ---

Win32WindowSystem* Win32WindowSystem::self_ = nullptr;

LRESULT CALLBACK Win32WindowSystem::application_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (self_ == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    LRESULT result = 0;
    if (self_->top_level_message(hwnd, message, wparam, lparam, result)) return result;
    return self_->application_message(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32WindowSystem::form_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (self_ == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    LRESULT result = 0;
    if (self_->top_level_message(hwnd, message, wparam, lparam, result)) return result;
    return self_->form_message(hwnd, message, wparam, lparam);
}

// A control is subclassed only while the window system exists.
LRESULT CALLBACK Win32WindowSystem::control_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return self_->control_message(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32WindowSystem::timer_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return self_ != nullptr ? self_->timer_message(hwnd, message, wparam, lparam)
                            : DefWindowProcW(hwnd, message, wparam, lparam);
}

// The listener's methods throw nothing (window_system.h): a notice is a call,
// and this is noexcept so that one that broke the rule ends the program here
// rather than unwinding through the system's code that called the procedure.
template <class Notice>
void Win32WindowSystem::notify(Notice&& notice) noexcept {
    if (listener_ != nullptr) notice(*listener_);
}

bool Win32WindowSystem::top_level_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                          LRESULT& result) {
    switch (message) {
    case WM_NCCREATE:
        adopt(hwnd, created_id(lparam));
        return false;  // the default goes on with the creation
    case WM_QUERYENDSESSION:
        result = TRUE;  // agree without asking
        return true;
    case WM_ENDSESSION:
        if (wparam != 0) notify_session_ending();
        result = 0;
        return true;
    case WM_NCDESTROY:
        forget(hwnd);
        return false;
    default:
        return false;
    }
}

void Win32WindowSystem::notify_session_ending() {
    // Every top-level window hears of it; the component layer once.
    if (session_ended_) return;
    session_ended_ = true;
    notify([](WindowSystemListener& listener) { listener.session_ending(); });
}

// --- the application window ---

LRESULT Win32WindowSystem::application_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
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
        if (own_state_change_ == 0) {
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
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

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
        FormState* form = find_form(id);
        if (form == nullptr || !form->on_screen || form->hidden_by_minimize) continue;
        HWND hwnd = hwnd_of(id);
        if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) continue;
        SetActiveWindow(hwnd);
        return;
    }
}

// --- the forms ---

LRESULT Win32WindowSystem::form_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowId id = id_of(hwnd);
    FormState* form = find_form(id);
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
        stop_flashing();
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
        if (tab_pressed(wparam)) {
            tab_from(hwnd, id, key_down(VK_SHIFT));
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
            if (Window* edit = find(reinterpret_cast<HWND>(lparam)); edit != nullptr && edit->control() != nullptr)
                show_as_sent(reinterpret_cast<HWND>(lparam), edit->control()->original);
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
                enforce_client_size(hwnd, *form);
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// --- the controls ---

LRESULT Win32WindowSystem::control_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* window = find(hwnd);
    ControlState* control = window != nullptr ? window->control() : nullptr;
    if (control == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    // Copies: a notice may destroy the control and with it its entry.
    WindowId id = id_of(hwnd);
    WindowId form = control->form;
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
        if (control->name_pending) annotate(hwnd, *control);
        return pass_on();
    case WM_SETFOCUS: {
        LRESULT result = pass_on();  // the control draws its caret or focus rectangle first
        notify([id](WindowSystemListener& listener) { listener.focus_entered(id); });
        return result;
    }
    case WM_KEYDOWN:
        // No dialog manager runs here: Tab is ours, between the form's controls.
        if (tab_pressed(wparam)) {
            tab_from(hwnd, form, key_down(VK_SHIFT));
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

// --- the timers ---

LRESULT Win32WindowSystem::timer_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        auto timer = static_cast<TimerId>(wparam);
        notify([timer](WindowSystemListener& listener) { listener.timer_ticked(timer); });
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// --- tab order ---

// Moves the focus from a control (or from the form itself) to the next control
// of its form in tab order that can take it: shown and enabled, in a circle.
void Win32WindowSystem::tab_from(HWND from, WindowId form, bool backwards) {
    std::vector<std::pair<int, WindowId>> order;
    for (auto& [id, window] : windows_)
        if (const ControlState* control = window.control(); control != nullptr && control->form == form)
            order.emplace_back(control->tab_order, id);
    std::sort(order.begin(), order.end());
    if (order.empty()) return;
    int count = static_cast<int>(order.size());
    int start = -1;
    for (int i = 0; i < count; ++i)
        if (hwnd_of(order[static_cast<std::size_t>(i)].second) == from) start = i;
    if (start < 0) start = backwards ? 0 : count - 1;  // from the form: to the first (last) control
    for (int step = 1; step <= count; ++step) {
        int next = ((start + (backwards ? -step : step)) % count + count) % count;
        WindowId id = order[static_cast<std::size_t>(next)].second;
        HWND hwnd = hwnd_of(id);
        if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) continue;
        if (hwnd == from) return;  // the only one
        bool edit = find(id)->kind == Kind::edit;
        SetFocus(hwnd);
        // As the system's dialogs do: an edit box tabbed into has its text selected.
        if (edit && IsWindow(hwnd)) SendMessageA(hwnd, EM_SETSEL, 0, -1);
        return;
    }
}

}  // namespace ui::win32
