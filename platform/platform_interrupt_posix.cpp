#include "platform_interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t interrupt_seen = 0;
volatile std::sig_atomic_t interrupt_waiting = 0;
void (*volatile wait_release)(void *) = nullptr;
void *volatile wait_context = nullptr;
const char *volatile wait_line = nullptr;
volatile std::size_t wait_line_length = 0;

// Runs in the signal handler or, when the signal came first, in the main
// thread: nothing here may take a lock.
[[noreturn]] void interrupt_end_now()
{
    if (wait_release != nullptr)
        wait_release(wait_context);
    std::size_t left = wait_line_length;
    const char *text = wait_line;
    while (left > 0) {
        ssize_t put = write(STDOUT_FILENO, text, left);
        if (put <= 0)
            break;
        text += put;
        left -= static_cast<std::size_t>(put);
    }
    _exit(PLATFORM_INTERRUPT_STATUS);
}

void interrupt_handle(int)
{
    interrupt_seen = 1;
    if (interrupt_waiting != 0)
        interrupt_end_now();
}

} // namespace

void platform_interrupt_install()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = interrupt_handle;
    // The three block each other, so the handler never runs inside itself.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    // No SA_RESTART: a call the signal cuts short (a port write held up by
    // the line, a wait) returns, and its caller looks at the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A reader of the output that went away (`| head`) is a write error
    // on stdout, which ends the program as an interruption does.
    std::signal(SIGPIPE, SIG_IGN);
}

bool platform_interrupt_requested()
{
    if (interrupt_seen == 0 && std::ferror(stdout) != 0)
        interrupt_seen = 1;
    return interrupt_seen != 0;
}

void platform_interrupt_wait_begin(void (*release)(void *context), void *context,
                                   const char *line)
{
    wait_release = release;
    wait_context = context;
    wait_line = line;
    wait_line_length = std::strlen(line);
    // The handler must see the release and the line before the mark.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    interrupt_waiting = 1;
    if (platform_interrupt_requested())
        interrupt_end_now();
}

void platform_interrupt_wait_end()
{
    interrupt_waiting = 0;
}

void platform_interrupt_wait_eof() {}

void platform_interrupt_exit()
{
    std::exit(PLATFORM_INTERRUPT_STATUS);
}

void platform_interrupt_end_line(std::FILE *, const char *) {}
