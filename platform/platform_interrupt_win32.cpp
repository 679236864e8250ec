#include "platform_interrupt.h"
#include "platform_interrupt_win32.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {

// Who acts on an interruption that comes while the program waits on the
// user: the main thread leaves the wait with BUSY, the handler takes it
// over with ENDING, whichever comes first.
enum : LONG { STATE_BUSY = 0, STATE_WAITING = 1, STATE_ENDING = 2 };

volatile LONG interrupt_seen = 0;
volatile LONG interrupt_state = STATE_BUSY;
void (*volatile wait_release)(void *) = nullptr;
void *volatile wait_context = nullptr;
const char *volatile wait_line = nullptr;
// Set once the handler has taken the end of a wait over.
HANDLE wait_taken = nullptr;

// Only the thread that won STATE_ENDING gets here.  The main thread waits
// in a read of standard input and holds no lock of the console's output.
[[noreturn]] void interrupt_end_now()
{
    if (wait_release != nullptr)
        wait_release(wait_context);
    std::fputs(wait_line, stdout);
    std::fflush(stdout);
    // Not exit: the main thread may hold the runtime's locks of standard
    // input, and nothing else is left to clean up.
    TerminateProcess(GetCurrentProcess(), PLATFORM_INTERRUPT_STATUS);
    for (;;)
        Sleep(INFINITE);
}

[[noreturn]] void interrupt_wait_forever()
{
    for (;;)
        Sleep(INFINITE);
}

// The line the program prints when it is interrupted, for the handler that
// must end the process itself.
std::FILE *volatile end_stream = nullptr;
const char *volatile end_line = nullptr;

// The main thread's port writes.  The lock ties a cancel to the write it
// is meant for: the main thread cannot end a write and begin any other
// I/O, which the cancel would hit instead, while the handler holds it.
CRITICAL_SECTION port_lock;
volatile LONG port_lock_ready = 0;
HANDLE port_writer = nullptr;
bool port_writing = false;          // under the lock
unsigned long port_write_count = 0; // under the lock: which write it is
bool port_held = false;             // under the lock: no write may begin
using CancelSynchronousIoCall = BOOL(WINAPI *)(HANDLE);
CancelSynchronousIoCall cancel_synchronous_io = nullptr;

// After an interruption the main thread finishes the upload block it is
// in, as on POSIX, and starts no other: for that long the handler watches
// its writes.  A write still pending after PORT_HELD_MS is one the line
// holds up: it is cancelled, and every later write refused.  When no
// cancel ends it within PORT_CANCEL_MS (Windows XP has none; a serial
// driver may not take one), the handler ends the process itself.
constexpr int PORT_WATCH_MS = 5000;
constexpr int PORT_HELD_MS = 100;
constexpr int PORT_CANCEL_MS = 1000;
constexpr DWORD PORT_WATCH_PAUSE_MS = 10;

// Only the thread that won STATE_ENDING gets here, while the main thread
// is held in a port write and prints nothing: what the main thread would
// have done before its end, done here.
[[noreturn]] void interrupt_end_held()
{
    void (*restore)() = platform_interrupt_console_restore.exchange(nullptr);
    if (restore != nullptr)
        restore();
    if (end_line != nullptr) {
        std::fputs(end_line, end_stream);
        std::fflush(end_stream);
    }
    // Each was created shared for deleting: the name goes now, the file
    // with the process's handle.
    for (std::atomic<wchar_t *> &slot : platform_interrupt_temporary_files) {
        wchar_t *name = slot.exchange(nullptr);
        if (name != nullptr)
            DeleteFileW(name);
    }
    TerminateProcess(GetCurrentProcess(), PLATFORM_INTERRUPT_STATUS);
    for (;;)
        Sleep(INFINITE);
}

// Runs on the handler's thread, after the flag is up.  Times are the
// system's milliseconds, not counts of pauses, which last a whole clock
// tick where the fine timer is off.
void interrupt_port_watch()
{
    if (InterlockedCompareExchange(&port_lock_ready, 0, 0) == 0)
        return;
    const DWORD start = GetTickCount();
    bool seen = false;            // a write pending when last looked at
    unsigned long seen_count = 0; // which one
    DWORD seen_since = start;     // when it was first seen pending
    for (;;) {
        const DWORD now = GetTickCount();
        if (now - start >= static_cast<DWORD>(PORT_WATCH_MS))
            break;
        EnterCriticalSection(&port_lock);
        if (!port_writing || !seen || port_write_count != seen_count)
            seen_since = now;
        seen = port_writing;
        seen_count = port_write_count;
        const DWORD pending_ms = port_writing ? now - seen_since : 0;
        if (pending_ms >= static_cast<DWORD>(PORT_HELD_MS)) {
            port_held = true;
            if (cancel_synchronous_io != nullptr && port_writer != nullptr)
                cancel_synchronous_io(port_writer);
        }
        LeaveCriticalSection(&port_lock);
        if (pending_ms >= static_cast<DWORD>(PORT_HELD_MS + PORT_CANCEL_MS) &&
            InterlockedCompareExchange(&interrupt_state, STATE_ENDING, STATE_BUSY) == STATE_BUSY)
            interrupt_end_held();
        Sleep(PORT_WATCH_PAUSE_MS);
    }
    // The program is ending; a write that began now, with no one left to
    // watch it, could be held for good.
    EnterCriticalSection(&port_lock);
    port_held = true;
    LeaveCriticalSection(&port_lock);
}

BOOL WINAPI interrupt_console_handler(DWORD event)
{
    return platform_interrupt_console_event(event) != 0 ? TRUE : FALSE;
}

} // namespace

int platform_interrupt_console_event(unsigned long event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return 0;
    InterlockedExchange(&interrupt_seen, 1);
    if (InterlockedCompareExchange(&interrupt_state, STATE_ENDING, STATE_WAITING) ==
        STATE_WAITING) {
        if (wait_taken != nullptr)
            SetEvent(wait_taken);
        interrupt_end_now();
    }
    interrupt_port_watch();
    // The system ends the process as soon as a close event's handler
    // returns; the main thread, which sees the flag within one poll, cleans
    // up and ends it first.
    if (event == CTRL_CLOSE_EVENT)
        interrupt_wait_forever();
    return 1;
}

void platform_interrupt_install()
{
    wait_taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (InterlockedCompareExchange(&port_lock_ready, 0, 0) == 0) {
        InitializeCriticalSection(&port_lock);
        InterlockedExchange(&port_lock_ready, 1);
    }
    // A handle of the main thread that other threads can use: the
    // pseudo-handle would name the handler's own thread there.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &port_writer,
                    THREAD_TERMINATE, FALSE, 0);
    // Vista and later; looked up so that the program still starts on XP.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr)
        cancel_synchronous_io = reinterpret_cast<CancelSynchronousIoCall>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "CancelSynchronousIo")));
    // A parent that started the program in a new process group, or that
    // ignored Ctrl-C itself, passes that on: Ctrl-C would then reach no
    // handler, only Ctrl-Break would.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(interrupt_console_handler, TRUE);
}

bool platform_interrupt_port_write_begin()
{
    if (InterlockedCompareExchange(&port_lock_ready, 0, 0) == 0)
        return true;
    EnterCriticalSection(&port_lock);
    const bool refused = port_held;
    if (!refused) {
        port_writing = true;
        ++port_write_count;
    }
    LeaveCriticalSection(&port_lock);
    return !refused;
}

void platform_interrupt_port_write_end()
{
    if (InterlockedCompareExchange(&port_lock_ready, 0, 0) == 0)
        return;
    EnterCriticalSection(&port_lock);
    port_writing = false;
    LeaveCriticalSection(&port_lock);
}

void platform_interrupt_end_line(std::FILE *stream, const char *line)
{
    end_stream = stream;
    end_line = line;
}

bool platform_interrupt_requested()
{
    // A pipe whose reader went away fails the write to standard output:
    // the run ends as an interruption ends it, as on POSIX.
    if (std::ferror(stdout) != 0)
        InterlockedExchange(&interrupt_seen, 1);
    return InterlockedCompareExchange(&interrupt_seen, 0, 0) != 0;
}

void platform_interrupt_wait_begin(void (*release)(void *context), void *context,
                                   const char *line)
{
    wait_release = release;
    wait_context = context;
    wait_line = line;
    InterlockedExchange(&interrupt_state, STATE_WAITING);
    if (platform_interrupt_requested() &&
        InterlockedCompareExchange(&interrupt_state, STATE_ENDING, STATE_WAITING) == STATE_WAITING)
        interrupt_end_now();
    // Otherwise the handler has taken over, or will if an event comes.
}

void platform_interrupt_wait_end()
{
    if (InterlockedCompareExchange(&interrupt_state, STATE_BUSY, STATE_WAITING) != STATE_WAITING)
        interrupt_wait_forever(); // the handler is ending the program
}

void platform_interrupt_wait_eof()
{
    if (wait_taken == nullptr) {
        Sleep(PLATFORM_INTERRUPT_EOF_GRACE_MS);
        return;
    }
    if (WaitForSingleObject(wait_taken, PLATFORM_INTERRUPT_EOF_GRACE_MS) == WAIT_OBJECT_0)
        interrupt_wait_forever(); // the handler is ending the program
}

void platform_interrupt_exit()
{
    std::exit(PLATFORM_INTERRUPT_STATUS);
}
