// A file layer for tests that passes every call on to another (by default
// the real one), so that a test's own layer overrides only the calls it
// changes and can never leave one out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl/os_file.h"

namespace test_support {

class PassThroughFiles : public rtl::OsFiles {
public:
    explicit PassThroughFiles(rtl::OsFiles& inner = rtl::native_os_files()) : inner_(inner) {}

    int open_read(const char* name, rtl::OsHandle* handle) override { return inner_.open_read(name, handle); }
    int open_write(const char* name, rtl::OsHandle* handle) override { return inner_.open_write(name, handle); }
    int open_write_keeping(const char* name, rtl::OsHandle* handle) override {
        return inner_.open_write_keeping(name, handle);
    }
    int truncate(rtl::OsHandle handle, std::uint64_t room) override { return inner_.truncate(handle, room); }
    int sync(rtl::OsHandle handle) override { return inner_.sync(handle); }
    int restore(rtl::OsHandle handle, const void* kept, std::size_t size) override {
        return inner_.restore(handle, kept, size);
    }
    int read(rtl::OsHandle handle, void* buffer, std::size_t size, std::size_t* got) override {
        return inner_.read(handle, buffer, size, got);
    }
    int write(rtl::OsHandle handle, const void* buffer, std::size_t size) override {
        return inner_.write(handle, buffer, size);
    }
    int close(rtl::OsHandle handle) override { return inner_.close(handle); }
    int let_go(rtl::OsHandle handle) override { return inner_.let_go(handle); }
    bool size(rtl::OsHandle handle, std::uint64_t* size, std::int64_t* written) override {
        return inner_.size(handle, size, written);
    }

protected:
    rtl::OsFiles& inner_;
};

}  // namespace test_support
