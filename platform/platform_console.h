// The console window, for the whole run.
//
// In a Windows console a mouse selection (QuickEdit mode) holds the
// program's next write to the console until the selection ends.  During a
// dump the reads stop with it while the reader goes on sending, and the
// serial driver's input queue overflows.  platform_console_begin turns
// QuickEdit off for the console the program runs in, and nothing else;
// platform_console_end gives the console back the mode it had, since the
// console outlives the program.
// Without a console (none attached, or no window) both do nothing, and on
// other systems they are empty.  The end may run more than once, from any
// thread or an atexit handler, and without a begin.
//
// CMake picks the file: platform_console_win32.cpp or platform_console_none.cpp.
#ifndef QUORVANTIL_PLATFORM_CONSOLE_H
#define QUORVANTIL_PLATFORM_CONSOLE_H

void platform_console_begin();
void platform_console_end();

// True when standard error is a terminal (a console on Windows), where a
// line redrawn in place can be shown.
bool platform_console_error_is_terminal();

#endif
