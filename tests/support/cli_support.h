// Running quorvantil-cli in the tests: to its end with its output collected,
// with standard error on a pseudo-terminal where the test wants a terminal,
// and in a session of the shared fixture against a simulator of its own.
#ifndef QUORVANTIL_TESTS_CLI_SUPPORT_H
#define QUORVANTIL_TESTS_CLI_SUPPORT_H

#include "e2e_session.h"
#include "sim_support.h"

#include <chrono>
#include <string>
#include <vector>

std::string path_quorvantil_cli();
std::string path_quorvantil_cli_exe(); // the cross-built one, "" when not given
std::string quorvantil_cli_version();  // what --version must print after the name
std::string path_readme();             // the project's README.md
std::string path_box_script();         // examples/box-backup.sh, beside the README

// The settle and quiet the tests give the simulator, which starts at once
// and never sends unasked, in place of the 2 s a real reader needs and the
// 2.45 s that prove a dump has ended: options to put before the command.
const std::vector<std::string> &cli_settle_args();
// argv with cli_settle_args() after the program's name.
std::vector<std::string> cli_settled(std::vector<std::string> argv);
// The quorvantil-cli the box script finds on PATH, made in the new folder
// CLI_DIR: the real one with cli_settle_args(), so that its runs against the
// simulator do not wait 4.45 s each.
void box_cli_make(const std::string &cli_dir);

// A cartridge of 2 KiB save RAM, for the save cases whose fault shows in a
// small save as well as in a large one: an upload takes 32 blocks where the
// demo's 8 KiB take 128.  small_cart_ram() is the RAM it starts with.
constexpr std::size_t small_cart_ram_size = 2048;
extern const char small_cart_title[];
std::string small_cart_ram();

bool contains(const std::string &text, const std::string &part);

struct CliRun {
    int status = -1; // exit status, -1 when it had to be killed
    std::string out;
    std::string err; // standard error, or what its terminal received
};

// Runs argv in `cwd` with `input` on standard input (then closed).
CliRun cli_run(const std::vector<std::string> &argv, const std::string &cwd,
               const std::vector<std::string> &env = {}, const std::string &input = "",
               std::chrono::milliseconds limit = std::chrono::seconds(90));
// The same with standard error on a pseudo-terminal, standard input empty.
CliRun cli_run_tty_stderr(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::string> &env = {},
                          std::chrono::milliseconds limit = std::chrono::seconds(90));

// A session of the shared end-to-end fixture with quorvantil-cli as its
// program (quorvantil-cli.exe under Wine when a fixture sets the target):
// `dir` is the program's working folder, `link` the simulator's port
// (linked as COM1, as the session maps it).  Every run takes
// cli_settle_args() unless a test clears program_lead_args.
class CliSession : public E2eSession {
protected:
    std::string dir;
    std::string link;

    CliSession();
    void SetUp() override;
    std::string path(const std::string &name) const { return work_path(name); }
    // Starts the simulator, fast unless told, logging to sim.log, its
    // uploads to received.sav.
    void sim_begin(std::vector<std::string> args = {}, bool fast = true);
    // The same with the small cartridge in place of the demo.
    void sim_begin_small(std::vector<std::string> args = {});
    // Runs the program with `args` to its end, `input` on standard input.
    CliRun program_run(const std::vector<std::string> &args, const std::string &input = "");
    // The same on COM1.
    CliRun cli(std::vector<std::string> args, const std::string &input = "");
    // How many times the simulator received the command `name`.
    std::size_t commands(const std::string &name) const;
};

// The same session for a case that shows the same on Windows, run natively
// and as quorvantil-cli.exe under Wine: a test program instantiates it over
// both targets, named by e2e_target_name.
class CliBoth : public CliSession, public testing::WithParamInterface<E2eTarget> {
protected:
    CliBoth() { target = GetParam(); }
};

#endif
