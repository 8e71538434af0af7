// The terminal's side of the tool: the command line, standard input and
// output, in the terminal's encoding there and in UTF-8 here; or, with
// --raw, bytes as they are.
//
// POSIX: the locale's encoding (LC_ALL, LC_CTYPE, LANG), UTF-8 in practice;
// UTF-8 too where the locale says nothing (C, POSIX) or is not installed.
// Windows: a console is read and written in UTF-16 through the console API,
// so every character shows whatever the console's code page; redirected
// input and output (a pipe, a file) are UTF-8. The command line is taken
// wide; raw, in the ANSI code page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cli::terminal {

// Sets the tool up for the terminal (the locale, the console); first of all.
void open();

// The arguments after the program's name: in the terminal's encoding, or
// raw, as bytes to pass on. Both lists have one entry per argument.
std::vector<std::string> arguments(int argc, char** argv, bool raw);

// The terminal's text as UTF-8; nothing when it is not valid in the
// terminal's encoding.
std::optional<std::string> to_utf8(const std::string& text);

// The name of the terminal's encoding, for messages.
std::string encoding_name();

// Why the terminal's encoding cannot be used (a locale that names one but
// is not installed), or nothing; --raw needs none.
std::optional<std::string> encoding_problem();

enum class Input { line, ended, too_long, failed };
// Reads standard input up to its first LF or its end, at most limit bytes,
// into line: in the terminal's encoding, or raw. The line end (LF, or CR LF)
// is not part of the line. Input that ends before its first byte is no line
// (ended). It is read in blocks; a file is left just after the line, for
// whoever reads on, while what a pipe gave beyond the line is gone.
Input read_line(std::string& line, std::size_t limit, bool raw);

// Writes UTF-8 text (raw: bytes) and the system's line end (LF; CR LF on
// Windows) to standard output at once; false when the output has gone.
bool write_line(const std::string& text, bool raw);

// The system's reason for the last read_line() or write_line() that failed.
std::string failure_reason();

// The name to make the chat on for the folder of that name (an argument as
// given): the folder itself where the file layer takes its name (Linux), or
// "." once it is made the working directory (Windows: the file layer takes
// names of the ANSI code page, the folder's may need more). On failure,
// nothing and the system's reason.
std::optional<std::string> chat_folder(const std::string& folder, std::string& reason);

// UTF-8 text in the terminal's encoding, for a message to standard error; a
// character it lacks becomes "?".
std::string in_terminal_encoding(const std::string& utf8);

// Writes ASCII text and a line end to standard error; false when it has gone.
bool write_error_line(const std::string& text);

}  // namespace cli::terminal
