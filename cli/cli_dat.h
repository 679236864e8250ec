// quorvantil-cli dat: the user's DAT folder (check/dat_folder.h).
//   dat add FILE...   checks each DAT and copies it in, replacing an older
//                     version of it (a DAT of the same name)
//   dat list          one line a DAT: its file, name, version and entries
//   dat remove NAME   removes the DATs of that name or file name
// Opens no port.
#ifndef QUORVANTIL_CLI_DAT_H
#define QUORVANTIL_CLI_DAT_H

#include "cli_output.h"

#include <string>
#include <vector>

struct CliDatOptions {
    std::string action;             // add, list or remove
    std::vector<std::string> words; // the FILEs of add, the NAME of remove
    bool json = false;              // --json: an object a line instead of the text
};

// Its messages go to `job`, which has no port.
CliExit cli_dat_run(const BackupJob &job, const CliDatOptions &options);

#endif
