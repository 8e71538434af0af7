// A Wine virtual desktop of the test run's own.
//
// Under Xvfb there is no window manager, and Wine's windows on the X root
// follow X focus events that arrive late; on a virtual desktop activation
// stays inside Wine and is the same every time, and no other program on the
// display can take it from the tests. Wine makes a named desktop a virtual one
// (a single X window run by its explorer.exe) when the size of that name is
// set under HKCU\Software\Wine\Explorer\Desktops, so a run sets it for its own
// name only, leaves the prefix's default desktop alone, and removes the value
// again at its end. A desktop of its own also has its own foreground window,
// so runs side by side cannot take the activation from each other.
#pragma once

#include <windows.h>

#include <string>

namespace test_support {

inline const wchar_t wine_desktops_key[] = L"Software\\Wine\\Explorer\\Desktops";

// Moves this thread onto a virtual desktop of its own; false when it cannot.
inline bool take_own_desktop(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wine_desktops_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const wchar_t size[] = L"1024x768";
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(size), sizeof size);
    RegCloseKey(key);
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop != nullptr && SetThreadDesktop(desktop);
}

inline void forget_own_desktop(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wine_desktops_key, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
    }
}

}  // namespace test_support
