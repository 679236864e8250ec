// quorvantil-check [--dat DAT]... FILE...: tells whether dumps are good.
// The DATs (those given, else the DAT folder's) are loaded first, then every file named is checked in turn; the
// exit status sums up the run (see check_report.h).
#include "check_files.h"
#include "check_report.h"
#include "check_run.h"
#include "check_summary.h"
#include "check_walk.h"
#include "dat_folder.h"
#include "platform_names.h"
#include "quorvantil_version.h"
#include "usage_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: quorvantil-check [--dat DAT]... [--no-dat] [-r] [--jobs N] [--missing]\n"
    "                        [--fixdat FILE] FILE...\n"
    "       quorvantil-check --help | --version\n"
    "\n"
    "Checks ROM images (.gb, .gbc) and save images (.sav) dumped from a cartridge.\n"
    "A ROM image: its header fields, boot logo, header and global checksums, and\n"
    "its size against its ROM size code.  A save image: its size against the RAM\n"
    "size code of the ROM image of its name (named too, or beside it), else of the\n"
    "only ROM image named.  Every file: CRC32, MD5, SHA-1 and SHA-256.  A .zip:\n"
    "each member in turn, read in memory, as PATH.zip:MEMBER.\n"
    "\n"
    "Options:\n"
    "  --dat DAT   look every file up in a DAT, Logiqx XML (No-Intro's, for one)\n"
    "              or ClrMamePro text, told apart by content; again for more DATs;\n"
    "              without it, the DATs of the DAT folder (quorvantil-cli dat add)\n"
    "  --no-dat    look the files up in no DAT\n"
    "  -r          FILE may be a folder: check every .gb, .gbc, .sav and .zip\n"
    "              under it (links are not followed)\n"
    "  --jobs N    check N files at a time (default: the processors there are);\n"
    "              the output is the same for any N\n"
    "  --missing   with the summary, each DAT entry no file matches\n"
    "  --fixdat FILE  write those entries to FILE, a Logiqx XML DAT\n"
    "  --help      this help\n"
    "  --version   print the version\n"
    "\n"
    "With -r, --missing or --fixdat, a summary ends the output: per DAT the\n"
    "entries present, verified and missing, the files no DAT knows, duplicates.\n"
    "\n"
    "One line per check: FILE: CHECK: OK|BAD|WARN|INFO|SKIP|ERROR DETAIL, and a\n"
    "closing FILE: result: line per file.  See quorvantil-check(1).\n"
    "Exit status: 0 every check passed, 1 a check failed, 2 a file or DAT could\n"
    "not be read, or a ROM image is too small to hold a header, or a usage error.\n"
    "\n"
    "Examples:\n"
    "  quorvantil-check game.gb game.sav\n"
    "  quorvantil-check --dat \"Nintendo - Game Boy.dat\" *.gb\n"
    "  quorvantil-check -r --missing --fixdat missing.dat ~/roms\n";

const char program[] = "quorvantil-check";

int main_usage_error(const std::string &what)
{
    std::fflush(stdout);
    platform_names_printf(stderr, "%s\n", usage_line(program, report_printable(what)).c_str());
    return static_cast<int>(CheckExit::usage);
}

constexpr unsigned check_jobs_most = 256;

std::string main_count(std::size_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Each folder among *paths replaced by the files under it, with one line
// for what its walk found and left out, and one for each folder below that
// could not be read.
CheckVerdict main_walk(std::vector<std::string> *paths)
{
    CheckVerdict worst = CheckVerdict::passed;
    std::vector<std::string> files;
    for (const std::string &path : *paths) {
        if (!check_walk_is_folder(path)) {
            files.push_back(path);
            continue;
        }
        CheckWalk walk;
        check_walk(path, &walk);
        CheckReport report{path};
        std::string detail = main_count(walk.files.size(), "file", "files") + " to check";
        std::string left;
        if (walk.links > 0)
            left += main_count(walk.links, "link", "links");
        if (walk.other_names > 0)
            left += (left.empty() ? "" : ", ") +
                    main_count(walk.other_names, "file of another name", "files of other names");
        if (walk.other_kinds > 0)
            left += (left.empty() ? "" : ", ") +
                    main_count(walk.other_kinds, "other kind of file", "other kinds of file");
        report_check(&report, "walk", CheckStatus::info,
                     detail + (left.empty() ? "" : "; left out: " + left));
        for (const auto &unreadable : walk.unreadable) {
            CheckReport folder{unreadable.first};
            report_check(&folder, "walk", CheckStatus::error, unreadable.second);
            worst = report_worse(worst, report_verdict(folder));
        }
        files.insert(files.end(), walk.files.begin(), walk.files.end());
    }
    *paths = std::move(files);
    return worst;
}

// True when `path` is the file of one of `paths` (spelt any way, or through
// a link).
bool main_same_file(const std::string &path, const std::vector<std::string> &paths)
{
    for (const std::string &other : paths) {
        std::error_code error;
        if (std::filesystem::equivalent(platform_names_path(path), platform_names_path(other), error))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The names as the user typed them, not as the ANSI code page gives them.
    std::vector<std::string> arguments;
    std::string refusal;
    if (!platform_names_arguments(argc, argv, &arguments, &refusal))
        return static_cast<int>(main_usage_error(refusal));
    std::vector<char *> words{argv[0]};
    for (std::string &argument : arguments)
        words.push_back(&argument[0]);
    CheckRun run{{}, false, {}};
    std::vector<std::string> dat_paths;
    CLI::App app{"", program};
    app.set_help_flag("--help,-h");
    app.set_version_flag("--version", "quorvantil-check " QUORVANTIL_VERSION);
    // One DAT per --dat, so that `--dat x.dat FILE` leaves FILE alone.
    CLI::Option *dat = app.add_option("--dat", dat_paths)->allow_extra_args(false);
    bool no_dat = false;
    app.add_flag("--no-dat", no_dat)->excludes(dat);
    bool recurse = false;
    app.add_flag("-r", recurse);
    unsigned jobs = check_jobs_default();
    app.add_option("--jobs,-j", jobs)->check(CLI::Range(1u, check_jobs_most));
    bool missing_listed = false;
    app.add_flag("--missing", missing_listed);
    std::string fixdat;
    app.add_option("--fixdat", fixdat)->allow_extra_args(false);
    app.add_option("FILE", run.paths);
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::CallForHelp &) {
        std::fputs(usage_text, stdout);
        return static_cast<int>(CheckExit::passed);
    } catch (const CLI::ParseError &error) {
        if (error.get_exit_code() == 0)
            return static_cast<int>(app.exit(error) == 0 ? CheckExit::passed : CheckExit::usage);
        return main_usage_error(usage_line_what(error));
    }
    if (run.paths.empty())
        return main_usage_error("no FILE given");
    if (app.count("--fixdat") > 0 && fixdat.empty())
        return main_usage_error("--fixdat needs the name of the DAT to write");

    CheckVerdict worst = CheckVerdict::passed;
    std::string folder, reason;
    if (dat_paths.empty() && !no_dat && dat_folder_path(&folder, &reason) &&
        !dat_folder_files(folder, &dat_paths, &reason)) {
        CheckReport report{folder};
        report_check(&report, "dat", CheckStatus::error, reason);
        worst = report_worse(worst, report_verdict(report));
    }
    run.dat_wanted = !dat_paths.empty();
    for (const std::string &dat : dat_paths) {
        std::vector<std::string> skipped;
        std::string error;
        const bool loaded = dat_index_load(dat, &run.dats, &skipped, &error);
        // A malformed entry costs itself alone: one line, the rest serves.
        CheckReport report{dat};
        for (const std::string &entry : skipped)
            report_check(&report, "dat", CheckStatus::warn, entry);
        if (!loaded) {
            // One line for a DAT that cannot be used, and no result line;
            // the files are still checked against the others.
            report_check(&report, "dat", CheckStatus::error, error);
            worst = report_worse(worst, report_verdict(report));
        }
    }
    if (recurse)
        worst = report_worse(worst, main_walk(&run.paths));
    // The fixdat takes the place of what stands at its name, which must not
    // be a DAT or a file this run reads.
    if (!fixdat.empty() && (main_same_file(fixdat, dat_paths) || main_same_file(fixdat, run.paths)))
        return main_usage_error("--fixdat " + fixdat +
                                " is a file this run reads (a DAT or a file checked); name another "
                                "file");
    run.held = true;
    const bool summary = recurse || missing_listed || app.count("--fixdat") > 0;
    std::vector<CheckFacts> facts;
    worst = report_worse(worst, check_paths_run(run.paths, run, jobs, summary ? &facts : nullptr));
    if (summary) {
        const std::vector<std::size_t> missing = summary_missing(run.dats, facts);
        SummaryFixdat written{fixdat, false, ""};
        if (!fixdat.empty())
            written.written = summary_fixdat_write(fixdat, run.dats, missing, &written.reason);
        worst = report_worse(worst, summary_print(run.dats, facts, missing, missing_listed, written));
    }
    return static_cast<int>(report_exit_of(worst));
}
