// The rule that turns a cartridge title into the name of a transfer file: a
// plain file in the working directory, never a path, whatever the reader sent.
#ifndef QUORVANTIL_TRANSFER_NAME_H
#define QUORVANTIL_TRANSFER_NAME_H

#include <cstddef>

constexpr std::size_t TITLE_NAME_MAX = 20; // characters of a title in a file name
constexpr std::size_t TRANSFER_NAME_MAX_LEN = 24;

// Whether the system the program runs on keeps Windows' rules for names.
#if defined(_WIN32)
constexpr bool transfer_name_windows_rules = true;
#else
constexpr bool transfer_name_windows_rules = false;
#endif

// The transfer name of `title`: its first 20 characters, each character that
// a file name may not hold (controls, bytes of 0x80 and above) replaced by
// '_', then `extension`.  A 16th byte of 0x80 or 0xC0 is the colour flag and
// is left out.  With
// windows_rules, a name that Windows would take for a device (CON, NUL, COM1,
// ... with any extension or trailing spaces) gets a leading '_' in place of
// the 20th character.  `out` holds TRANSFER_NAME_MAX_LEN + 1 characters.
void transfer_name_make(const char *title, const char *extension, bool windows_rules,
                        char *out);

// True when `title` gives a file no name of its own: nothing, or spaces
// alone, in the part a name keeps (the colour flag aside).  Such a name
// would be ".gb", hidden from a listing, or spaces that Windows' Explorer
// cannot even delete.
bool transfer_name_untitled(const char *title);

// What the console names the files of such a title: untitled.gb, untitled.sav.
constexpr char TRANSFER_NAME_UNTITLED[] = "untitled";

#endif
