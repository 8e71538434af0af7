// The program: start-up, the event loop and shutdown, on whichever window
// system the executable was linked with.
#pragma once

#include "exchange/chat.h"
#include "ui/window_system.h"

// Starts the program on the chat, runs it until its window is closed, and
// shuts it down. Returns the exit code: 0 after a normal end, 1 after a
// failed start.
int program_main(ui::WindowSystem& window_system, exchange::Chat& chat);
