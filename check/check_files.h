// The checks of one file, chosen by its kind: a ROM image gets its header
// decoded, both checksums and its size checked; a save image gets its size
// checked against the RAM size code of its ROM image; every readable file
// gets its CRC32 and SHA-1, the forms dump databases list good images in.
#ifndef QUORVANTIL_CHECK_CHECK_FILES_H
#define QUORVANTIL_CHECK_CHECK_FILES_H

#include <string>
#include <vector>

// Reports every check of `path`; `command_line_paths` are all the files
// named, among which a save image looks for its ROM image.
void check_file(const std::string &path, const std::vector<std::string> &command_line_paths);

#endif
