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
// What a file on a share meets when the network or the server fails; each is
// the code Windows' own client gives for that condition.
//
// - 53, "The network path was not found": an open that can't reach the
//   server at all (the host down or unreachable); Windows' client says so of
//   every new open on a share whose server it can't reach.
// - 59, "An unexpected network error occurred": the client failed a step
//   and says only that it failed (EIO from a network client); on a local disk
//   the same errno stays 1117, a device error.
// - 64, "The specified network name is no longer available": the connection
//   to the server is gone (not connected, reset by the server), or the server
//   became unreachable while the file was open; what Windows gives for the
//   handles of a share whose session broke.
// - 121, "The semaphore timeout period has expired": the server did not
//   answer in time, Windows' code for a network request that timed out.
// - 1006, "The volume for a file has been externally altered so that the
//   opened file is no longer valid": the server no longer knows the open file
//   (a stale handle).
// - 1236, "The network connection was aborted by the local system": this
//   side gave the connection up.
inline constexpr int bad_netpath = 53;
inline constexpr int unexp_net_err = 59;
inline constexpr int netname_deleted = 64;
inline constexpr int invalid_parameter = 87;
inline constexpr int disk_full = 112;
inline constexpr int sem_timeout = 121;
inline constexpr int filename_exced_range = 206;  // a name too long
inline constexpr int file_too_large = 223;
inline constexpr int file_invalid = 1006;
inline constexpr int io_device = 1117;
inline constexpr int connection_aborted = 1236;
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
