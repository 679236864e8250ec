// The console control handler of platform_interrupt_win32.cpp, named so
// that a test can call it as the system would, from a thread of its own:
// Wine cannot deliver every console event.
#ifndef QUORVANTIL_PLATFORM_INTERRUPT_WIN32_H
#define QUORVANTIL_PLATFORM_INTERRUPT_WIN32_H

// Handles one console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT,
// CTRL_CLOSE_EVENT); nonzero when it was handled.  For a close event it
// does not return: the process ends first.
int platform_interrupt_console_event(unsigned long event);

// Marks a port write of the main thread, which has no time limit: an event
// that comes while the line holds it up cancels it (CancelSynchronousIo,
// Vista and later), so that the main thread cleans up and ends.  Without
// that call (Windows XP) the handler ends the process itself when the
// write is still held a second later; the system then releases the port.
// begin is false once an interruption has come: the write is not made,
// since nothing could end it any more.
bool platform_interrupt_port_write_begin();
void platform_interrupt_port_write_end();

#endif
