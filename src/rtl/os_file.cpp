/*
 * Picks the file layer in use, native unless overridden, and counts answered system calls.
 */
#include "rtl/os_file.h"

#include <atomic>

namespace rtl {

namespace {
OsFiles* current = nullptr;
std::atomic<std::uint64_t> answered{0};
}  // namespace

std::uint64_t os_calls_answered() { return answered.load(std::memory_order_relaxed); }

void os_call_answered() { answered.fetch_add(1, std::memory_order_relaxed); }

OsFiles& os_files() { return current != nullptr ? *current : native_os_files(); }

// Overrides nest: each keeps the one before, so they must end in reverse order.
OsFilesOverride::OsFilesOverride(OsFiles& files) : previous_(current) { current = &files; }

OsFilesOverride::~OsFilesOverride() { current = previous_; }

}  // namespace rtl
