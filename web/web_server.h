// quorvantil-web's HTTP side: the listening socket, a thread for each
// connection, and the API's routes on top of web_rules and web_jobs.
#ifndef QUORVANTIL_WEB_SERVER_H
#define QUORVANTIL_WEB_SERVER_H

#include "web_rules.h"

#include <string>

struct WebServerConfig {
    WebListen listen;
    std::string token;   // hex, as the first line gives it
    std::string version; // the program's
    bool test_jobs = false;
};

// The largest upload: the largest ROM image (8 MiB) and a margin.
constexpr long long web_upload_most = 8LL * 1024 * 1024 + 64 * 1024;
// The folder, in the working folder, where uploads are kept under names the
// server picks.
extern const char web_upload_folder[];

// Binds the listening socket; *port is the port bound (the one the system
// picked for port 0).  False with the reason.
bool web_server_open(const WebServerConfig &config, int *port, std::string *reason);

// Serves until the process is interrupted, then returns.
void web_server_run();

#endif
