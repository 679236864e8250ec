// quorvantil-check FILE...: tells whether dumps are good.  Every file named is
// checked in turn; the exit status sums up the run (see check_report.h).
#include "check_files.h"
#include "check_report.h"
#include "quorvantil_version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: quorvantil-check FILE...\n"
    "       quorvantil-check --help | --version\n"
    "Checks ROM images (.gb, .gbc) and save images (.sav) dumped from a cartridge.\n"
    "A ROM image: its header, header and global checksums, and its size against\n"
    "its ROM size code.  A save image: its size against the RAM size code of the\n"
    "ROM image named beside it, or of NAME.gb in its folder.  Every file: CRC32\n"
    "and SHA-1.  One line per check: FILE: CHECK: OK|BAD|INFO|SKIP|ERROR DETAIL.\n"
    "Exit status: 0 every check passed, 1 a check failed, 2 a file could not be\n"
    "read or is too small to hold a header.\n";

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage_text, stdout);
            return exit_all_passed;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("quorvantil-check " QUORVANTIL_VERSION);
            return exit_all_passed;
        }
        paths.emplace_back(argv[i]);
    }
    if (paths.empty()) {
        std::fputs(usage_text, stdout);
        return exit_unreadable;
    }
    for (const std::string &path : paths)
        check_file(path, paths);
    return report_exit_status();
}
