// The checks of one file, chosen by its kind, from one scan of it: a ROM
// image gets its header decoded and checked and its size checked; a save
// image gets its size
// checked against the RAM size code of its ROM image; every readable file
// gets its CRC32, MD5, SHA-1 and SHA-256, and, when DATs were loaded, one
// line saying which entry of theirs it is, if any.
#ifndef QUORVANTIL_CHECK_CHECK_FILES_H
#define QUORVANTIL_CHECK_CHECK_FILES_H

#include "dat_index.h"

#include <string>
#include <vector>

struct CheckRun {
    std::vector<std::string> paths; // every file named, among which a save finds its ROM
    bool dat_wanted;                // --dat was given, whether or not a DAT loaded
    DatIndex dats;
};

// Reports every check of `path`.
void check_file(const std::string &path, const CheckRun &run);

#endif
