// Support for the simulator's tests: a running quorvantil-sim with its port,
// and that port opened as a client would open it.
#ifndef QUORVANTIL_TESTS_SIM_SUPPORT_H
#define QUORVANTIL_TESTS_SIM_SUPPORT_H

#include "e2e_support.h"
#include "sim_cart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

struct SimRun {
    Child child;
    std::string port; // the path the simulator printed
};

// Starts quorvantil-sim with `args` in `cwd` and waits for its port line; the
// port is "" (and the test has failed) when none came.
SimRun sim_start(const std::vector<std::string> &args, const std::string &cwd);
// Stops it as Ctrl-C would (SIGTERM) and returns its exit status.
int sim_stop(SimRun &run);

// Opens a port raw and non-blocking, as the client does; -1 on failure.
int port_open_raw(const std::string &path);
// True when the far end of the port has gone (hang-up) within `limit`.
bool port_wait_hangup(int fd, std::chrono::milliseconds limit);

std::string bytes_text(const Bytes &bytes);
// Success when equal; else the sizes and the first differing offset, never
// the bytes themselves (images run to megabytes).
testing::AssertionResult same_bytes(const std::string &got, const std::string &expected);
Bytes text_bytes(const std::string &text);

// How many times `event` stands in the simulator's log.
std::size_t sim_log_count(const std::string &log_path, const std::string &event);

// A scratch folder named after the running test.
std::string sim_scratch();

#endif
