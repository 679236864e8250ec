// Running quorvantil-cli in the tests: to its end with its output collected,
// with standard error on a pseudo-terminal where the test wants a terminal,
// and against a simulator of its own with a fixed link to its port.
#ifndef QUORVANTIL_TESTS_CLI_SUPPORT_H
#define QUORVANTIL_TESTS_CLI_SUPPORT_H

#include "sim_support.h"

#include <chrono>
#include <string>
#include <vector>

std::string path_quorvantil_cli();
std::string path_quorvantil_cli_exe(); // the cross-built one, "" when not given
std::string quorvantil_cli_version();  // what --version must print after the name
std::string path_readme();             // the project's README.md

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

// A test with a simulator of its own: `dir` is its scratch folder, `link`
// the fixed name of the simulator's port in it.
class CliSimTest : public testing::Test {
protected:
    std::string dir;
    std::string link;
    SimRun sim;

    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir + "/" + name; }
    // Starts the simulator, fast, logging to sim.log, uploads to received.sav.
    void sim_begin(std::vector<std::string> args = {});
    // Runs quorvantil-cli on the simulator's port.
    CliRun cli(std::vector<std::string> args, const std::string &input = "",
               const std::vector<std::string> &env = {});
    std::size_t commands(const std::string &name) const;
};

#endif
