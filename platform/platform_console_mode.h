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

// Without the extended flag a mode does not report QuickEdit and Insert,
// and a mode set with it must give both: they are then taken to be on, the
// console's defaults.
constexpr unsigned long platform_console_mode_known(unsigned long mode)
{
    return (mode & console_mode_extended_flags) != 0
               ? mode
               : mode | console_mode_extended_flags | console_mode_quick_edit | console_mode_insert;
}

// The mode for the run: QuickEdit off, every other flag kept.  Insert stays
// as the user had it; only a selection stalls a dump.
constexpr unsigned long platform_console_mode_quiet(unsigned long mode)
{
    return platform_console_mode_known(mode) & ~console_mode_quick_edit;
}

// The mode that gives the console back `saved`, the mode it had before the
// run.  A saved mode without the extended flag is written back as it was:
// without that flag the console changes neither QuickEdit nor Insert, and
// what they were is unknown (QuickEdit was off by default before Windows
// 10), so nothing is turned on that may have been off.
constexpr unsigned long platform_console_mode_restored(unsigned long saved)
{
    return saved;
}

#endif
