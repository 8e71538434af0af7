// The standard library's throw helpers as the Windows window program links
// them (src/rtl/lean_runtime_win32.cpp): each failure still arrives as a
// std::exception with the library's own what(), and catching by type still
// works where the type is one the replacement keeps. Not a GoogleTest
// program: GoogleTest itself links the library's helpers, which the
// replacement would meet as duplicates.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect_what(const char* name, const std::function<void()>& work, const char* what) {
    try {
        work();
        std::printf("FAIL %s: nothing thrown\n", name);
        ++failures;
    } catch (const std::exception& failure) {
        if (std::strcmp(failure.what(), what) != 0) {
            std::printf("FAIL %s: what() is \"%s\", not \"%s\"\n", name, failure.what(), what);
            ++failures;
        } else {
            std::printf("ok   %s: %s\n", name, failure.what());
        }
    }
}

}  // namespace

int main() {
    std::string two = "ab";
    volatile std::size_t three = 3;
    expect_what("substr past the end", [&] { (void)two.substr(three); },
                "basic_string::substr: __pos (which is 3) > this->size() (which is 2)");
    std::vector<int> empty;
    expect_what("vector::at", [&] { (void)empty.at(three); },
                "vector::_M_range_check: __n (which is 3) >= this->size() (which is 0)");
    expect_what("string from null", [] { std::string null_string(static_cast<const char*>(nullptr)); },
                "basic_string: construction from null is not valid");
    expect_what("string too long", [&] { two.reserve(two.max_size() + 1); }, "basic_string::_M_create");
    // Reported as memory running out, as the library's std::length_error is.
    try {
        two.reserve(two.max_size() + 1);
    } catch (const std::bad_alloc&) {
        std::printf("ok   string too long: a std::bad_alloc\n");
    } catch (...) {
        std::printf("FAIL string too long: not a std::bad_alloc\n");
        ++failures;
    }
    // The allocator's own refusals, each of its own type.
    std::allocator<int> allocator;
    volatile std::size_t too_many = std::size_t(PTRDIFF_MAX) / sizeof(int) + 1;
    volatile std::size_t overflowing = std::size_t(-1) / sizeof(int) + 1;
    try {
        (void)allocator.allocate(overflowing);
        std::printf("FAIL an allocation whose size overflows: nothing thrown\n");
        ++failures;
    } catch (const std::bad_array_new_length&) {
        std::printf("ok   an allocation whose size overflows: std::bad_array_new_length\n");
    }
    try {
        (void)allocator.allocate(too_many);
        std::printf("FAIL more than an allocator may give: nothing thrown\n");
        ++failures;
    } catch (const std::bad_array_new_length&) {
        std::printf("FAIL more than an allocator may give: std::bad_array_new_length\n");
        ++failures;
    } catch (const std::bad_alloc&) {
        std::printf("ok   more than an allocator may give: std::bad_alloc\n");
    }
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
