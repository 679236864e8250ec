// The names of files as the user gave them, and the text that carries them
// to the user.
//
// On POSIX a name is the bytes the system takes, and these calls hand them
// on as they are.  On Windows every name is held in UTF-8: the arguments
// are taken from the wide command line, and the file calls give the system
// the name in UTF-16.  Nothing goes through the ANSI code page, whose
// conversion quietly puts a look-alike in place of a character it lacks (l
// for the Polish ł) and so names another file.  A name printed reaches a
// console as its characters (WriteConsoleW), and a pipe or a file in the
// ANSI code page, where a character the page lacks shows as '?', never as
// a look-alike.
//
// CMake adds platform_names.cpp and platform_names_win32.cpp or
// platform_names_posix.cpp.
#ifndef QUORVANTIL_PLATFORM_NAMES_H
#define QUORVANTIL_PLATFORM_NAMES_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// UTF-16 to UTF-8; false for a lone surrogate, which a Windows name may
// hold and UTF-8 cannot.
bool platform_names_utf8_of(const std::u16string &wide, std::string *utf8);

// UTF-8 to UTF-16; false for bytes that are not well-formed UTF-8.
bool platform_names_utf16_of(const std::string &utf8, std::u16string *wide);

// The program's arguments after its name as the user gave them.  False for
// an argument no name can hold, with the line that says which (without the
// program's name in front).
bool platform_names_arguments(int argc, char **argv, std::vector<std::string> *arguments,
                              std::string *refusal);

// The path of a name, and the name of a path: false for a path the
// programs cannot name (on Windows a lone surrogate).
std::filesystem::path platform_names_path(const std::string &name);
bool platform_names_of_path(const std::filesystem::path &path, std::string *name);

// Prints text (names in the programs' own encoding) to stdout or stderr
// as fputs would.
void platform_names_print(std::FILE *stream, const std::string &text);
// MinGW's C++ runtime formats through its own ANSI printf, not msvcrt's.
#if defined(__MINGW32__)
void platform_names_printf(std::FILE *stream, const char *format, ...)
    __attribute__((format(gnu_printf, 2, 3)));
#else
void platform_names_printf(std::FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
#endif

#endif
