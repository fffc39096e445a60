// The console on the program's own terminal: standard input is the keyboard
// and standard output the screen.
//
// When standard input is a terminal it is put in raw mode (no echo, no line
// buffering, Ctrl+C, Ctrl+Z and Ctrl+S arrive as keys), and the original
// mode is restored on every way out: destruction of the console, and every
// signal whose default action ends the process (the signal is then raised
// again with its default action, after the cleanup the program gave the
// console has run). Restoring also resets the colours and shows the cursor;
// the screen content stays.
//
// SIGPIPE is ignored: when standard output is a pipe whose reader has gone,
// the next write ends the program in order (ProgramEnd, status 141), so that
// files are closed and the terminal restored as on "exit". A write to
// standard output that fails otherwise (a full disk, a file-size limit, an
// I/O error) ends it the same way with status 1, the ProgramEnd carrying the
// error. Ending the program sends what is buffered first, so that such a
// failure is not lost to the last flush.
//
// When standard input is not a terminal its bytes are the keys (a script):
// PollKey never finds a key, so typed-ahead lines reach the prompts they are
// meant for. When standard output is not a terminal only the text goes out
// (see terminal_writer.h) and Sleep returns at once. The end of input ends the
// program with status 0.
#pragma once

#include <memory>

#include "console/console.h"

namespace la {

// Sets the terminal up for the program and restores it when destroyed. A
// signal that ends the program first calls `on_fatal_signal` (when not
// null), whether or not there is a terminal.
// REQUIRES: `on_fatal_signal` is async-signal-safe; one console at a time.
std::unique_ptr<Console> MakeTerminalConsole(void (*on_fatal_signal)());

}  // namespace la
