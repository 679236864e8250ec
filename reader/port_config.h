// config.ini: the port index as decimal text in its first two characters,
// read by atoi's rules ("3\r\n" is COM4, "123" reads as 12, "x" as 0).  A
// UTF-8 byte order mark is skipped and a UTF-16 file read by its characters,
// as Windows editors write them.  The console and the command line read it
// alike.
#ifndef QUORVANTIL_PORT_CONFIG_H
#define QUORVANTIL_PORT_CONFIG_H

constexpr const char port_config_file[] = "config.ini";

// The index the file at `path` holds, or `fallback` when it cannot be opened
// or is no regular file (a FIFO, a device, a folder).
int port_config_read(const char *path, int fallback);

#endif
