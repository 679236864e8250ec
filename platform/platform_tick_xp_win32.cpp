// GetTickCount64 for a program that must start on Windows XP.
//
// The toolchain's POSIX thread model links winpthreads into every program
// that uses the C++ runtime (libstdc++'s locks, the unwinder's once-only
// set-up), and winpthreads imports GetTickCount64, which came with Vista:
// XP's loader would refuse the program before main.  This file defines the
// import's own pointer, so the linker takes it instead of kernel32's entry:
// the first call looks the function up in kernel32 and, where it is missing,
// counts milliseconds on the performance counter, which XP always has.  Each
// program that starts on XP lists this file among its sources (the top-level
// CMakeLists.txt); a program whose oldest Windows is Vista does not need it.
#include <windows.h>

namespace {

ULONGLONG WINAPI tick_count_from_counter()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the rest apart, so that a counter of gigahertz
    // cannot overflow the product.
    const ULONGLONG ticks = count.QuadPart, rate = frequency.QuadPart;
    return ticks / rate * 1000 + ticks % rate * 1000 / rate;
}

ULONGLONG WINAPI tick_count_first();

} // namespace

using TickCount64 = ULONGLONG(WINAPI *)();

// The name the import library gives the pointer that winpthreads calls
// through (i686: a leading underscore and the stdcall suffix).
extern "C" TickCount64 platform_tick_count_64 __asm__("__imp__GetTickCount64@0");
TickCount64 platform_tick_count_64 = tick_count_first;

namespace {

ULONGLONG WINAPI tick_count_first()
{
    // Two threads that race here store the same pointer.
    TickCount64 found = nullptr;
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll"))
        found = reinterpret_cast<TickCount64>(
            reinterpret_cast<void *>(GetProcAddress(kernel, "GetTickCount64")));
    platform_tick_count_64 = found ? found : tick_count_from_counter;
    return platform_tick_count_64();
}

} // namespace
