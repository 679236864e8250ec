// Reading an image file whole, in binary mode, and telling from its name
// whether it is a ROM image (.gb, .gbc) or a save image (.sav).  The case of
// the extension does not matter: dumps copied from other machines are often
// upper case.
#ifndef QUORVANTIL_CHECK_IMAGE_FILE_H
#define QUORVANTIL_CHECK_IMAGE_FILE_H

#include <string>
#include <vector>

enum class ImageKind { rom, save, other };

ImageKind image_kind_of(const std::string &path);

// Reads the whole file into *bytes; on failure returns false and puts the
// reason, as the system words it, in *error.
bool image_read(const std::string &path, std::vector<unsigned char> *bytes, std::string *error);

#endif
