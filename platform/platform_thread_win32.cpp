#include "platform_thread.h"

#include <process.h>
#include <windows.h>

struct PlatformThread {
    HANDLE handle;
    void (*run)(void *);
    void *argument;
};

// XP has no condition variable: a critical section and an auto-reset event,
// which stays set for a wait that comes after the notify.  With one waiter
// that is all a condition needs.
struct PlatformSignal {
    CRITICAL_SECTION lock;
    HANDLE event;
};

namespace {

// _beginthreadex, not CreateThread: the C runtime's per-thread data is set
// up and freed with the thread.
unsigned __stdcall thread_main(void *thread)
{
    PlatformThread *self = static_cast<PlatformThread *>(thread);
    self->run(self->argument);
    return 0;
}

} // namespace

PlatformThread *platform_thread_start(void (*run)(void *argument), void *argument)
{
    PlatformThread *thread = new PlatformThread{nullptr, run, argument};
    const uintptr_t handle = _beginthreadex(nullptr, 0, thread_main, thread, 0, nullptr);
    if (handle == 0) {
        delete thread;
        return nullptr;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    return thread;
}

void platform_thread_join(PlatformThread *thread)
{
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

unsigned platform_processor_count()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

PlatformSignal *platform_signal_make()
{
    PlatformSignal *signal = new PlatformSignal;
    InitializeCriticalSection(&signal->lock);
    signal->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return signal;
}

void platform_signal_free(PlatformSignal *signal)
{
    CloseHandle(signal->event);
    DeleteCriticalSection(&signal->lock);
    delete signal;
}

void platform_signal_lock(PlatformSignal *signal)
{
    EnterCriticalSection(&signal->lock);
}

void platform_signal_unlock(PlatformSignal *signal)
{
    LeaveCriticalSection(&signal->lock);
}

void platform_signal_wait(PlatformSignal *signal)
{
    LeaveCriticalSection(&signal->lock);
    WaitForSingleObject(signal->event, INFINITE);
    EnterCriticalSection(&signal->lock);
}

void platform_signal_notify(PlatformSignal *signal)
{
    SetEvent(signal->event);
}
