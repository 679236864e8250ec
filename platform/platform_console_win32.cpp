#include "platform_console.h"

#include "platform_console_mode.h"
#include "platform_interrupt_win32.h"

#include <atomic>

#include <io.h>
#include <windows.h>

static_assert(console_mode_insert == ENABLE_INSERT_MODE, "console flag values");
static_assert(console_mode_quick_edit == ENABLE_QUICK_EDIT_MODE, "console flag values");
static_assert(console_mode_extended_flags == ENABLE_EXTENDED_FLAGS, "console flag values");

namespace {

// The console's input buffer while its mode is changed; null otherwise.
std::atomic<HANDLE> console_input{nullptr};
DWORD mode_before = 0;

} // namespace

void platform_console_begin()
{
    if (console_input.load() != nullptr)
        return;
    // The console's own input, not standard input: with input redirected
    // the window still selects, and still holds the writes.
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return; // no console
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode) || platform_console_mode_quiet(mode) == mode ||
        !SetConsoleMode(input, platform_console_mode_quiet(mode))) {
        CloseHandle(input);
        return;
    }
    mode_before = mode;
    console_input.store(input);
    // For the console handler, should it have to end the process itself.
    platform_interrupt_console_restore.store(platform_console_end);
}

void platform_console_end()
{
    HANDLE input = console_input.exchange(nullptr);
    if (input == nullptr)
        return;
    SetConsoleMode(input, platform_console_mode_restored(mode_before));
    CloseHandle(input);
}

bool platform_console_error_is_terminal()
{
    return _isatty(2) != 0;
}
