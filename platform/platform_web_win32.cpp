/*
 * Fills a buffer with random bytes through a function looked up at run time, and has the shell
 * open an address. Both calls return false with a reason in words.
 */
#include "platform_web.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

bool platform_random_bytes(unsigned char *bytes, std::size_t count, std::string *reason)
{
    // RtlGenRandom, exported as SystemFunction036 by advapi32 since XP.
    typedef BOOLEAN(WINAPI * GenRandom)(PVOID, ULONG);
    HMODULE advapi = LoadLibraryW(L"advapi32.dll");
    GenRandom generate =
        advapi == nullptr
            ? nullptr
            : reinterpret_cast<GenRandom>(
                  reinterpret_cast<void *>(GetProcAddress(advapi, "SystemFunction036")));
    // A missing library and a missing export both arrive here as null, so one test covers them and
    // a failed call too.
    if (generate == nullptr || !generate(bytes, static_cast<ULONG>(count))) {
        *reason = "the system's random numbers (RtlGenRandom) are not available";
        return false;
    }
    return true;
}

bool platform_browser_open(const std::string &url, std::string *reason)
{
    // The address is ours and ASCII.
    std::wstring wide(url.begin(), url.end());
    HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The result is no real handle: a value above 32 means success, a lower one is an error code,
    // such as 2 for a file not found.
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
        *reason = "no browser could be started (ShellExecute " +
                  std::to_string(reinterpret_cast<INT_PTR>(result)) + ")";
        return false;
    }
    return true;
}
