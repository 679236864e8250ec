// A title as the console shows it.  The reader's bytes reach the terminal,
// so a garbled header could drive it (ESC, BEL): each control byte and DEL
// shows as '?'.  gametitle itself keeps the bytes, for the file names,
// whose own rule bars them.
#ifndef QUORVANTIL_CONSOLE_TITLE_H
#define QUORVANTIL_CONSOLE_TITLE_H

#include <string>

std::string console_title_make(const char *title);

#endif
