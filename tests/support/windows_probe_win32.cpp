// Runs the Windows halves of the serial driver and the file calls under
// Wine, for the tests, and prints what they did.  One scenario per run:
//
//   dcb RATE...    the DCB the driver sets for each rate, one line each:
//                  "RATE baud=.. data=.. parity=.. stop=.. binary=.. dtr=..
//                  rts=.. outx=.. inx=.. cts=.. dsr=.. dsrsense=.. xon=0x..
//                  xoff=0x.." or "RATE none"
//   create PATH    creates the temporary file PATH and renames it to
//                  PATH.done, then again to PATH.kept as a dump kept beside
//                  is: "created hidden=H", "replaced hidden=H", "kept
//                  hidden=H", or "error TEXT" from the call that failed
//   period         the clock's 1 ms timer period through begin, dozes, idle
//                  and end: "begin=N doze=N doze=N idle=N doze=N end=N
//                  idle=N", N the periods held, counted by the probe's own
//                  timeBeginPeriod and timeEndPeriod
#include "platform_clock.h"
#include "platform_file.h"
#include "rs232_common.h"
#include "rs232_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>
#include <mmsystem.h>

namespace {

// The program's calls of winmm.dll reach these: the linker takes the
// import slots defined here over the import library's.
int periods_held = 0;

MMRESULT WINAPI probe_time_begin_period(UINT period)
{
    periods_held += period == 1 ? 1 : 100;
    return TIMERR_NOERROR;
}

MMRESULT WINAPI probe_time_end_period(UINT period)
{
    periods_held -= period == 1 ? 1 : 100;
    return TIMERR_NOERROR;
}

} // namespace

extern "C" {
MMRESULT(WINAPI *probe_begin_slot)(UINT) __asm__("__imp__timeBeginPeriod@4") =
    probe_time_begin_period;
MMRESULT(WINAPI *probe_end_slot)(UINT) __asm__("__imp__timeEndPeriod@4") = probe_time_end_period;
}

namespace {

int probe_period()
{
    platform_clock_begin();
    std::printf("begin=%d", periods_held);
    platform_clock_doze_ns(1000000);
    std::printf(" doze=%d", periods_held);
    platform_clock_doze_ns(1000000);
    std::printf(" doze=%d", periods_held);
    platform_clock_idle();
    std::printf(" idle=%d", periods_held);
    platform_clock_doze_ns(1000000);
    std::printf(" doze=%d", periods_held);
    platform_clock_end();
    std::printf(" end=%d", periods_held);
    platform_clock_idle();
    std::printf(" idle=%d\n", periods_held);
    return 0;
}

int probe_dcb(int count, char **rates)
{
    for (int i = 0; i < count; ++i) {
        const int rate = std::atoi(rates[i]);
        const char *mode = rs232_mode_string(rate);
        DCB dcb;
        if (mode == nullptr || !rs232_win32_dcb_build(mode, &dcb)) {
            std::printf("%d none\n", rate);
            continue;
        }
        std::printf("%d baud=%lu data=%u parity=%u stop=%u binary=%u dtr=%u rts=%u outx=%u "
                    "inx=%u cts=%u dsr=%u dsrsense=%u xon=0x%02x xoff=0x%02x\n",
                    rate, dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits, dcb.fBinary,
                    dcb.fDtrControl, dcb.fRtsControl, dcb.fOutX, dcb.fInX, dcb.fOutxCtsFlow,
                    dcb.fOutxDsrFlow, dcb.fDsrSensitivity, static_cast<unsigned char>(dcb.XonChar),
                    static_cast<unsigned char>(dcb.XoffChar));
    }
    return 0;
}

int probe_hidden(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

int probe_error(const PlatformFileError &error)
{
    std::printf("error %s\n", platform_file_strerror(error));
    return 1;
}

// Creates the temporary file at `path` and closes it.
bool probe_make(const std::string &path, PlatformFileError *error)
{
    int fd = platform_file_create_new(path.c_str(), error);
    if (fd == -1)
        return false;
    platform_file_close(fd);
    return true;
}

int probe_create(const std::string &path)
{
    PlatformFileError error;
    if (!probe_make(path, &error))
        return probe_error(error);
    std::printf("created hidden=%d\n", probe_hidden(path));
    const std::string done = path + ".done";
    if (!platform_file_replace(path.c_str(), done.c_str(), &error))
        return probe_error(error);
    std::printf("replaced hidden=%d\n", probe_hidden(done));
    const std::string kept = path + ".kept";
    if (!probe_make(path, &error) || !platform_file_rename_new(path.c_str(), kept.c_str(), &error))
        return probe_error(error);
    std::printf("kept hidden=%d\n", probe_hidden(kept));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "dcb") == 0)
        return probe_dcb(argc - 2, argv + 2);
    if (argc == 2 && std::strcmp(argv[1], "period") == 0)
        return probe_period();
    if (argc == 3 && std::strcmp(argv[1], "create") == 0)
        return probe_create(argv[2]);
    return 2;
}
