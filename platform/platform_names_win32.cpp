#include "platform_names.h"

#include <io.h>
#include <windows.h>

// The C runtime's own split of the wide command line, by the rules that
// give main its argv (msvcrt.dll has it on every Windows since NT 4):
// CommandLineToArgvW splits some quotes otherwise, and lives in
// shell32.dll.
struct PlatformStartupInfo {
    int new_mode;
};
extern "C" int __cdecl __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment,
                                      int expand_wildcards, PlatformStartupInfo *startup);

namespace {

std::u16string names_wide(const wchar_t *text)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");
    std::u16string wide;
    for (; *text != L'\0'; ++text)
        wide += static_cast<char16_t>(*text);
    return wide;
}

std::wstring names_wstring(const std::u16string &wide)
{
    return std::wstring(wide.begin(), wide.end());
}

} // namespace

bool platform_names_arguments(int argc, char **argv, std::vector<std::string> *arguments,
                              std::string *refusal)
{
    int wide_count = 0;
    wchar_t **wide_argv = nullptr;
    wchar_t **environment = nullptr;
    PlatformStartupInfo startup{0};
    if (__wgetmainargs(&wide_count, &wide_argv, &environment, 0, &startup) < 0 ||
        wide_argv == nullptr) {
        // No wide command line to be had: the narrow one is all there is.
        arguments->assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
        return true;
    }
    arguments->clear();
    for (int k = 1; k < wide_count; ++k) {
        std::string name;
        if (!platform_names_utf8_of(names_wide(wide_argv[k]), &name)) {
            *refusal = "argument " + std::to_string(k) +
                       " holds half of a UTF-16 character, which no name here can carry; "
                       "rename the file";
            return false;
        }
        arguments->push_back(name);
    }
    return true;
}

std::filesystem::path platform_names_path(const std::string &name)
{
    std::u16string wide;
    if (!platform_names_utf16_of(name, &wide))
        return std::filesystem::path(name);
    return std::filesystem::path(names_wstring(wide));
}

bool platform_names_of_path(const std::filesystem::path &path, std::string *name)
{
    return platform_names_utf8_of(names_wide(path.c_str()), name);
}

void platform_names_print(std::FILE *stream, const std::string &text)
{
    std::u16string wide;
    if (!platform_names_utf16_of(text, &wide)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // The console shows the characters themselves, whatever its code
        // page; a line ends as the runtime's text mode would end it.
        std::fflush(stream);
        std::wstring shown;
        for (char16_t unit : wide) {
            if (unit == u'\n')
                shown += L'\r';
            shown += static_cast<wchar_t>(unit);
        }
        DWORD written = 0;
        WriteConsoleW(handle, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
        return;
    }
    // A pipe or a file takes the bytes of the ANSI code page, as every
    // other program's output there; a character it lacks is a '?'.
    const std::wstring source = names_wstring(wide);
    const UINT page = GetACP();
    const DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int size = WideCharToMultiByte(page, flags, source.data(), static_cast<int>(source.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(page, flags, source.data(), static_cast<int>(source.size()), &bytes[0],
                            size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}
