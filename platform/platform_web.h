// What the web server needs of the system beyond the others' calls: random
// bytes for its token, and the user's browser started on its address.
#ifndef QUORVANTIL_PLATFORM_WEB_H
#define QUORVANTIL_PLATFORM_WEB_H

#include <cstddef>
#include <string>

// `count` bytes from the system's source of random numbers (/dev/urandom;
// RtlGenRandom on Windows, looked up at run time).  False with the reason.
bool platform_random_bytes(unsigned char *bytes, std::size_t count, std::string *reason);

// Starts the user's browser on `url` (xdg-open, or open on macOS;
// ShellExecuteW on Windows) without waiting for it.  `url` is the server's
// own address, never text from outside.  False with the reason.
bool platform_browser_open(const std::string &url, std::string *reason);

#endif
