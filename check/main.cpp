// quorvantil-check [--dat DAT]... FILE...: tells whether dumps are good.
// The DATs are loaded first, then every file named is checked in turn; the
// exit status sums up the run (see check_report.h).
#include "check_files.h"
#include "check_report.h"
#include "quorvantil_version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: quorvantil-check [--dat DAT]... FILE...\n"
    "       quorvantil-check --help | --version\n"
    "Checks ROM images (.gb, .gbc) and save images (.sav) dumped from a cartridge.\n"
    "A ROM image: its header fields, boot logo, header and global checksums, and\n"
    "its size against its ROM size code.  A save image: its size against the RAM\n"
    "size code of the ROM image of its name (named too, or beside it), else of the\n"
    "only ROM image named.  Every file: CRC32, MD5, SHA-1 and SHA-256.\n"
    "--dat DAT   look every file up in a Logiqx XML DAT (No-Intro's, for one);\n"
    "            may be given more than once.\n"
    "One line per check: FILE: CHECK: OK|BAD|INFO|SKIP|ERROR DETAIL.\n"
    "Exit status: 0 every check passed, 1 a check failed, 2 a file or DAT could\n"
    "not be read, or a ROM image is too small to hold a header.\n";

int main_usage(int status)
{
    std::fputs(usage_text, stdout);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    CheckRun run{{}, false, {}};
    std::vector<std::string> dat_paths;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_done || arg[0] != '-') {
            run.paths.emplace_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            return main_usage(exit_all_passed);
        } else if (std::strcmp(arg, "--version") == 0) {
            std::puts("quorvantil-check " QUORVANTIL_VERSION);
            return exit_all_passed;
        } else if (std::strcmp(arg, "--dat") == 0 && i + 1 < argc) {
            dat_paths.emplace_back(argv[++i]);
        } else if (std::strncmp(arg, "--dat=", 6) == 0) {
            dat_paths.emplace_back(arg + 6);
        } else {
            std::printf("quorvantil-check: %s %s\n",
                        std::strcmp(arg, "--dat") == 0 ? "no DAT after" : "unknown option",
                        report_printable(arg).c_str());
            return main_usage(exit_unreadable);
        }
    }
    if (run.paths.empty())
        return main_usage(exit_unreadable);

    run.dat_wanted = !dat_paths.empty();
    for (const std::string &dat : dat_paths) {
        std::string error;
        if (!dat_index_load(dat, &run.dats, &error)) {
            // One line for a DAT that cannot be used; the files are still
            // checked against the others.
            report_file_begin(dat);
            report_check("dat", CheckStatus::error, error);
        }
    }
    for (const std::string &path : run.paths)
        check_file(path, run);
    return report_exit_status();
}
