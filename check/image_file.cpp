#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// No open on Windows waits for a writer; binary mode keeps CR LF and Ctrl-Z.
constexpr int image_open_flags = _O_RDONLY | _O_BINARY;
using ImageStat = struct _stati64; // 64-bit sizes: plain _stat stops at 2 GiB
int image_fstat(int fd, ImageStat *status) { return _fstati64(fd, status); }
#else
// O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and the
// fstat below turns it away.  O_NOCTTY: a terminal named by mistake does not
// become this process's controlling terminal.
constexpr int image_open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
using ImageStat = struct stat;
int image_fstat(int fd, ImageStat *status) { return fstat(fd, status); }
#endif

// Closes the descriptor on every way out of a read.
struct ImageDescriptor {
    int fd;
    ~ImageDescriptor()
    {
        if (fd >= 0)
            image_close(fd);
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

// What a file that is not a regular one is, in the words the report uses.
const char *image_type_word(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return "a folder";
    case S_IFCHR:
        return "a character device";
#ifdef S_IFBLK
    case S_IFBLK:
        return "a block device";
#endif
#ifdef S_IFIFO
    case S_IFIFO:
        return "a FIFO";
#endif
#ifdef S_IFSOCK
    case S_IFSOCK:
        return "a socket";
#endif
    }
    return "of an unknown type";
}

std::string image_open_failure(const std::string &path, int reason)
{
#ifdef _WIN32
    // Windows refuses to open a folder as a file; say what it is instead.
    ImageStat status{};
    if (reason == EACCES && _stati64(path.c_str(), &status) == 0 &&
        (status.st_mode & S_IFMT) == S_IFDIR)
        return "not a regular file (a folder)";
#else
    (void)path;
#endif
    return std::string("cannot open: ") + std::strerror(reason);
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

bool image_is_rom_name(const std::string &path)
{
    return image_kind_of(path) == ImageKind::rom;
}

std::string image_too_large(std::size_t max_bytes)
{
    std::string text = "too large: more than " + std::to_string(max_bytes) + " bytes";
    if (max_bytes >= (1u << 20) && max_bytes % (1u << 20) == 0)
        text += " (" + std::to_string(max_bytes >> 20) + " MiB)";
    return text;
}

int image_open(const std::string &path, std::size_t max_bytes, std::size_t *size,
               std::string *error)
{
    ImageDescriptor file{open(path.c_str(), image_open_flags)};
    if (file.fd < 0) {
        *error = image_open_failure(path, errno);
        return -1;
    }
    ImageStat status{};
    if (image_fstat(file.fd, &status) != 0) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return -1;
    }
    if ((status.st_mode & S_IFMT) != S_IFREG) {
        *error = std::string("not a regular file (") + image_type_word(status.st_mode) + ")";
        return -1;
    }
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > max_bytes) {
        *error = image_too_large(max_bytes);
        return -1;
    }
    *size = static_cast<std::size_t>(status.st_size);
    const int fd = file.fd;
    file.fd = -1; // the caller's now
    return fd;
}

long image_read_some(int fd, unsigned char *into, std::size_t count)
{
    for (;;) {
#ifdef _WIN32
        const long got = _read(fd, into, static_cast<unsigned>(count));
#else
        const long got = static_cast<long>(read(fd, into, count));
#endif
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

void image_close(int fd)
{
    close(fd);
}

bool image_read(const std::string &path, std::size_t max_bytes, std::vector<unsigned char> *bytes,
                std::string *error)
{
    bytes->clear();
    std::size_t size = 0;
    ImageDescriptor file{image_open(path, max_bytes, &size, error)};
    if (file.fd < 0)
        return false;
    // Room for the size fstat gave and one byte more, which tells a file
    // that has grown since; a size of 0 may be a file that reports none.
    std::size_t room = size + 1;
    std::size_t held = 0;
    bytes->resize(room);
    for (;;) {
        if (held == room) {
            if (room > max_bytes) {
                bytes->clear();
                *error = image_too_large(max_bytes);
                return false;
            }
            room = std::min(room * 2 + 4096, max_bytes + 1);
            bytes->resize(room);
        }
        const long got = image_read_some(file.fd, bytes->data() + held, room - held);
        if (got == 0)
            break;
        if (got < 0) {
            bytes->clear();
            *error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        held += static_cast<std::size_t>(got);
    }
    bytes->resize(held);
    return true;
}

bool image_read_head(const std::string &path, std::size_t count,
                     std::vector<unsigned char> *bytes, std::string *error)
{
    bytes->assign(count, 0);
    std::size_t size = 0;
    // The bound matters little here: only `count` bytes are read.
    ImageDescriptor file{image_open(path, image_max_bytes, &size, error)};
    if (file.fd < 0)
        return false;
    std::size_t held = 0;
    while (held < count) {
        const long got = image_read_some(file.fd, bytes->data() + held, count - held);
        if (got == 0)
            break;
        if (got < 0) {
            *error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        held += static_cast<std::size_t>(got);
    }
    bytes->resize(held);
    return true;
}
