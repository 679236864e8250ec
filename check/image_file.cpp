/*
 * Sorts paths by extension, reads regular files under a size bound, and replaces a file through a
 * temporary one. File access goes through the platform_file calls, whose reasons become the
 * messages given back here. Both readers open with image_open and loop on image_read_some, because
 * one read may give fewer bytes than asked. A descriptor from image_open is the caller's to close;
 * the readers leave that to a scope guard.
 */
#include "image_file.h"

#include "platform_file.h"

#include <algorithm>

namespace {

// Closes the descriptor on every way out of a read.
struct ImageDescriptor {
    // -1 means nothing to close. Do not copy a guard: both copies would close the same descriptor.
    int fd;
    ~ImageDescriptor()
    {
        if (fd >= 0)
            image_close(fd);
    }
};

// The last dot counts only when it comes after the last separator, of either kind: "a.b/game"
// gives "", "dir/X.GB" gives ".gb". Only A to Z are folded, so the result does not depend on the
// locale.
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
    PlatformFileError reason;
    PlatformFileFound found;
    ImageDescriptor file{platform_file_open_regular(path.c_str(), &reason, &found)};
    if (file.fd < 0) {
        if (found.kind != nullptr)
            *error = std::string("not a regular file (") + found.kind + ")";
        else
            *error = std::string("cannot open: ") + platform_file_strerror(reason);
        return -1;
    }
    if (found.size > max_bytes) {
        *error = image_too_large(max_bytes);
        return -1;
    }
    *size = static_cast<std::size_t>(found.size);
    const int fd = file.fd;
    file.fd = -1; // the caller's now
    return fd;
}

long image_read_some(int fd, unsigned char *into, std::size_t count, std::string *error)
{
    PlatformFileError reason;
    const long got = platform_file_read(fd, into, count, &reason);
    if (got < 0)
        *error = std::string("cannot read: ") + platform_file_strerror(reason);
    return got;
}

void image_close(int fd)
{
    platform_file_close(fd);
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
            // Here max_bytes + 1 bytes are in, so the file is over the bound; one of exactly
            // max_bytes leaves a byte of room free and ends on a read of 0.
            if (room > max_bytes) {
                bytes->clear();
                *error = image_too_large(max_bytes);
                return false;
            }
            // From a reported size of 0 the room goes 1, 4098, 12292, up to max_bytes + 1.
            room = std::min(room * 2 + 4096, max_bytes + 1);
            bytes->resize(room);
        }
        const long got = image_read_some(file.fd, bytes->data() + held, room - held, error);
        if (got == 0)
            break;
        if (got < 0) {
            bytes->clear();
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
        const long got = image_read_some(file.fd, bytes->data() + held, count - held, error);
        if (got == 0)
            break;
        if (got < 0)
            return false;
        held += static_cast<std::size_t>(got);
    }
    // A file shorter than count ends the loop early; cutting off the zero padding leaves only
    // bytes that were read.
    bytes->resize(held);
    return true;
}

bool image_write_whole(const std::string &path, const std::string &temporary,
                       const unsigned char *bytes, std::size_t size, std::string *reason)
{
    PlatformFileError error;
    // When this fails the temporary is not removed, since this call did not make it.
    const int fd = platform_file_create_new(temporary.c_str(), &error);
    if (fd < 0) {
        *reason = "cannot create " + temporary + ": " + platform_file_strerror(error);
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const long wrote = platform_file_write(fd, bytes + done, size - done, &error);
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    // Sync is tried only once every byte is in, and comes before the rename, or a crash could
    // leave path naming a file whose data never reached the disk.
    const bool written = done == size && platform_file_sync(fd, &error);
    // Closed whether or not the writing worked, but after a failure close gets no place for its
    // own reason, so the earlier one is reported.
    const bool closed = platform_file_close(fd, written ? &error : nullptr);
    if (!written || !closed || !platform_file_replace(temporary.c_str(), path.c_str(), &error)) {
        platform_file_remove(temporary.c_str());
        *reason = "cannot write " + path + ": " + platform_file_strerror(error);
        return false;
    }
    return true;
}
