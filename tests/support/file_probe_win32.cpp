// The Windows file calls under Wine, where another program holds a file
// open as an emulator, a virus scanner or the search indexer does.  One
// scenario per run, named by the first argument; what happens is printed.
//
//   hold FILE         opens FILE with no sharing, prints "held", and keeps
//                     it so until standard input ends.
//   replace MS        replaces a file that a thread holds for MS ms, and
//                     prints the result and whether it waited.
//   unhide MS         the same, but the new file is held, as a virus
//                     scanner holds a file just written: a temporary file
//                     made as a dump makes it, hidden; also prints whether
//                     the file under the target's name is hidden.
#include "platform_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

HANDLE probe_held = INVALID_HANDLE_VALUE;
DWORD probe_hold_ms = 0;

HANDLE probe_open_unshared(const char *path)
{
    return CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

DWORD WINAPI probe_release_later(void *)
{
    Sleep(probe_hold_ms);
    CloseHandle(probe_held);
    return 0;
}

void probe_file_make(const char *path, const char *text)
{
    FILE *file = std::fopen(path, "wb");
    std::fputs(text, file);
    std::fclose(file);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3)
        return 2;
    if (std::strcmp(argv[1], "hold") == 0) {
        HANDLE held = probe_open_unshared(argv[2]);
        if (held == INVALID_HANDLE_VALUE)
            return 3;
        std::puts("held");
        while (std::getchar() != EOF) {
        }
        CloseHandle(held);
        return 0;
    }
    if (std::strcmp(argv[1], "replace") == 0 || std::strcmp(argv[1], "unhide") == 0) {
        probe_hold_ms = static_cast<DWORD>(std::atoi(argv[2]));
        const bool unhide = std::strcmp(argv[1], "unhide") == 0;
        probe_file_make("target", "old");
        if (unhide) {
            PlatformFileError made;
            int fd = platform_file_create_new("new", &made);
            if (fd < 0 || platform_file_write(fd, reinterpret_cast<const unsigned char *>("new"), 3,
                                              &made) != 3 ||
                !platform_file_close(fd, &made))
                return 4;
        } else {
            probe_file_make("new", "new");
        }
        probe_held = probe_open_unshared(unhide ? "new" : "target");
        if (probe_held == INVALID_HANDLE_VALUE)
            return 3;
        CloseHandle(CreateThread(nullptr, 0, probe_release_later, nullptr, 0, nullptr));
        DWORD started = GetTickCount();
        PlatformFileError error;
        const bool replaced = platform_file_replace("new", "target", &error);
        DWORD took = GetTickCount() - started;
        std::printf("replace %s\n", replaced ? "done" : platform_file_strerror(error));
        std::printf("waited %s\n", took >= probe_hold_ms / 2 ? "yes" : "no");
        std::printf("gave up within 2 s %s\n", took < 2000 ? "yes" : "no");
        if (unhide) {
            const DWORD attributes = GetFileAttributesA("target");
            std::printf("target hidden %s\n",
                        attributes != INVALID_FILE_ATTRIBUTES &&
                                (attributes & FILE_ATTRIBUTE_HIDDEN) != 0
                            ? "yes"
                            : "no");
        }
        return 0;
    }
    return 2;
}
