#include "platform_system.h"

#include <windows.h>

namespace {

// "Wine 8.0" when Wine runs the program: its ntdll has this export, which
// no Windows has.  A report from Wine is no Windows report.
std::string system_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return std::string();
    typedef const char *(__cdecl * WineVersion)();
    FARPROC found = GetProcAddress(ntdll, "wine_get_version");
    if (found == nullptr)
        return std::string();
    WineVersion version = reinterpret_cast<WineVersion>(reinterpret_cast<void (*)()>(found));
    const char *text = version();
    return text != nullptr ? std::string(" (Wine ") + text + ")" : std::string(" (Wine)");
}

} // namespace

std::string platform_system_name()
{
    // The manifest lists every Windows up to 10, so the version is not
    // capped at 8's as it is for a program without one.
    OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info))
        return "Windows" + system_wine();
    std::string text = "Windows " + std::to_string(info.dwMajorVersion) + "." +
                       std::to_string(info.dwMinorVersion) + "." +
                       std::to_string(info.dwBuildNumber);
    // The service pack's name is ASCII ("Service Pack 3").
    std::string pack;
    for (const WCHAR *c = info.szCSDVersion; *c != 0 && pack.size() < 64; ++c)
        pack.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    if (!pack.empty())
        text += " " + pack;
    return text + system_wine();
}
