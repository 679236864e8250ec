// Opening and reading the files the checker is given, and telling from a
// name whether it is a ROM image (.gb, .gbc) or a save image (.sav).  The
// case of the extension does not matter: dumps copied from other machines
// are often upper case.
//
// Only a regular file is read, and never more than a bound the caller sets:
// the file is opened without waiting (a FIFO opens at once on POSIX), then
// fstat on the open descriptor tells what it is, so a name swapped between
// a look and the open cannot slip a FIFO or a device past the check.  The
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

// The descriptor of the regular file at `path`, whose size fstat gives as
// at most max_bytes (in *size); -1 with the reason in *error otherwise:
// "cannot open: ...", "not a regular file (a FIFO)", "too large: ...".
int image_open(const std::string &path, std::size_t max_bytes, std::size_t *size,
               std::string *error);
// What one read gives, at most `count` bytes: 0 at the end, -1 on failure
// with "cannot read: ..." in *error; a read that a signal broke off is made
// again.
long image_read_some(int fd, unsigned char *into, std::size_t count, std::string *error);
void image_close(int fd);
std::string image_too_large(std::size_t max_bytes);

// Reads the whole file into *bytes; false with the reason in *error, which
// may also be "too large: ..." and "cannot read: ...".
bool image_read(const std::string &path, std::size_t max_bytes, std::vector<unsigned char> *bytes,
                std::string *error);
// Reads the file's first `count` bytes, or all of a shorter file.
bool image_read_head(const std::string &path, std::size_t count,
                     std::vector<unsigned char> *bytes, std::string *error);

// Writes `size` bytes to `path` whole or not at all: into `temporary`
// (created anew), synced, then renamed over `path`; false with the reason.
bool image_write_whole(const std::string &path, const std::string &temporary,
                       const unsigned char *bytes, std::size_t size, std::string *reason);

#endif
