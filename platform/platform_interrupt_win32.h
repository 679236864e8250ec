// The console control handler of platform_interrupt_win32.cpp, named so
// that a test can call it as the system would, from a thread of its own:
// Wine cannot deliver every console event.
#ifndef QUORVANTIL_PLATFORM_INTERRUPT_WIN32_H
#define QUORVANTIL_PLATFORM_INTERRUPT_WIN32_H

#include <atomic>

// Handles one console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT,
// CTRL_CLOSE_EVENT); nonzero when it was handled.  For a close event it
// does not return: the process ends first.
int platform_interrupt_console_event(unsigned long event);

// Marks a port write of the main thread, which has no time limit.  After
// an event the writes go on, so that an upload's block is sent whole, as
// on POSIX; one that the line holds up (still pending a tenth of a second
// on) is cancelled (CancelSynchronousIo, Vista and later), so that the main
// thread cleans up and ends, and begin is false from then on: the write is
// not made, since nothing could end it any more.  Where no cancel ends the
// held write (Windows XP; a driver that does not take one) the handler
// ends the process itself a second later, after it has given the console
// its mode back, printed the program's line (platform_interrupt_end_line)
// and removed the temporary files below; the system then releases the
// port.
bool platform_interrupt_port_write_begin();
void platform_interrupt_port_write_end();

// What the handler that ends the process itself cleans up, set by the
// modules that own it (here, so that neither links the other): the
// temporary files open now (platform_file_win32.cpp, which creates them
// shared for deleting), and the call that gives the console its mode back
// (platform_console_win32.cpp).  Whoever empties a slot owns its name.
inline std::atomic<wchar_t *> platform_interrupt_temporary_files[8];
inline std::atomic<void (*)()> platform_interrupt_console_restore{nullptr};

#endif
