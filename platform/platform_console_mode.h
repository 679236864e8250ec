// The console input mode during a run and after it, as arithmetic on the
// mode word of the Windows console API, here so that it is tested on every
// system.  The flag values are the API's (platform_console_win32.cpp checks
// them against its headers).
#ifndef QUORVANTIL_PLATFORM_CONSOLE_MODE_H
#define QUORVANTIL_PLATFORM_CONSOLE_MODE_H

constexpr unsigned long console_mode_insert = 0x0020;
constexpr unsigned long console_mode_quick_edit = 0x0040;
// SetConsoleMode changes the two flags above only when this one is set.
constexpr unsigned long console_mode_extended_flags = 0x0080;

// The mode for the run: QuickEdit and Insert off, every other flag kept.
constexpr unsigned long platform_console_mode_quiet(unsigned long mode)
{
    return (mode | console_mode_extended_flags) & ~(console_mode_quick_edit | console_mode_insert);
}

// The mode that gives the console back `saved`, the mode it had before the
// run, QuickEdit and Insert included.
constexpr unsigned long platform_console_mode_restored(unsigned long saved)
{
    return saved | console_mode_extended_flags;
}

#endif
