// A Windows program for the Wine tests, built by them with the MinGW-w64
// cross compiler: it runs the program named by its argument in its own
// console and reports the console's input mode before the program starts,
// the first changed mode seen while it runs, and the mode after it ended:
//   probe before=0x1f7 during=0x197 after=0x1f7 status=0
// "probe none" when it has no console.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool console_mode(DWORD *mode)
{
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return false;
    BOOL known = GetConsoleMode(input, mode);
    CloseHandle(input);
    return known != FALSE;
}

} // namespace

int main(int argc, char **argv)
{
    DWORD before = 0;
    if (argc != 2 || !console_mode(&before)) {
        std::printf("probe none\n");
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("probe cannot start %s: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    // Every millisecond, so that even a short run is seen.
    DWORD during = before;
    DWORD mode = 0;
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT)
        if (during == before && console_mode(&mode))
            during = mode;
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    DWORD after = 0;
    console_mode(&after);
    std::printf("probe before=0x%lx during=0x%lx after=0x%lx status=%lu\n", before, during, after,
                status);
    return 0;
}
