/*
 * Judges from a program's import table which Windows it needs. Each imported function is given the
 * version that first had it, by rules on the DLL's or function's name first and by a table of
 * later functions otherwise, and those newer than the promised version are listed as text. The
 * version names and the subsystem numbers come from separate switches over the same enumeration,
 * so a new version needs an entry in both. Nothing here keeps state between calls; the table is
 * constant.
 */
#include "windows_versions.h"

#include <map>

namespace {

// Functions the code, the C++ runtime or winpthreads could reach for, by
// the Windows whose DLLs first gave them.  A function not listed counts as
// XP's: add any newer one the build may come to import.
const std::map<std::string, WindowsVersion> function_since = {
    // kernel32.dll
    {"CreateWaitableTimerExW", WindowsVersion::vista},
    {"GetTickCount64", WindowsVersion::vista},
    {"InitializeSRWLock", WindowsVersion::vista},
    {"AcquireSRWLockExclusive", WindowsVersion::vista},
    {"AcquireSRWLockShared", WindowsVersion::vista},
    {"ReleaseSRWLockExclusive", WindowsVersion::vista},
    {"ReleaseSRWLockShared", WindowsVersion::vista},
    {"TryAcquireSRWLockExclusive", WindowsVersion::seven},
    {"TryAcquireSRWLockShared", WindowsVersion::seven},
    {"InitializeConditionVariable", WindowsVersion::vista},
    {"SleepConditionVariableCS", WindowsVersion::vista},
    {"SleepConditionVariableSRW", WindowsVersion::vista},
    {"WakeConditionVariable", WindowsVersion::vista},
    {"WakeAllConditionVariable", WindowsVersion::vista},
    {"CancelIoEx", WindowsVersion::vista},
    {"CancelSynchronousIo", WindowsVersion::vista},
    {"GetFileInformationByHandleEx", WindowsVersion::vista},
    {"SetFileInformationByHandle", WindowsVersion::vista},
    {"CreateSymbolicLinkA", WindowsVersion::vista},
    {"CreateSymbolicLinkW", WindowsVersion::vista},
    {"GetFinalPathNameByHandleA", WindowsVersion::vista},
    {"GetFinalPathNameByHandleW", WindowsVersion::vista},
    {"InitOnceExecuteOnce", WindowsVersion::vista},
    {"InitOnceBeginInitialize", WindowsVersion::vista},
    {"InitOnceComplete", WindowsVersion::vista},
    {"CreateEventExW", WindowsVersion::vista},
    {"CreateMutexExW", WindowsVersion::vista},
    {"CreateSemaphoreExW", WindowsVersion::vista},
    {"FlsAlloc", WindowsVersion::vista},
    {"FlsGetValue", WindowsVersion::vista},
    {"FlsSetValue", WindowsVersion::vista},
    {"FlsFree", WindowsVersion::vista},
    {"GetCurrentProcessorNumber", WindowsVersion::vista},
    {"QueryFullProcessImageNameW", WindowsVersion::vista},
    {"GetErrorMode", WindowsVersion::vista},
    {"CompareStringEx", WindowsVersion::vista},
    {"LCMapStringEx", WindowsVersion::vista},
    {"GetLocaleInfoEx", WindowsVersion::vista},
    {"GetUserDefaultLocaleName", WindowsVersion::vista},
    {"IsValidLocaleName", WindowsVersion::vista},
    {"GetQueuedCompletionStatusEx", WindowsVersion::vista},
    {"SetFileCompletionNotificationModes", WindowsVersion::vista},
    {"CreateThreadpoolWork", WindowsVersion::vista},
    {"SubmitThreadpoolWork", WindowsVersion::vista},
    {"CreateThreadpoolTimer", WindowsVersion::vista},
    {"SetThreadErrorMode", WindowsVersion::seven},
    {"QueryUnbiasedInterruptTime", WindowsVersion::seven},
    {"GetActiveProcessorCount", WindowsVersion::seven},
    {"GetCurrentProcessorNumberEx", WindowsVersion::seven},
    {"GetLogicalProcessorInformationEx", WindowsVersion::seven},
    {"CreateRemoteThreadEx", WindowsVersion::seven},
    {"ResolveLocaleName", WindowsVersion::seven},
    {"GetSystemTimePreciseAsFileTime", WindowsVersion::eight},
    {"GetOverlappedResultEx", WindowsVersion::eight},
    {"CopyFile2", WindowsVersion::eight},
    {"CreateFile2", WindowsVersion::eight},
    {"WaitOnAddress", WindowsVersion::eight},
    {"WakeByAddressSingle", WindowsVersion::eight},
    {"WakeByAddressAll", WindowsVersion::eight},
    {"InitializeSynchronizationBarrier", WindowsVersion::eight},
    {"EnterSynchronizationBarrier", WindowsVersion::eight},
    {"SetDefaultDllDirectories", WindowsVersion::eight},
    {"AddDllDirectory", WindowsVersion::eight},
    {"SetThreadDescription", WindowsVersion::ten},
    {"GetThreadDescription", WindowsVersion::ten},
    // ws2_32.dll
    {"WSAPoll", WindowsVersion::vista},
    {"inet_ntop", WindowsVersion::vista},
    {"inet_pton", WindowsVersion::vista},
    {"GetAddrInfoExW", WindowsVersion::vista},
    // msvcrt.dll
    {"_fseeki64", WindowsVersion::vista},
    {"_ftelli64", WindowsVersion::vista},
    {"_set_invalid_parameter_handler", WindowsVersion::vista},
};

// The text must be longer than the ending, so a function called just "_s" does not match. For
// "strcpy_s" the comparison starts at offset 8 - 2 = 6 and finds "_s". The size test also keeps
// that subtraction from wrapping below zero on a shorter text.
bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool starts_with(const std::string &text, const std::string &start)
{
    // compare takes at most start.size() characters and stops at the end of a shorter text, which
    // then comes out unequal, so no length check is needed.
    return text.compare(0, start.size(), start) == 0;
}

// When Windows first gave `function` of `dll` (a lower-case name).
WindowsVersion import_since(const std::string &dll, const std::string &function)
{
    // The API sets, DLLs named for a group of calls, came with 7.
    if (starts_with(dll, "api-ms-win-") || starts_with(dll, "ext-ms-"))
        return WindowsVersion::seven;
    // The C runtime's checked functions came with Vista's msvcrt.dll.
    if (dll == "msvcrt.dll" && ends_with(function, "_s"))
        return WindowsVersion::vista;
    // The lookup goes by function name alone, with case significant, so the DLL headings in the
    // table only group its entries: a listed name gets the same version whichever DLL it is
    // imported from. An unlisted name passes as XP's and is therefore never reported.
    const auto found = function_since.find(function);
    return found == function_since.end() ? WindowsVersion::xp : found->second;
}

} // namespace

// The names are bare, without "Windows", as they are set into the "(since ...)" part of the import
// report.
const char *windows_version_name(WindowsVersion version)
{
    switch (version) {
    case WindowsVersion::xp:
        return "XP";
    case WindowsVersion::vista:
        return "Vista";
    case WindowsVersion::seven:
        return "7";
    case WindowsVersion::eight:
        return "8";
    case WindowsVersion::ten:
        return "10";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler that
    // warns about unhandled enumerators can point out a version added without a name.
    return "?";
}

// With major * 100 + minor, 6.1 becomes 601 and 10.0 becomes 1000, so the numbers rise with the
// versions and can be compared directly.
unsigned windows_subsystem_most(WindowsVersion version)
{
    switch (version) {
    case WindowsVersion::xp:
        return 501;
    case WindowsVersion::vista:
        return 600;
    case WindowsVersion::seven:
        return 601;
    case WindowsVersion::eight:
        return 602;
    case WindowsVersion::ten:
        return 1000;
    }
    // A value outside the enumerators gets 0, a ceiling below every real subsystem version.
    return 0;
}

// The result follows the order of the import table and is not sorted, and a function imported
// twice is listed twice. For XP as the oldest, GetTickCount64 from kernel32.dll gives
// "kernel32.dll: GetTickCount64 (since Vista)"; for Vista it gives nothing.
std::vector<std::string> pe_imports_newer_than(const PeImage &image, WindowsVersion oldest)
{
    std::vector<std::string> newer;
    for (const auto &[dll, functions] : image.imports)
        for (const std::string &function : functions) {
            const WindowsVersion since = import_since(dll, function);
            // The comparison relies on the enumerators being declared from oldest to newest, so a
            // new version must be inserted in its place by age. An import that came with the
            // oldest version itself is allowed, since only a strictly later one counts.
            if (since > oldest)
                newer.push_back(dll + ": " + function + " (since " + windows_version_name(since) +
                                ")");
        }
    return newer;
}
