// A title as the console shows it.  The reader's bytes reach the terminal,
// so a garbled header could drive it (ESC, BEL): each control byte and DEL
// shows as '?'.  So does each byte of 0x80 and above (the colour flag in a
// title's 16th byte, say), which a terminal would take for a C1 control or
// broken UTF-8.  gametitle itself keeps the bytes, for the file names, whose
// own rule bars them.
#ifndef QUORVANTIL_CONSOLE_TITLE_H
#define QUORVANTIL_CONSOLE_TITLE_H

#include <string>

std::string console_title_make(const char *title);

#endif
