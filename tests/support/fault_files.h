// A file layer for tests: wraps the real one, counts its calls, records the
// size of every block written, and fails a chosen call, or every call of its
// kind from that one on, with a chosen code.
// The real layer does the work, on real files, for every call that isn't failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/os_file.h"
#include "support/fault_plan.h"
#include "support/pass_through_files.h"

namespace test_support {

class FaultFiles final : public PassThroughFiles {
public:
    // open_write stands for both ways of opening for writing; truncate is
    // the emptying that follows an open that kept the contents.
    enum class Call { open_read, open_write, truncate, read, write, close, sync, restore };
    static constexpr std::size_t call_kinds = 8;

    // Takes the place of the current file layer for its lifetime.
    explicit FaultFiles(rtl::OsFiles& inner = rtl::native_os_files()) : PassThroughFiles(inner), override_(*this) {}

    // The nth call (counting from 1) of this kind fails with code, once or from
    // then on; several such plans may stand, of different kinds. A failed
    // open, read, sync or restore does nothing, a failed write writes
    // nothing, and a failed close still releases the handle.
    void fail(Call call, int nth, int code, Times times = Times::once) {
        plans_.push_back({call, {nth, times}, code});
    }

    int calls(Call call) const { return calls_[static_cast<std::size_t>(call)]; }
    const std::vector<std::size_t>& write_sizes() const { return write_sizes_; }
    // Handles granted by an open and not closed yet.
    int held() const { return held_; }

    int open_read(const char* name, rtl::OsHandle* handle) override {
        if (int code = injected(Call::open_read)) return code;
        int code = inner_.open_read(name, handle);
        if (code == 0) ++held_;
        return code;
    }

    int open_write(const char* name, rtl::OsHandle* handle) override {
        if (int code = injected(Call::open_write)) return code;
        int code = inner_.open_write(name, handle);
        if (code == 0) ++held_;
        return code;
    }

    int open_write_keeping(const char* name, rtl::OsHandle* handle) override {
        if (int code = injected(Call::open_write)) return code;
        int code = inner_.open_write_keeping(name, handle);
        if (code == 0) ++held_;
        return code;
    }

    // A failed truncate changes nothing.
    int truncate(rtl::OsHandle handle, std::uint64_t room) override {
        if (int code = injected(Call::truncate)) return code;
        rooms_.push_back(room);
        return inner_.truncate(handle, room);
    }

    // The room asked for at each truncate.
    const std::vector<std::uint64_t>& rooms() const { return rooms_; }

    int sync(rtl::OsHandle handle) override {
        if (int code = injected(Call::sync)) return code;
        return inner_.sync(handle);
    }

    // What each restore was given to put back.
    int restore(rtl::OsHandle handle, const void* kept, std::size_t size) override {
        restored_.emplace_back(static_cast<const char*>(kept), size);
        if (int code = injected(Call::restore)) return code;
        return inner_.restore(handle, kept, size);
    }
    const std::vector<std::string>& restored() const { return restored_; }

    int read(rtl::OsHandle handle, void* buffer, std::size_t size, std::size_t* got) override {
        if (int code = injected(Call::read)) {
            *got = 0;
            return code;
        }
        return inner_.read(handle, buffer, size, got);
    }

    int write(rtl::OsHandle handle, const void* buffer, std::size_t size) override {
        if (int code = injected(Call::write)) return code;
        write_sizes_.push_back(size);
        return inner_.write(handle, buffer, size);
    }

    int close(rtl::OsHandle handle) override {
        int code = injected(Call::close);
        --held_;
        int closed = inner_.close(handle);
        return code != 0 ? code : closed;
    }

private:
    struct Plan {
        Call call;
        FaultPlan when;
        int code;
    };

    int injected(Call call) {
        int nth = ++calls_[static_cast<std::size_t>(call)];
        for (const Plan& plan : plans_)
            if (plan.call == call && plan.when.strikes(nth)) return plan.code;
        return 0;
    }

    std::array<int, call_kinds> calls_{};
    std::vector<std::size_t> write_sizes_;
    std::vector<std::uint64_t> rooms_;
    int held_ = 0;
    std::vector<Plan> plans_;  // by default no call fails
    std::vector<std::string> restored_;
    rtl::OsFilesOverride override_;
};

}  // namespace test_support
