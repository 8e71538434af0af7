// The codes an I/O error carries, in two families that share one number
// space: the Windows system error codes, which the OS file layer returns on
// every system, and the runtime's own codes (100 and up), for what the text
// files find wrong themselves. Each code is named as its family names it.
#pragma once

namespace rtl {

// Windows system error codes: what a file step of the system reports.
namespace windows_error {
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;
inline constexpr int invalid_handle = 6;
inline constexpr int not_enough_memory = 8;
inline constexpr int gen_failure = 31;  // "A device attached to the system is not functioning."
inline constexpr int sharing_violation = 32;
inline constexpr int sharing_buffer_exceeded = 36;  // no lock left to take
inline constexpr int invalid_parameter = 87;
inline constexpr int disk_full = 112;
inline constexpr int filename_exced_range = 206;  // a name too long
inline constexpr int file_too_large = 223;
inline constexpr int io_device = 1117;
inline constexpr int cant_resolve_filename = 1921;  // a loop of symbolic links
}  // namespace windows_error

// The runtime's own codes: a step of a text file that the runtime itself finds
// wrong (a file not open, a file open the other way), with no system call.
// 100, 101 and 106 arise in no step of ours (a full disk is the system's
// 112); they stay named because io_error_message keeps the runtime's texts
// for them, the whole of its table of texts.
namespace runtime_io_error {
inline constexpr int read_beyond_end = 100;
inline constexpr int disk_full = 101;
inline constexpr int file_not_open = 103;
inline constexpr int not_open_for_input = 104;
inline constexpr int not_open_for_output = 105;
inline constexpr int invalid_numeric_input = 106;
}  // namespace runtime_io_error

}  // namespace rtl
