#include "image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Closes the file on every way out of image_read.
struct OpenFile {
    std::FILE *handle;
    ~OpenFile()
    {
        if (handle != nullptr)
            std::fclose(handle);
    }
};

std::string image_extension_lower(const std::string &path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t separator = path.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return "";
    std::string extension = path.substr(dot);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

} // namespace

ImageKind image_kind_of(const std::string &path)
{
    const std::string extension = image_extension_lower(path);
    if (extension == ".gb" || extension == ".gbc")
        return ImageKind::rom;
    if (extension == ".sav")
        return ImageKind::save;
    return ImageKind::other;
}

bool image_read(const std::string &path, std::vector<unsigned char> *bytes, std::string *error)
{
    bytes->clear();
    errno = 0;
    OpenFile file{std::fopen(path.c_str(), "rb")};
    if (file.handle == nullptr) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    unsigned char chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.handle);
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(file.handle)) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}
