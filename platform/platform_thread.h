// Threads for work side by side, and the lock with a signal they share,
// without the C++ library's own (MinGW's imports functions Windows XP lacks).
// The build links platform_thread_posix.cpp (pthreads) or
// platform_thread_win32.cpp (_beginthreadex, a critical section, an event).
#ifndef QUORVANTIL_PLATFORM_THREAD_H
#define QUORVANTIL_PLATFORM_THREAD_H

struct PlatformThread;

// Starts run(argument) on a thread of its own; nullptr when none can start.
PlatformThread *platform_thread_start(void (*run)(void *argument), void *argument);
// Waits for the thread to end, then frees it.
void platform_thread_join(PlatformThread *thread);
// How many processors the system offers, 1 at least.
unsigned platform_processor_count();

// A lock, and a signal that one thread waits on while another notifies.
struct PlatformSignal;

PlatformSignal *platform_signal_make();
void platform_signal_free(PlatformSignal *signal);
void platform_signal_lock(PlatformSignal *signal);
void platform_signal_unlock(PlatformSignal *signal);
// With the lock held: gives it up until a notify, then takes it again.  It
// may also return without one, so the waiter looks at what it waits for
// again.  One thread at a time waits on a signal.
void platform_signal_wait(PlatformSignal *signal);
// Wakes the waiting thread, or the next wait when none waits yet; called
// without the lock held.
void platform_signal_notify(PlatformSignal *signal);

#endif
