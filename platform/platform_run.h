// What a program sets up for its whole run and gives back on every way out:
// the finest pauses the system allows (platform_clock_begin) and a console
// that a mouse selection cannot stall (platform_console_begin).
//
// platform_run_begin also registers platform_run_end with atexit, so a return
// from main or a call of exit gives everything back.  A way out that runs no
// atexit handlers (an interrupt handler that ends the process at once, a
// console being closed) calls platform_run_end itself first.  The end may run
// more than once and from any thread.
#ifndef QUORVANTIL_PLATFORM_RUN_H
#define QUORVANTIL_PLATFORM_RUN_H

void platform_run_begin();
void platform_run_end();

#endif
