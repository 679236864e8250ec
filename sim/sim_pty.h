// The simulator's end of the serial line: a pseudo-terminal pair.
//
// The master side is the device's; the slave side is the port the client
// opens.  The simulator keeps a slave descriptor of its own open for its whole
// life, so that the line stays up while the client closes and reopens the
// port, and the master never reads end-of-file between two client runs.  It
// never locks that descriptor: the client locks the port when it opens it.
#ifndef QUORVANTIL_SIM_PTY_H
#define QUORVANTIL_SIM_PTY_H

#include <string>

struct SimPty {
    int master = -1;        // non-blocking, close-on-exec
    int slave_keep = -1;    // held open, never read
    std::string slave_path; // what the client opens
    std::string link_path;  // symbolic link to slave_path, "" when none
};

// Opens a raw pair (no echo, no translation, no signals, 8N1 at 57600).
// False, with *error set, on failure.
bool simpty_open(SimPty *pty, std::string *error);
// Makes `link_path` a symbolic link to the port, replacing an old link there.
bool simpty_link(SimPty *pty, const std::string &link_path, std::string *error);
// Closes both sides (the client sees the line hang up) and removes the link.
void simpty_close(SimPty *pty);

#endif
