// write-ram: a save into the cartridge, backed up before and read back after.
//
// In order: the file is read whole (refused when it is no save; a FILE
// named is read before the port opens as well); its size must be the
// header's RAM size unless --force, and is never more than it, which the
// reader would not take (a save of a cartridge with a clock may hold a clock
// footer after it, which is not written); the console's confirmation is
// asked unless --yes; the cartridge's save is dumped to a backup beside
// the file (written atomically; a failed or short backup stops the command)
// unless --no-backup; the save is uploaded; it is read back and compared
// byte for byte with what was sent unless --no-verify.  A difference is exit
// 1, with its first offset, its count and the backup's name.
#ifndef QUORVANTIL_CLI_WRITE_H
#define QUORVANTIL_CLI_WRITE_H

#include "cli_output.h"
#include "reader_header.h"

#include <string>

struct CliWriteOptions {
    std::string file; // "" for the console's name
    bool yes = false;
    bool no_backup = false;
    bool no_verify = false;
    bool force = false;
};

// A FILE named on the command line, read before the port opens (opening it
// resets many boards): false after saying why it is no save to write.
bool cli_write_ram_file_check(const std::string &file);

// Returns the exit status.
CliExit cli_write_ram(int port, const ReaderHeader &header, const CliWriteOptions &options);

#endif
