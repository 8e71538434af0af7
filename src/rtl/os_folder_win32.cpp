#include "rtl/os_folder.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "rtl/unicode.h"

namespace rtl {

namespace {

// Which folder a name reaches now: its volume and its index on that volume,
// or nothing when it reaches no folder.
std::optional<std::pair<DWORD, ULONGLONG>> folder_identity(const std::wstring& name) {
    HANDLE handle =
        CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool folder = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(handle);
    if (!folder) return std::nullopt;
    return std::pair{info.dwVolumeSerialNumber,
                     (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

OsFolder::OsFolder(const std::string& path) : path_(path.empty() ? "." : path) {
    // The working directory's own path, to find the folder again by.
    if (path_ == ".") {
        wchar_t cwd[MAX_PATH + 1];
        DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cwd);
        if (n > 0 && n <= MAX_PATH) {
            path_ = utf8(std::wstring_view(cwd, n));
            working_directory_ = true;
        }
    }
    hold();
}

OsFolder::~OsFolder() = default;

void OsFolder::hold() {
    if (working_directory_ || path_ == ".") {
        prefix_.clear();
    } else {
        char last = path_.back();
        prefix_ = last == '\\' || last == '/' || last == ':' ? path_ : path_ + "\\";
    }
}

// A folder named by its path is found afresh at each open; the working
// directory, which the system holds, is entered again when its path names
// another folder now.
OsFolder::Renewed OsFolder::renew() {
    if (!working_directory_) return Renewed::same;
    const std::wstring path = wide(path_);
    auto held = folder_identity(L".");
    auto named = folder_identity(path);
    if (named && named != held) return SetCurrentDirectoryW(path.c_str()) ? Renewed::another : Renewed::same;
    return held ? Renewed::same : Renewed::gone;
}

void OsFolder::list() const {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(prefix_ + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // A client has the listing from the first names on; a folder of a great
    // many (the folder is anyone's) is read no further.
    for (int names = 1; names < 4096 && FindNextFileW(search, &found); ++names) {
    }
    FindClose(search);
}

}  // namespace rtl
