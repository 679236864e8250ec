// Drives the console control handler as Windows does, from a thread of its
// own, for the tests under Wine (which cannot deliver Ctrl-Break or a close
// event).  One scenario per run, named by the first argument; what happens
// is printed, and the exit status is the program's.
//
//   busy EVENT   the event comes while the main thread works: the flag
//                rises, the handler returns (or for a close event never
//                does) and the main thread ends the program.
//   wait EVENT   the event comes while the main thread waits on standard
//                input: the handler releases, prints and ends the program.
//                A read that finds the end of input (standard input closed,
//                as a console's read cancelled by Ctrl-C reports it) first
//                gives a late handler its time.  EVENT "none" sends none.
//   early        the event came before the wait began: the wait ends the
//                program at once.
//   other        an event the program does not handle is left alone.
//   write EVENT  the event comes while the main thread is held in a port
//                write (here a read of a pipe that gets no data): the
//                handler cancels it and the main thread ends the program.
//   stuck EVENT  the held write is nothing the system can cancel (as on
//                Windows XP): the handler ends the process itself, after
//                it has given the console back ("console restored"),
//                printed the program's line and removed the temporary file
//                probe.tmp, created as a dump creates its own.
//   ignored      started with Ctrl-C ignored, as a parent can pass it on:
//                says "ready", then waits for the system's Ctrl-C.
#include "platform_file.h"
#include "platform_interrupt.h"
#include "platform_interrupt_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

DWORD probe_event = CTRL_C_EVENT;
bool probe_event_none = false;

DWORD WINAPI probe_send(void *)
{
    int handled = platform_interrupt_console_event(probe_event);
    std::printf("handler returned %d\n", handled);
    return 0;
}

void probe_release(void *)
{
    std::fputs("released\n", stdout);
}

void probe_console_restore()
{
    std::fputs("console restored\n", stdout);
}

void probe_send_on_thread()
{
    if (probe_event_none)
        return;
    HANDLE thread = CreateThread(nullptr, 0, probe_send, nullptr, 0, nullptr);
    CloseHandle(thread);
}

DWORD probe_event_named(const char *name)
{
    if (std::strcmp(name, "break") == 0)
        return CTRL_BREAK_EVENT;
    if (std::strcmp(name, "close") == 0)
        return CTRL_CLOSE_EVENT;
    return CTRL_C_EVENT;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return 2;
    const char *scenario = argv[1];
    if (std::strcmp(scenario, "ignored") == 0)
        SetConsoleCtrlHandler(nullptr, TRUE);
    if (argc > 2) {
        probe_event = probe_event_named(argv[2]);
        probe_event_none = std::strcmp(argv[2], "none") == 0;
    }
    platform_interrupt_install();

    if (std::strcmp(scenario, "busy") == 0) {
        probe_send_on_thread();
        while (!platform_interrupt_requested())
            Sleep(1);
        std::puts("requested");
        // Time for a handler that returns to say so before the clean-up ends.
        Sleep(500);
        std::puts("cleaned up");
        platform_interrupt_exit();
    }
    if (std::strcmp(scenario, "wait") == 0) {
        platform_interrupt_wait_begin(probe_release, nullptr, "interrupted at the prompt\n");
        probe_send_on_thread();
        int letter = std::getchar();
        if (letter == EOF)
            platform_interrupt_wait_eof();
        platform_interrupt_wait_end();
        std::printf("read %d\n", letter);
        return 0;
    }
    if (std::strcmp(scenario, "early") == 0) {
        platform_interrupt_console_event(probe_event);
        platform_interrupt_wait_begin(probe_release, nullptr, "interrupted at the prompt\n");
        std::puts("waited");
        return 0;
    }
    if (std::strcmp(scenario, "ignored") == 0) {
        std::puts("ready");
        for (int waited = 0; waited < 10000 && !platform_interrupt_requested(); ++waited)
            Sleep(1);
        std::printf("requested %d\n", platform_interrupt_requested() ? 1 : 0);
        if (platform_interrupt_requested())
            platform_interrupt_exit();
        return 0;
    }
    if (std::strcmp(scenario, "write") == 0 || std::strcmp(scenario, "stuck") == 0) {
        HANDLE empty_read = nullptr;
        HANDLE empty_write = nullptr;
        if (!CreatePipe(&empty_read, &empty_write, nullptr, 0))
            return 2;
        if (!platform_interrupt_port_write_begin())
            return 3;
        probe_send_on_thread();
        if (std::strcmp(scenario, "write") == 0) {
            char byte = 0;
            DWORD count = 0;
            BOOL done = ReadFile(empty_read, &byte, 1, &count, nullptr);
            platform_interrupt_port_write_end();
            std::printf("write ended %d %lu\n", done ? 1 : 0, done ? 0UL : GetLastError());
        } else {
            PlatformFileError error;
            if (platform_file_create_new("probe.tmp", &error) < 0)
                return 4;
            platform_interrupt_end_line(stdout, "interrupted by the handler\n");
            platform_interrupt_console_restore.store(probe_console_restore);
            Sleep(5000);
            platform_interrupt_port_write_end();
            std::puts("write ended");
        }
        std::printf("requested %d\n", platform_interrupt_requested() ? 1 : 0);
        std::printf("next write %d\n", platform_interrupt_port_write_begin() ? 1 : 0);
        std::puts("cleaned up");
        platform_interrupt_exit();
    }
    if (std::strcmp(scenario, "other") == 0) {
        std::printf("handled %d\n", platform_interrupt_console_event(CTRL_LOGOFF_EVENT));
        std::printf("requested %d\n", platform_interrupt_requested() ? 1 : 0);
        return 0;
    }
    return 2;
}
