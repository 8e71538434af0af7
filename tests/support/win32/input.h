// The user's input to real windows of this thread, the way a user's takes:
// SendInput, so that hit testing, the focus and the message loop's
// TranslateMessage all have their say; and the event loop run while waiting.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/win32/pump.h"

namespace test_support {

// A key pressed and released while a modifier (VK_SHIFT, VK_CONTROL) is held.
inline void send_key_with(WORD modifier, WORD key) {
    INPUT inputs[4]{};
    WORD keys[4] = {modifier, key, key, modifier};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(4, inputs, sizeof(INPUT));
}

inline void send_key(WORD key, bool shift = false) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    if (shift) add(VK_SHIFT, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (shift) add(VK_SHIFT, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A left click at a point of a window's client area.
inline void click_at(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3]{};
    for (auto& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = (point.x * 65536 + width / 2) / width;
        input.mi.dy = (point.y * 65536 + height / 2) / height;
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
}

inline std::wstring window_text(HWND hwnd) {
    wchar_t text[256] = L"";
    GetWindowTextW(hwnd, text, 256);
    return text;
}

inline std::wstring class_name(HWND hwnd) {
    wchar_t name[64] = L"";
    GetClassNameW(hwnd, name, 64);
    return name;
}

struct WindowSearch {
    const wchar_t* class_name;
    const std::wstring* title;
    HWND found;
};

inline BOOL CALLBACK match_window(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    if (class_name(hwnd) != search->class_name || window_text(hwnd) != *search->title) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// A top-level window of this thread by class and title.
inline HWND find_own_window(const wchar_t* class_name_wanted, const std::wstring& title) {
    WindowSearch search{class_name_wanted, &title, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), match_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace test_support
