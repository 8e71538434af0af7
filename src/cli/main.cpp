// filechat-cli: a peer of the window program for terminals and scripts.
//
//   filechat-cli send [TEXT...]   make the words (or standard input's first line) the file's only line
//   filechat-cli read             print the file's first line
//   filechat-cli watch            print it now and at each change, until stopped
//
// It goes through the same chat (exchange/chat.h) and runtime as the window
// program: the same file format, reader rules, sharing rules, codes and texts.
// Exit codes: 0 done, 1 a failed file step or terminal, 2 a usage error.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/chat.h"
#include "cli/change_notice.h"
#include "cli/terminal.h"
#include "cli/text.h"
#include "rtl/error_codes.h"
#include "rtl/sysutils.h"
#include "rtl/text_file.h"

#ifndef FILECHAT_CLI_VERSION
#define FILECHAT_CLI_VERSION "unknown"
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const usage =
    "usage: filechat-cli send [--dir DIR] [--wait SECONDS] [--raw] [--] [TEXT...]\n"
    "       filechat-cli read [--dir DIR] [--wait SECONDS] [--raw]\n"
    "       filechat-cli watch [--dir DIR] [--raw]\n"
    "       filechat-cli --help | --version";

const char* const help =
    "Sends and reads the messages of a filechat chat: the file \"bufer\" in the\n"
    "chat's folder, shared with the window program.\n"
    "\n"
    "  send [TEXT...]   the words joined by spaces, or with no TEXT the first line\n"
    "                   of standard input, become the file's only line; a text\n"
    "                   holding CR, LF, byte 0 or byte 26 is refused\n"
    "  read             prints the file's first line\n"
    "  watch            prints the first line now and again at each change, until\n"
    "                   interrupted\n"
    "\n"
    "  --dir DIR        the chat's folder (default: the working directory)\n"
    "  --wait SECONDS   while a peer holds the file, try again for this long\n"
    "                   (default 2; 0 tries once)\n"
    "  --raw            bytes of the file's code page as they are, both ways\n"
    "                   (otherwise the terminal's encoding: a text holding a\n"
    "                   character the code page lacks is refused, and one read\n"
    "                   shows each byte as its character)\n"
    "\n"
    "Exit status: 0 done, 1 the file or the terminal could not be read or\n"
    "written, 2 usage.\n";

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

struct UsageError {
    std::string message;
};

// A failure of the terminal's side: standard input, output or error.
struct TerminalError {
    std::string message;
};

struct Command {
    std::string name;
    std::optional<std::string> folder;
    std::optional<double> wait_seconds;
    bool raw = false;
    std::vector<std::size_t> words;  // indexes of the TEXT arguments
};

// Plain decimal digits with at most one point among them ("2", "0.5"):
// no sign, space, exponent or hexadecimal, and the same in every locale.
double parse_seconds(const std::string& text) {
    double seconds = 0, scale = 1;
    bool point = false, digits = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) seconds += (scale /= 10) * (c - '0');
            else seconds = seconds * 10 + (c - '0');
        } else {
            digits = false;
            break;
        }
    }
    // A day is beyond any wait a script means.
    if (!digits || seconds > 86400)
        throw UsageError{"--wait takes a number of seconds from 0 to 86400, not \"" + text + "\""};
    return seconds;
}

Command parse(const std::vector<std::string>& args) {
    Command command;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (command.name.empty()) {
                if (arg != "send" && arg != "read" && arg != "watch")
                    throw UsageError{"unknown command \"" + arg + "\""};
                command.name = arg;
            } else if (command.name == "send") {
                command.words.push_back(i);
            } else {
                throw UsageError{command.name + " takes no text"};
            }
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        std::string option = arg.substr(0, arg.find('='));
        std::optional<std::string> value;
        if (option.size() < arg.size()) value = arg.substr(option.size() + 1);
        auto take_value = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 == args.size()) throw UsageError{option + " needs a value"};
            return args[++i];
        };
        if (option == "--dir") {
            command.folder = take_value();
            if (command.folder->empty()) throw UsageError{"--dir needs a folder"};
        } else if (option == "--wait") {
            command.wait_seconds = parse_seconds(take_value());
        } else if (arg == "--raw") {
            command.raw = true;
        } else if (arg == "--help" || arg == "--version") {
            command.name = arg;
            return command;
        } else {
            throw UsageError{"unknown option \"" + arg + "\""};
        }
    }
    if (command.name.empty()) throw UsageError{"no command given"};
    if (command.name == "watch" && command.wait_seconds) throw UsageError{"watch takes no --wait"};
    return command;
}

// What the peer and the window program would show: "filechat-cli: " and the
// failure report's text. The I/O errors' texts all end in a letter or a
// digit, so the report adds a full stop to each.
// false when standard error has gone.
bool report(const rtl::EInOutError& error) {
    return cli::terminal::write_error_line("filechat-cli: " + error.Message() + ".");
}

// Runs a file operation, trying again with a short back-off while a peer
// holds the file, for up to the wait; a refused open changes nothing, so a
// retry starts afresh. Other failures end it at once.
template <typename Operation>
void with_retries(Clock::time_point deadline, const Operation& operation) {
    auto pause = 5ms;
    for (;;) {
        try {
            operation();
            return;
        } catch (const rtl::EInOutError& error) {
            auto now = Clock::now();
            if (error.ErrorCode != rtl::windows_error::sharing_violation || now >= deadline) throw;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, 100ms);
        }
    }
}

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The first line once it is whole: a line that may still be in the writing
// is looked at again after the chat's settle time, within the wait. One that
// does not settle in time counts as a peer at work on the file (32).
std::string read_settled(exchange::Chat& chat, double wait_seconds) {
    auto deadline = deadline_after(wait_seconds);
    for (;;) {
        std::optional<std::string> line;
        with_retries(deadline, [&] { line = chat.receive().line; });
        if (line) return *line;
        auto now = Clock::now();
        if (now >= deadline) throw rtl::EInOutError(rtl::windows_error::sharing_violation);
        std::this_thread::sleep_for(std::min<Clock::duration>(exchange::Chat::settle_time, deadline - now));
    }
}

// The message to send as bytes of the code page.
std::string message_of(const Command& command, const std::vector<std::string>& args) {
    std::string text;
    if (command.words.empty()) {
        // A line of the terminal's encoding takes at most four bytes a character.
        auto got = cli::terminal::read_line(text, 4 * rtl::TextFile::max_line_length, command.raw);
        if (got == cli::terminal::Input::failed)
            throw TerminalError{"cannot read standard input: " + cli::terminal::failure_reason()};
        // An empty line is the empty message; no line at all is no message.
        if (got == cli::terminal::Input::ended) throw UsageError{"no text given, and standard input is empty"};
        if (got == cli::terminal::Input::too_long) throw UsageError{"a message is at most 1 MiB"};
    } else {
        for (std::size_t i : command.words) {
            if (i != command.words.front()) text += ' ';
            text += args[i];
        }
    }
    // Each byte looked for at once (memchr), not each byte against a set.
    if (text.find('\r') != std::string::npos || text.find('\n') != std::string::npos)
        throw UsageError{"a message is one line"};
    // Every reader ends the line at byte 26, and the window program at byte 0.
    if (text.find('\x1a') != std::string::npos) throw UsageError{"a message cannot hold byte 26 (Ctrl+Z)"};
    if (text.find('\0') != std::string::npos) throw UsageError{"a message cannot hold byte 0"};
    if (!command.raw) {
        auto utf8 = cli::terminal::to_utf8(text);
        if (!utf8) throw UsageError{"the text is not valid " + cli::terminal::encoding_name()};
        auto in_code_page = cli::to_code_page(*utf8);
        if (in_code_page.lacking) throw UsageError{cli::lacking_message(*in_code_page.lacking)};
        text = std::move(in_code_page.bytes);
    }
    if (text.size() > rtl::TextFile::max_line_length) throw UsageError{"a message is at most 1 MiB"};
    return text;
}

void print(const std::string& text, bool raw) {
    if (!cli::terminal::write_line(text, raw))
        throw TerminalError{"cannot write to standard output: " + cli::terminal::failure_reason()};
}

void print_message(const std::string& line, bool raw) { print(raw ? line : cli::from_code_page(line), raw); }

// How long a peer may hold the file before watch says so.
constexpr auto long_hold = 3s;

// Prints the first line now and again each time it changes, until stopped.
// A peer's hold is waited out with a growing pause (from 20 ms to the
// second's look), and told once if it lasts; every other failure is told
// once until it changes.
int watch(bool raw, exchange::Chat& chat) {
    cli::ChangeNotice notice(chat.folder_path());
    int renewals = chat.renewals();
    std::optional<std::string> printed;
    int reported = 0;  // the code last reported, so that a lasting failure is told once
    bool held = false;  // a peer's hold met at each read since held_since
    Clock::time_point held_since;
    bool hold_told = false;
    auto pause = 20ms;
    // The system tells of a writer's close a moment before it drops the
    // writer's hold on the file: a look that a notice set off and that finds
    // the hold still there tries again at once for a little while before it
    // waits. A look after a wait that timed out does not: a peer that merely
    // holds the file is not spun on.
    constexpr auto at_once = 2ms;
    bool after_notice = true;  // the first look, too, may meet a writer just done
    Clock::time_point at_once_until{};  // until then a look that meets the hold goes again
    for (;;) {
        auto next_look = 1000ms;  // the notices miss changes made on other machines
        try {
            std::optional<std::string> line = chat.receive().line;
            reported = 0;
            if (hold_told && !cli::terminal::write_error_line("filechat-cli: the file is free again."))
                return exit_failed;
            held = false;
            hold_told = false;
            pause = 20ms;
            if (!line) {
                next_look = exchange::Chat::settle_time;  // the line may still be in the writing
            } else if (line != printed) {
                print_message(*line, raw);
                printed = line;
            }
        } catch (const rtl::EInOutError& error) {
            if (error.ErrorCode == rtl::windows_error::sharing_violation) {
                // A writer at work: its close may tell nothing more (a peer
                // on another machine), so look again soon, then less often.
                auto now = Clock::now();
                if (after_notice) at_once_until = now + at_once;
                after_notice = false;
                if (now < at_once_until) {
                    std::this_thread::yield();
                    continue;
                }
                if (!held) held_since = now;
                held = true;
                if (!hold_told && now - held_since >= long_hold) {
                    if (!cli::terminal::write_error_line("filechat-cli: " + error.Message() +
                                                         ". A peer has held the file for 3 s; still watching."))
                        return exit_failed;
                    hold_told = true;
                }
                next_look = pause;
                pause = std::min(pause * 2, 1000ms);
            } else {
                held = false;
                pause = 20ms;
                if (error.ErrorCode != reported) {
                    if (!report(error)) return exit_failed;
                    reported = error.ErrorCode;
                }
            }
        }
        // The folder went away and came back: the notices are the old one's.
        if (chat.renewals() != renewals) {
            renewals = chat.renewals();
            notice.watch_again(chat.folder_path());
        }
        auto woke = notice.wait(next_look);
        if (woke == cli::ChangeNotice::Woke::stop) return 0;
        after_notice = woke == cli::ChangeNotice::Woke::changed;
    }
}

int run(int argc, char** argv) {
    std::vector<std::string> args = cli::terminal::arguments(argc, argv, false);
    Command command = parse(args);
    if (command.name == "--help") {
        print(std::string(usage) + "\n\n" + help, false);
        return 0;
    }
    if (command.name == "--version") {
        print("filechat-cli " FILECHAT_CLI_VERSION, false);
        return 0;
    }
    if (command.raw) {
        args = cli::terminal::arguments(argc, argv, true);
    } else if (auto problem = cli::terminal::encoding_problem()) {
        cli::terminal::write_error_line("filechat-cli: " + *problem);
        return exit_usage;
    }

    std::string message;
    if (command.name == "send") message = message_of(command, args);
    std::string folder = ".";
    if (command.folder) {
        std::string reason;
        auto named = cli::terminal::chat_folder(*command.folder, reason);
        if (!named) {
            cli::terminal::write_error_line("filechat-cli: cannot enter the folder " + *command.folder + ": " + reason);
            return exit_failed;
        }
        folder = *named;
    }
    exchange::Chat chat(folder);
    double wait_seconds = command.wait_seconds.value_or(2);
    try {
        if (command.name == "send") {
            with_retries(deadline_after(wait_seconds), [&] { chat.send(message); });
            return 0;
        }
        if (command.name == "read") {
            print_message(read_settled(chat, wait_seconds), command.raw);
            return 0;
        }
        return watch(command.raw, chat);
    } catch (const rtl::EInOutError& error) {
        report(error);
        return exit_failed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    cli::terminal::open();
    try {
        return run(argc, argv);
    } catch (const UsageError& error) {
        cli::terminal::write_error_line("filechat-cli: " + error.message);
        cli::terminal::write_error_line(usage);
        return exit_usage;
    } catch (const TerminalError& error) {
        cli::terminal::write_error_line("filechat-cli: " + error.message);
        return exit_failed;
    } catch (const std::exception& error) {
        cli::terminal::write_error_line(std::string("filechat-cli: ") + error.what());
        return exit_failed;
    }
}
