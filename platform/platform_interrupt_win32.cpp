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
void (*volatile wait_release)() = nullptr;
const char *volatile wait_line = nullptr;
// Set once the handler has taken the end of a wait over.
HANDLE wait_taken = nullptr;

// Only the thread that won STATE_ENDING gets here.  The main thread waits
// in a read of standard input and holds no lock of the console's output.
[[noreturn]] void interrupt_end_now()
{
    if (wait_release != nullptr)
        wait_release();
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

// The main thread, whose port write an event cancels, and whether it is in
// one now.
HANDLE port_writer = nullptr;
volatile LONG port_writing = 0;
using CancelSynchronousIoCall = BOOL(WINAPI *)(HANDLE);
CancelSynchronousIoCall cancel_synchronous_io = nullptr;

// How long the handler goes on cancelling a held port write before it
// ends the process itself: the write may begin a moment after the event.
constexpr int PORT_CANCEL_TRIES = 100;
constexpr DWORD PORT_CANCEL_PAUSE_MS = 10;

bool port_write_pending()
{
    return InterlockedCompareExchange(&port_writing, 0, 0) != 0;
}

// Runs on the handler's thread, after the flag is up.
void interrupt_port_write_cancel()
{
    for (int attempt = 0; attempt < PORT_CANCEL_TRIES && port_write_pending(); ++attempt) {
        if (cancel_synchronous_io != nullptr && port_writer != nullptr)
            cancel_synchronous_io(port_writer);
        Sleep(PORT_CANCEL_PAUSE_MS);
    }
    // Nothing ends the write (Windows XP): the process ends here.
    if (port_write_pending())
        TerminateProcess(GetCurrentProcess(), PLATFORM_INTERRUPT_STATUS);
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
    interrupt_port_write_cancel();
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
    InterlockedExchange(&port_writing, 1);
    if (!platform_interrupt_requested())
        return true;
    InterlockedExchange(&port_writing, 0);
    return false;
}

void platform_interrupt_port_write_end()
{
    InterlockedExchange(&port_writing, 0);
}

bool platform_interrupt_requested()
{
    // A pipe whose reader went away fails the write to standard output:
    // the run ends as an interruption ends it, as on POSIX.
    if (std::ferror(stdout) != 0)
        InterlockedExchange(&interrupt_seen, 1);
    return InterlockedCompareExchange(&interrupt_seen, 0, 0) != 0;
}

void platform_interrupt_wait_begin(void (*release)(), const char *line)
{
    wait_release = release;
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
