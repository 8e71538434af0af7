// The OS file layer on Windows: files with share modes, codes straight from
// GetLastError().
//
// Both opens let others read (FILE_SHARE_READ) and nothing else. Windows
// checks the share modes before CREATE_ALWAYS truncates, so a refused open for
// writing leaves an existing file as it was, and a refused open creates
// nothing. Only a file on a disk is kept: a device, a pipe or a console
// opened under the name is closed again at once and refused with 5.
#include "rtl/os_file.h"

#include <windows.h>

namespace rtl {

namespace {

// The failure of the call that just failed; never 0, even if the system gave
// no reason.
int last_error() {
    DWORD code = GetLastError();
    return code != 0 ? static_cast<int>(code) : ERROR_GEN_FAILURE;
}

HANDLE as_handle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t max_chunk = 1u << 30;

int open_file(const char* name, DWORD access, DWORD disposition, OsHandle* handle) {
    HANDLE file = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return ERROR_ACCESS_DENIED;
    }
    *handle = reinterpret_cast<OsHandle>(file);
    return 0;
}

class Win32Files final : public OsFiles {
public:
    int open_read(const char* name, OsHandle* handle) override {
        return open_file(name, GENERIC_READ, OPEN_EXISTING, handle);
    }

    int open_write(const char* name, OsHandle* handle) override {
        return open_file(name, GENERIC_WRITE, CREATE_ALWAYS, handle);
    }

    int read(OsHandle handle, void* buffer, std::size_t size, std::size_t* got) override {
        *got = 0;
        DWORD n = 0;
        DWORD wanted = static_cast<DWORD>(size < max_chunk ? size : max_chunk);
        if (!ReadFile(as_handle(handle), buffer, wanted, &n, nullptr)) return last_error();
        *got = n;
        return 0;
    }

    int write(OsHandle handle, const void* buffer, std::size_t size) override {
        const char* next = static_cast<const char*>(buffer);
        while (size > 0) {
            DWORD n = 0;
            DWORD wanted = static_cast<DWORD>(size < max_chunk ? size : max_chunk);
            if (!WriteFile(as_handle(handle), next, wanted, &n, nullptr)) return last_error();
            if (n == 0) return ERROR_GEN_FAILURE;  // no progress and no reason given
            next += n;
            size -= n;
        }
        return 0;
    }

    int close(OsHandle handle) override { return CloseHandle(as_handle(handle)) ? 0 : last_error(); }
};

}  // namespace

OsFiles& native_os_files() {
    static Win32Files files;
    return files;
}

}  // namespace rtl
