// The signals that end a program by default (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE), held back while the exchange file is being rewritten: one that
// arrives between the truncation and the close would leave part of a line,
// which every reader takes for the whole message. A held signal is acted on
// once the file is closed, as it would have been: the program ends then, or
// its own handler runs. SIGKILL can't be held back.
//
// It works for the whole process, not only for the thread that writes (a
// window program has threads of its own that a signal may be delivered to),
// by putting a handler that only takes note in place of each signal's action
// for the time. A signal the program ignores is left alone. Holds may nest,
// and may be taken by several threads at once: the first one puts the
// handlers in place, the last one takes them away.
#pragma once

namespace rtl {

void hold_ending_signals();
// Puts the program's own actions back, then raises each signal that arrived meanwhile.
void release_ending_signals();

}  // namespace rtl
