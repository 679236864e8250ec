// Running the cross-built quorvantil.exe under Wine, one private prefix per
// test.
//
// Making a Wine prefix from nothing takes several seconds, so one template
// prefix is made once per Wine version, in the user's cache
// (~/.cache/quorvantil, or QUORVANTIL_WINE_CACHE), by wine_template_ensure,
// guarded by a lock so parallel tests wait for one builder; each test gets a
// copy of it: the registry files are copied, the large and read-only drive_c
// tree is hard-linked.  A test then maps its COM ports to device paths through the
// Ports key of Wine's registry (wine_ports_map), which Wine reads when its
// server starts, so the server is stopped after the change and the program's
// own start brings up a fresh one.  wine_server_stop ends a prefix's server
// and everything running in it.
#ifndef QUORVANTIL_TESTS_WINE_SUPPORT_H
#define QUORVANTIL_TESTS_WINE_SUPPORT_H

#include <string>
#include <utility>
#include <vector>

// Why the Wine tests of `exe` cannot run here ("" when they can): no .exe
// given to the build, or no wine on PATH.
std::string wine_missing_reason(const std::string &exe);
// True when QUORVANTIL_REQUIRE_WINE=1: a missing Wine is then a failure.
bool wine_required();

// Absolute path of a program found on PATH, "" when there is none.
std::string program_find(const std::string &name);

// The environment entries every Wine process of the prefix runs with.
std::vector<std::string> wine_env(const std::string &prefix);

// Makes the template prefix unless a usable one exists; "" on success,
// otherwise what went wrong.
std::string wine_template_ensure();
// Fills the empty folder `prefix` with a copy of the template; "" on success.
std::string wine_prefix_make(const std::string &prefix);

// COM port number (1 for COM1) and the device path Wine opens for it.
using WinePortMapping = std::pair<int, std::string>;
// Writes the mappings into the prefix's Ports key and stops its server so
// the next start sees them; "" on success.
std::string wine_ports_map(const std::string &prefix,
                           const std::vector<WinePortMapping> &mappings);
// Ends the prefix's server and every process in it; waits a bounded time.
void wine_server_stop(const std::string &prefix);

// The text as the Windows runtime prints it: every LF preceded by a CR.
std::string text_lf_to_crlf(const std::string &text);

#endif
