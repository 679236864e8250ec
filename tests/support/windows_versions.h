// The oldest Windows a cross-built program promises to start on, and the
// imports that would break that promise.  The loader of an older Windows
// refuses a program that imports a function its DLLs lack, before main, and
// Wine has them all, so this is checked on the file: each program names its
// oldest Windows (the console, the command line and the checker XP; a
// program that uses std::thread, whose winpthreads imports GetTickCount64,
// at least Vista) and its import table is held against the table of
// functions that came later.
#ifndef QUORVANTIL_TESTS_WINDOWS_VERSIONS_H
#define QUORVANTIL_TESTS_WINDOWS_VERSIONS_H

#include "pe_image.h"

#include <string>
#include <vector>

enum class WindowsVersion { xp, vista, seven, eight, ten };

const char *windows_version_name(WindowsVersion version);

// The highest subsystem version (major * 100 + minor) the loader of
// `version` accepts: XP's is 5.1, Vista's 6.0.
unsigned windows_subsystem_most(WindowsVersion version);

// What `image` imports that a Windows at `oldest` lacks, each as
// "dll: function (since VERSION)"; empty when it starts there.
std::vector<std::string> pe_imports_newer_than(const PeImage &image, WindowsVersion oldest);

#endif
