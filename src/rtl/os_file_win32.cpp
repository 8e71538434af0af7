// The OS file layer on Windows: files with share modes, codes straight from
// GetLastError().
//
// Both opens let others read (FILE_SHARE_READ) and nothing else. Windows
// checks the share modes before anything happens to the file, so a refused
// open for writing leaves an existing file as it was, and a refused open
// creates nothing. Only a file on a disk is kept: a device, a pipe or a
// console opened under the name is closed again at once and refused with 5.
//
// Rewriting keeps the old contents until the new line is known to fit. The
// open for writing asks for reading too (GENERIC_READ | GENERIC_WRITE, so
// that the writer can keep the line it replaces) and opens the file that is
// there (OPEN_EXISTING); only where there is none does it create one
// (CREATE_NEW), with the right to delete it as well, so that a file whose
// first line is refused or fails goes again, and nobody has seen it
// meanwhile; where that right is refused it is created without, and then
// stays, empty. A round starts again when the file went between the two
// opens, or a peer created it; after 16 rounds the open fails. A hidden
// "bufer" is opened and written like any other (CREATE_ALWAYS would refuse
// it; OPEN_EXISTING does not), and keeps its attributes; a read-only one is
// refused with 5.
//
// truncate() first grows the file's allocation to the room the line takes
// (SetFileInformationByHandle with FileAllocationInfo: the size to be
// allocated in all, so the system asks the disk only for what the file does
// not hold yet), which a full disk refuses, and only then cuts the file to 0
// bytes. A file system that can't allocate ahead (Wine says "not
// implemented") is asked for the free space of the file's disk instead,
// which with the room the file takes now must hold the line. sync() is
// FlushFileBuffers, so that a failure to store the line shows while the file
// is held, and restore() writes the old line back (or deletes a file the open
// created). From the truncation to the close the console's events that would
// end the program halfway are held back (rtl/ending_signals.h).
#include "rtl/os_file.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <windows.h>

#include "rtl/ending_signals.h"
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

// Whether the system's answer says there is no room: the disk is full, or
// the user's quota (ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack).
bool no_room(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == 1295; }

// The folder of the file this thread opened for rewriting, for the free
// space, and the handle of a file that open created and may delete: until
// the truncation (for a refused room), and until the close (for restore()).
thread_local std::string rewritten_folder;
thread_local HANDLE created_to_delete = nullptr;
thread_local HANDLE created_file = nullptr;
// The handle whose rewriting holds the ending events back until its close.
thread_local HANDLE events_held = nullptr;

void let_events_go(HANDLE file) {
    if (events_held != file) return;
    events_held = nullptr;
    release_ending_signals();
}

// Whether room bytes fit on the disk of the folder, with the room the file
// holds now (freed by the truncation); true when the system can't tell.
bool fits_on_disk(HANDLE file, std::uint64_t room) {
    ULARGE_INTEGER available;
    FILE_STANDARD_INFO standard;
    if (!GetDiskFreeSpaceExA(rewritten_folder.c_str(), &available, nullptr, nullptr) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return true;
    return room <= available.QuadPart + static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
}

// Makes sure that the file can hold room bytes, before its contents go: 0,
// or the code of the refusal. The allocation asked for is the file's in all:
// the disk gives only what the file does not hold yet.
int make_room(HANDLE file, std::uint64_t room) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return last_error();
    // An allocation below the file's size would cut the file.
    if (room <= static_cast<std::uint64_t>(size.QuadPart)) return 0;
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(room);
    if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return 0;
    if (no_room(GetLastError())) return last_error();
    return fits_on_disk(file, room) ? 0 : windows_error::disk_full;
}

// Makes the storage take what was written: 0, or the code of the failure. A
// file with nothing to flush (ERROR_INVALID_FUNCTION) has taken it.
int flush(HANDLE file) {
    if (FlushFileBuffers(file)) return 0;
    DWORD code = GetLastError();
    return code == ERROR_INVALID_FUNCTION ? 0 : last_error();
}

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

// Counts the system's answer to the calls of the method it is made in,
// however the method returns.
struct Answered {
    Answered() = default;
    Answered(const Answered&) = delete;
    Answered& operator=(const Answered&) = delete;
    ~Answered() { os_call_answered(); }
};

class Win32Files final : public OsFiles {
public:
    int open_read(const char* name, OsHandle* handle) override {
        Answered answered;
        return open_file(name, GENERIC_READ, OPEN_EXISTING, handle);
    }

    int open_write(const char* name, OsHandle* handle) override {
        Answered answered;
        return open_file(name, GENERIC_WRITE, CREATE_ALWAYS, handle);
    }

    int open_write_keeping(const char* name, OsHandle* handle) override {
        Answered answered;
        const char* end = std::strrchr(name, '\\');
        if (const char* slash = std::strrchr(name, '/'); slash > end) end = slash;
        rewritten_folder = end != nullptr ? std::string(name, end + 1) : ".";
        created_to_delete = created_file = nullptr;
        // The file is there, or is created; a round starts again only when
        // it went between the two opens.
        constexpr DWORD access = GENERIC_READ | GENERIC_WRITE;
        int code = windows_error::file_not_found;
        for (int round = 0; round < 16 && code == windows_error::file_not_found; ++round) {
            code = open_file(name, access, OPEN_EXISTING, handle);
            if (code != windows_error::file_not_found) return code;
            code = open_file(name, access | DELETE, CREATE_NEW, handle);
            if (code == 0) {
                created_to_delete = created_file = as_handle(*handle);
                return 0;
            }
            if (code == windows_error::access_denied) return open_file(name, access, CREATE_NEW, handle);
            if (code == ERROR_FILE_EXISTS) code = windows_error::file_not_found;  // made by a peer meanwhile
        }
        return code;
    }

    int truncate(OsHandle handle, std::uint64_t room) override {
        Answered answered;
        HANDLE file = as_handle(handle);
        bool created = created_to_delete == file;
        created_to_delete = nullptr;
        int code = make_room(file, room);
        if (code != 0) {
            FILE_DISPOSITION_INFO gone{TRUE};
            if (created) SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
            return code;
        }
        hold_ending_signals();
        events_held = file;
        LARGE_INTEGER start{};
        if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file)) return 0;
        code = last_error();
        let_events_go(file);
        return code;
    }

    int sync(OsHandle handle) override {
        Answered answered;
        return flush(as_handle(handle));
    }

    int restore(OsHandle handle, const void* kept, std::size_t size) override {
        Answered answered;
        HANDLE file = as_handle(handle);
        if (created_file == file) {
            // Gone at the close; where the right to delete it was refused,
            // it stays, empty, as the room refused leaves it.
            created_file = nullptr;
            FILE_DISPOSITION_INFO gone{TRUE};
            if (SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone)) return 0;
        }
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return last_error();
        int code = write(handle, kept, size);
        return code != 0 ? code : flush(file);
    }

    int read(OsHandle handle, void* buffer, std::size_t size, std::size_t* got) override {
        Answered answered;
        *got = 0;
        DWORD n = 0;
        DWORD wanted = static_cast<DWORD>(size < max_chunk ? size : max_chunk);
        if (!ReadFile(as_handle(handle), buffer, wanted, &n, nullptr)) return last_error();
        *got = n;
        return 0;
    }

    int write(OsHandle handle, const void* buffer, std::size_t size) override {
        Answered answered;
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

    int close(OsHandle handle) override {
        Answered answered;
        if (created_to_delete == as_handle(handle)) created_to_delete = nullptr;
        if (created_file == as_handle(handle)) created_file = nullptr;
        int code = CloseHandle(as_handle(handle)) ? 0 : last_error();
        let_events_go(as_handle(handle));
        return code;
    }

    // The share mode of the open is the hold: it goes at the close.
    int let_go(OsHandle) override { return 0; }

    bool size(OsHandle handle, std::uint64_t* size, std::int64_t* written) override {
        Answered answered;
        LARGE_INTEGER n;
        FILETIME last_write;
        if (!GetFileSizeEx(as_handle(handle), &n) || !GetFileTime(as_handle(handle), nullptr, nullptr, &last_write))
            return false;
        *size = static_cast<std::uint64_t>(n.QuadPart);
        *written = static_cast<std::int64_t>((static_cast<std::uint64_t>(last_write.dwHighDateTime) << 32) |
                                             last_write.dwLowDateTime);
        return true;
    }
};

}  // namespace

OsFiles& native_os_files() {
    static Win32Files files;
    return files;
}

}  // namespace rtl
