#include "save_file.h"

#include "platform_file.h"

bool save_file_read(const std::string &path, std::vector<unsigned char> *save, std::string *reason)
{
    save->clear();
    PlatformFileError error;
    int fd = platform_file_open_regular(path.c_str(), &error);
    if (fd == -1) {
        *reason = platform_file_strerror(error);
        return false;
    }
    // One byte past the cap tells a file at the cap from a larger one
    // without trusting a size that may change while it is read.
    std::vector<unsigned char> bytes(SAVE_FILE_MAX + 1);
    std::size_t held = 0;
    long got = 0;
    while (held < bytes.size() &&
           (got = platform_file_read(fd, bytes.data() + held, bytes.size() - held, &error)) > 0)
        held += static_cast<std::size_t>(got);
    platform_file_close(fd);

    if (got < 0) {
        *reason = platform_file_strerror(error);
        return false;
    }
    if (held == 0) {
        *reason = "the file is empty";
        return false;
    }
    if (held > SAVE_FILE_MAX) {
        *reason = "larger than " + std::to_string(SAVE_FILE_MAX / 1024) +
                  " KiB, too large for a save";
        return false;
    }
    bytes.resize(held);
    save->swap(bytes);
    return true;
}
