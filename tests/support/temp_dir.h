// A fresh, empty working directory for one test, and small file helpers.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace test_support {

// Makes a new directory under the system's temporary directory and makes it
// the working directory; on the way out restores the previous one and removes
// the new one with everything in it, read-only entries included.
class TempWorkingDir {
public:
    TempWorkingDir() : previous_(std::filesystem::current_path()) {
        auto base = std::filesystem::temp_directory_path();
        auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned long long attempt = 0;; ++attempt) {
            path_ = base / ("filechat-test-" + std::to_string(seed + attempt));
            if (std::filesystem::create_directory(path_)) break;
        }
        std::filesystem::current_path(path_);
    }

    ~TempWorkingDir() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        make_removable(path_);
        std::filesystem::remove_all(path_, ignored);
    }

    TempWorkingDir(const TempWorkingDir&) = delete;
    TempWorkingDir& operator=(const TempWorkingDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    static void make_removable(const std::filesystem::path& path) {
        std::error_code ignored;
        // A symbolic link goes as itself: what it points to (a device, a
        // folder elsewhere) keeps its permissions.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored))) return;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        if (!std::filesystem::is_directory(path, ignored)) return;
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) make_removable(entry.path());
    }

    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or nothing when there is no such file.
inline std::optional<std::string> file_bytes(const std::string& name) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support
