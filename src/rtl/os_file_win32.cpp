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

#include "rtl/error_codes.h"

namespace rtl {

namespace {

// The names of the codes agree with the system's.
static_assert(windows_error::file_not_found == ERROR_FILE_NOT_FOUND);
static_assert(windows_error::path_not_found == ERROR_PATH_NOT_FOUND);
static_assert(windows_error::too_many_open_files == ERROR_TOO_MANY_OPEN_FILES);
static_assert(windows_error::access_denied == ERROR_ACCESS_DENIED);
static_assert(windows_error::invalid_handle == ERROR_INVALID_HANDLE);
static_assert(windows_error::not_enough_memory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(windows_error::gen_failure == ERROR_GEN_FAILURE);
static_assert(windows_error::sharing_violation == ERROR_SHARING_VIOLATION);
static_assert(windows_error::sharing_buffer_exceeded == ERROR_SHARING_BUFFER_EXCEEDED);
static_assert(windows_error::invalid_parameter == ERROR_INVALID_PARAMETER);
static_assert(windows_error::disk_full == ERROR_DISK_FULL);
static_assert(windows_error::filename_exced_range == ERROR_FILENAME_EXCED_RANGE);
static_assert(windows_error::file_too_large == ERROR_FILE_TOO_LARGE);
static_assert(windows_error::io_device == ERROR_IO_DEVICE);
static_assert(windows_error::cant_resolve_filename == ERROR_CANT_RESOLVE_FILENAME);

// The failure of the call that just failed; never 0, even if the system gave
// no reason.
int last_error() {
    DWORD code = GetLastError();
    return code != 0 ? static_cast<int>(code) : windows_error::gen_failure;
}

HANDLE as_handle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t max_chunk = 1u << 30;

int open_file(const char* name, DWORD access, DWORD disposition, OsHandle* handle) {
    HANDLE file = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return windows_error::access_denied;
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
            if (n == 0) return windows_error::gen_failure;  // no progress and no reason given
            next += n;
            size -= n;
        }
        return 0;
    }

    int close(OsHandle handle) override { return CloseHandle(as_handle(handle)) ? 0 : last_error(); }

    bool size(OsHandle handle, std::uint64_t* size) override {
        LARGE_INTEGER n;
        if (!GetFileSizeEx(as_handle(handle), &n)) return false;
        *size = static_cast<std::uint64_t>(n.QuadPart);
        return true;
    }
};

}  // namespace

OsFiles& native_os_files() {
    static Win32Files files;
    return files;
}

}  // namespace rtl
