// The signals that end a program by default, held back while the exchange
// file is being rewritten: one that arrives between the truncation and the
// close would leave part of a line, which every reader takes for the whole
// message. A held signal is acted on once the file is closed, as it would
// have been: the program ends then, or its own handler runs. A second
// arrival of the same signal during the hold is let through at once, so that
// a write that hangs (a share that stopped answering) can still be ended.
//
// POSIX: SIGINT, SIGTERM, SIGHUP and SIGPIPE. It works for the whole process,
// not only for the thread that writes (a window program has threads of its
// own that a signal may be delivered to), by putting a handler that only
// takes note in place of each signal's action for the time. A signal the
// program ignores is left alone. SIGKILL can't be held back.
//
// Windows: the console's events, for a console program (a window program has
// no console to get them from). A handler, put in place at the first hold,
// takes Ctrl+C and Ctrl+Break while a hold lasts, and ends the program at the
// release as the system's own handler would have (STATUS_CONTROL_C_EXIT); the
// console's close, a logoff and a shutdown wait in it until the release, and
// then end the program as they do. TerminateProcess can't be held back.
//
// Holds may nest, and may be taken by several threads at once: the first one
// holds the signals back, the last one lets them go.
#pragma once

namespace rtl {

void hold_ending_signals();
// Puts the program's own actions back, then acts on what arrived meanwhile.
void release_ending_signals();

#ifdef _WIN32
// The console handler's work, called by the system on a thread of its own
// (and by tests): whether the event is taken here (true), or goes on to the
// next handler, which ends the program.
bool take_console_event(unsigned long event);
#endif

}  // namespace rtl
