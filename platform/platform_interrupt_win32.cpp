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
    // A parent that started the program in a new process group, or that
    // ignored Ctrl-C itself, passes that on: Ctrl-C would then reach no
    // handler, only Ctrl-Break would.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(interrupt_console_handler, TRUE);
}

bool platform_interrupt_requested()
{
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
