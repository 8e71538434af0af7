// The baseline: a bare Win32 program that shows what filechat shows, a window
// of the same caption and size with an edit box and a button (and a hidden
// second button), in the same font, and does nothing else. Given a caption
// on its command line, it shows that one instead: a window of another
// program, to take the front (the event-loop benchmark, bench/loop). Built
// as bare_win32_reader (BARE_WINDOW_READS), a thread of its own also opens
// "bufer" in the working folder, reads it and closes it once a second, and
// the window takes nothing of it: what file work off the window's thread
// costs the window by itself, whatever the program does.
#include <windows.h>

#include <initializer_list>

namespace {

#ifdef BARE_WINDOW_READS
DWORD WINAPI read_each_second(void*) {
    for (;;) {
        HANDLE file = CreateFileW(L"bufer", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char block[4096];
            DWORD got = 0;
            while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) {
            }
            CloseHandle(file);
        }
        Sleep(1000);
    }
}
#endif

// Closing the window goes through DefWindowProcW, which destroys it on WM_CLOSE; the WM_DESTROY
// that follows posts the quit message, without which the loop in wWinMain would wait on after the
// window is gone.
LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int show) {
    WNDCLASSW type{};
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = L"BareWindow";
    RegisterClassW(&type);
    const wchar_t* caption = arguments != nullptr && *arguments != 0
                                 ? arguments
                                 : L"\u0422\u0435\u043d\u0432\u0438\u0440\u0430_\u041f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435_1";
    HWND window = CreateWindowExW(0, L"BareWindow", caption,
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 301, 146, 401, 76, nullptr, nullptr, instance,
                                  nullptr);
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
                                393, 21, window, reinterpret_cast<HMENU>(101), instance, nullptr);
    HWND send = CreateWindowExW(0, L"BUTTON", L"\u041e\u0442\u043f\u0440\u0430\u0432\u0438\u0442\u044c \u0441\u043e\u043e\u0431\u0449\u0435\u043d\u0438\u0435",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 24, 177, 25, window,
                                reinterpret_cast<HMENU>(102), instance, nullptr);
    HWND hidden = CreateWindowExW(0, L"BUTTON", L"Button2", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 280, 32, 97, 17,
                                  window, reinterpret_cast<HMENU>(103), instance, nullptr);
    for (HWND control : {edit, send, hidden}) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
#ifdef BARE_WINDOW_READS
    if (HANDLE reader = CreateThread(nullptr, 0, &read_each_second, nullptr, 0, nullptr)) CloseHandle(reader);
#endif
    ShowWindow(window, show);
    SetFocus(edit);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(font);
    return 0;
}
