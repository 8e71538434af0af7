/*
 * Routes file access through one replaceable pointer; null means the native layer.
 */
#include "rtl/os_file.h"

namespace rtl {

namespace {
OsFiles* current = nullptr;
}

OsFiles& os_files() { return current != nullptr ? *current : native_os_files(); }

OsFilesOverride::OsFilesOverride(OsFiles& files) : previous_(current) { current = &files; }

// Nested overrides must end in reverse order of their start.
OsFilesOverride::~OsFilesOverride() { current = previous_; }

}  // namespace rtl
