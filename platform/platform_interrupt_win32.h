// The console control handler of platform_interrupt_win32.cpp, named so
// that a test can call it as the system would, from a thread of its own:
// Wine cannot deliver every console event.
#ifndef QUORVANTIL_PLATFORM_INTERRUPT_WIN32_H
#define QUORVANTIL_PLATFORM_INTERRUPT_WIN32_H

// Handles one console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT,
// CTRL_CLOSE_EVENT); nonzero when it was handled.  For a close event it
// does not return: the process ends first.
int platform_interrupt_console_event(unsigned long event);

#endif
