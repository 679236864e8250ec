// One end-to-end session with a real program: the fixture that the client,
// fault, simulator and Wine tests share.
//
// A test attaches readers it plays itself (device_attach: a raw pty whose
// port side is linked as scratch/COM<n>) or points a COM port at a path of
// its choosing (port_map, or simulator_start for quorvantil-sim), then starts
// the program in scratch/work.  The same test runs the native program or,
// with target set to wine, the cross-built .exe in a Wine prefix of its own,
// its COM ports mapped in the prefix's registry.  Natively every COM port the
// test did not map leads to a path where nothing is, so no test opens a real
// serial device of the machine.
//
// The console is read in steps: console_seen marks what a test has already
// accounted for, and each wait looks only past it and moves it past what it
// found.  Console texts are written with LF; console() gives them as the
// target prints them.
#ifndef QUORVANTIL_TESTS_E2E_SESSION_H
#define QUORVANTIL_TESTS_E2E_SESSION_H

#include "e2e_support.h"
#include "sim_support.h"
#include "windows_versions.h"
#include "wine_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

enum class E2eTarget { native, wine };

// "Native" or "Wine", the end of a case's name that runs on both: the Wine
// half is discovered, labelled and given its prefix by that name.
std::string e2e_target_name(const testing::TestParamInfo<E2eTarget> &info);

// Expects the cross-built `exe` to import exactly `dlls` (lower-case, in
// order) and no function that Windows `oldest` lacks; skips when its import
// table cannot be read, unless Wine is required.
void expect_exe_imports_only(const std::string &exe, WindowsVersion oldest,
                             const std::vector<std::string> &dlls);

// Generous limits: Wine starts slowly, and CI machines are shared.  Only a
// failing test waits them out.
constexpr std::chrono::seconds session_start_limit{30}; // start, 2 s settle, first command
constexpr std::chrono::seconds session_reply_limit{20}; // a command or text after a step
constexpr std::chrono::seconds session_dump_limit{30};  // a dump and its 2.45 s of silence
constexpr std::chrono::seconds session_exit_limit{20};

struct SessionDevice {
    int com_number;
    Pty pty;
    std::string link; // the port side as scratch/COM<n>
};

class E2eSession : public testing::Test {
protected:
    // What the session runs; a fixture for another program or platform sets
    // these in its constructor.
    E2eTarget target = E2eTarget::native;
    std::string program_native = path_quorvantil();
    std::string program_exe = path_quorvantil_exe();
    std::vector<std::string> program_args; // after the program's own name
    // Before program_args at every start: options a fixture's program always
    // takes.
    std::vector<std::string> program_lead_args;
    // "NAME=value" entries the program runs with, over the session's own.
    std::vector<std::string> program_env;

    void SetUp() override;
    void TearDown() override;

    // A reader on COM<com_number>, played by the test; returns its side.
    int device_attach(int com_number);
    // The reader on COM<com_number> is unplugged: its port hangs up.
    void device_unplug(int com_number);
    // COM<com_number> leads to `device_path`, which the test does not play.
    void port_map(int com_number, const std::string &device_path);
    // Starts quorvantil-sim with `args` in the work folder, its port linked
    // as COM1; `simulator` holds it.
    void simulator_start(const std::vector<std::string> &args);

    // Starts the program as `client`.
    void program_start();
    // Starts one more program on the same ports, after `client`.
    Child &program_start_another();
    // Starts the program with a reader on COM1 (`reader`), answers its first
    // header query with `reply` and waits for the menu.
    void session_start(const std::string &reply);
    // Answers the header query of the reader on `master` and waits for the
    // menu that follows.
    void header_answer(int master, const std::string &reply);

    // Text as this target prints it: CR LF line ends on Windows.
    std::string console(const std::string &text) const;
    // Waits for `text` past console_seen and moves past it.
    bool console_wait(const std::string &text, std::chrono::milliseconds limit);
    // The console from console_seen up to and with `until` (moving past
    // it); when it does not come, what came and a note saying so.
    std::string console_next(const std::string &until = console_menu,
                             std::chrono::milliseconds limit = session_reply_limit);
    // Sends `line` and returns console_next(until).
    std::string choose(const std::string &line, const std::string &until = console_menu,
                       std::chrono::milliseconds limit = session_reply_limit);
    void menu_wait();
    // The reader on `master` receives `command` and nothing before it.
    void device_expect(int master, const std::string &command,
                       std::chrono::milliseconds limit = session_reply_limit);
    // Chooses a dump with `choice`, plays the reader on `master`: expects
    // `command`, sends `image`, then waits out the silence that ends it.
    // *transcript gets the console from the choice to "Finished".
    void dump_play(int master, const std::string &choice, const std::string &command,
                   const std::string &image, std::string *transcript = nullptr);
    // Chooses Exit: status 0, nothing on standard error.
    void exit_choose();

    std::string work_path(const std::string &name) const { return work_dir + "/" + name; }

    std::string scratch;
    std::string work_dir; // the program's working folder
    std::string prefix;   // the Wine prefix, "" natively
    std::vector<SessionDevice> devices;
    std::vector<WinePortMapping> mappings;
    int reader = -1; // the reader of session_start
    Child client;
    std::deque<Child> others; // a deque: references stay valid as it grows
    SimRun simulator;
    std::size_t console_seen = 0; // client output already accounted for

private:
    Child program_launch();
};

#endif
