// Interruption by the user or the system: Ctrl-C, SIGTERM and SIGHUP on
// POSIX; Ctrl-C, Ctrl-Break and closing the console window on Windows.
//
// The handler only raises a flag.  The transfer loops look at it on every
// pass and stop; the program then cleans up (removes a temporary file,
// releases the port), says what happened and calls platform_interrupt_exit.
// A port write that the line holds up ends too.  A write error on standard
// output (a pipe whose reader went away: SIGPIPE is ignored) raises the
// flag as well, so such a run ends the same way.
//
// A blocking read of standard input cannot look at the flag.  So the program
// marks such a wait with platform_interrupt_wait_begin / _end, and an
// interruption that comes while it waits (or came before) is handled in the
// handler itself: it calls `release` with the `context` its caller gave,
// prints `line` and ends the program.  `release` must therefore use only
// calls that are safe in a signal handler (closing the port is).
//
// On Windows the handler runs on a thread of its own.  For a close event it
// does not return, because the system ends the process once it does: it
// waits until the main thread has cleaned up and ended the program.
#ifndef QUORVANTIL_PLATFORM_INTERRUPT_H
#define QUORVANTIL_PLATFORM_INTERRUPT_H

#include <cstdio>

// The exit status after an interruption, on both systems: 128 + SIGINT, as
// shells report a program ended by Ctrl-C.
constexpr int PLATFORM_INTERRUPT_STATUS = 130;

// Installs the handler; before this an interruption ends the program at once.
void platform_interrupt_install();

// True once an interruption has come, or standard output has failed.
bool platform_interrupt_requested();

// Marks a wait on the user.  If an interruption has already come, this
// releases, prints and ends the program at once.  `release` may be null.
void platform_interrupt_wait_begin(void (*release)(void *context), void *context,
                                   const char *line);
void platform_interrupt_wait_end();

// Called in the wait, before its end, when the read found the end of input.
// A Ctrl-C at a Windows console's prompt first cancels the console's read,
// which then reports the end of input, and the handler's thread starts only
// afterwards: so this gives the handler up to PLATFORM_INTERRUPT_EOF_GRACE_MS
// to come, and one that comes ends the program as in the wait.  Otherwise
// the end of input is real (Ctrl-Z, a closed pipe) and this returns.  On
// POSIX the signal's handler has run before the read returns: it returns at
// once.
constexpr unsigned long PLATFORM_INTERRUPT_EOF_GRACE_MS = 200;
void platform_interrupt_wait_eof();

// The line the program prints after an interruption, and where.  On
// Windows a handler that must end the process itself, because a port write
// the line holds up cannot be cancelled, prints it; elsewhere the program
// always ends itself and prints its own.
void platform_interrupt_end_line(std::FILE *stream, const char *line);

// Ends the program with PLATFORM_INTERRUPT_STATUS once it has cleaned up.
[[noreturn]] void platform_interrupt_exit();

#endif
