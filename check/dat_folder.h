// The user's DAT folder: the DATs `quorvantil-cli dat add` checked and
// copied there, which dump-rom and quorvantil-check use when no --dat is
// given.  It is dats/ in the user's data folder for quorvantil
// ($XDG_DATA_HOME/quorvantil/dats, ~/.local/share/quorvantil/dats by
// default, %APPDATA%\quorvantil\dats on Windows).  Every regular file in it
// whose name does not start with a dot is a DAT; a DAT is copied in through
// a hidden temporary name, so a copy cut short is never taken for one.
#ifndef QUORVANTIL_CHECK_DAT_FOLDER_H
#define QUORVANTIL_CHECK_DAT_FOLDER_H

#include "dat_index.h"

#include <cstddef>
#include <string>
#include <vector>

// The folder's path; false when the environment names no data folder.
bool dat_folder_path(std::string *folder, std::string *reason);

// The paths of the folder's DATs, sorted by file name; a folder not made
// yet holds none.
bool dat_folder_files(const std::string &folder, std::vector<std::string> *paths,
                      std::string *reason);

// One DAT of the folder, as loaded.
struct DatFolderItem {
    std::string path;
    DatHeader header;
    std::size_t entries = 0;
    std::vector<std::string> skipped; // its malformed entries, as dat_index_load says them
    std::string error;                // why it could not be loaded, "" when it was
};

// Each DAT of the folder, in the order of dat_folder_files.
bool dat_folder_list(const std::string &folder, std::vector<DatFolderItem> *items,
                     std::string *reason);

// Loads the DAT at `source` and, when it loads, copies it into the folder
// (made if need be) under its own file name, replacing the DATs there of
// the same header name (an older version) or file name.  *added describes
// it (its error when it does not load: then false, and nothing is copied);
// *replaced names the files it replaced.
bool dat_folder_add(const std::string &folder, const std::string &source, DatFolderItem *added,
                    std::vector<std::string> *replaced, std::string *reason);

// Removes the DATs whose header name or file name is `name`; *removed
// names their files.  False when there is none.
bool dat_folder_remove(const std::string &folder, const std::string &name,
                       std::vector<std::string> *removed, std::string *reason);

#endif
