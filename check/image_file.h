// Reading an image file whole, in binary mode, and telling from its name
// whether it is a ROM image (.gb, .gbc) or a save image (.sav).  The case of
// the extension does not matter: dumps copied from other machines are often
// upper case.
//
// Only a regular file is read, and never more than a bound the caller sets:
// the file is opened without waiting (a FIFO opens at once on POSIX), then
// fstat on the open descriptor tells what it is, so a name swapped between
// the look and the open cannot slip a FIFO or a device past the check.  The
// bound is kept while reading, too, for a file that grows or that reports no
// size (as /proc files do).
#ifndef QUORVANTIL_CHECK_IMAGE_FILE_H
#define QUORVANTIL_CHECK_IMAGE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

enum class ImageKind { rom, save, other };

// Far above the largest Game Boy ROM (8 MiB): a larger file is not an image.
constexpr std::size_t image_max_bytes = std::size_t(64) << 20;

ImageKind image_kind_of(const std::string &path);
// True when `path` ends in .gb or .gbc, in any case.
bool image_is_rom_name(const std::string &path);

// Reads the whole file into *bytes; on failure returns false and puts the
// reason in *error: "cannot open: ...", "not a regular file (a FIFO)",
// "too large: more than ...", "cannot read: ...".
bool image_read(const std::string &path, std::size_t max_bytes, std::vector<unsigned char> *bytes,
                std::string *error);

#endif
