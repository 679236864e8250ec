#include "platform_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file that is not a regular one is, in words.
const char *file_kind_word(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "of an unknown type";
}

// False, with the error when the caller wants it.
bool file_failed(PlatformFileError *error, PlatformFileError why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

std::string folder_of(const std::string &path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when the link `link` (its lstat) stands in a sticky, world-writable
// folder and belongs neither to this user nor to the folder's owner: anyone
// may plant a link there, so following it would write wherever they chose.
bool link_foreign(const char *path, const struct stat &link)
{
    struct stat place;
    if (stat(folder_of(path).c_str(), &place) != 0)
        return false;
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (place.st_mode & shared) == shared && link.st_uid != geteuid() &&
           link.st_uid != place.st_uid;
}

// A system call's 0 for done, else false with its errno.
bool file_done(int result, PlatformFileError *error)
{
    return result == 0 || file_failed(error, platform_file_system_error(errno));
}

} // namespace

int platform_file_open_regular(const char *path, PlatformFileError *error,
                               PlatformFileFound *found)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer, and that of
    // a device for its carrier; with it neither waits.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) {
        *error = platform_file_system_error(errno);
        return -1;
    }
    // What the name is, told by the open file itself: a name swapped
    // between a look and the open cannot slip anything else past.
    struct stat status;
    PlatformFileError failure;
    bool seen = false; // the status says what stands there
    if (fstat(fd, &status) != 0) {
        failure = platform_file_system_error(errno);
    } else if (S_ISDIR(status.st_mode)) {
        failure = platform_file_system_error(EISDIR);
        seen = true;
    } else if (!S_ISREG(status.st_mode)) {
        failure = platform_file_refused(PlatformFileRefusal::not_regular);
        seen = true;
    // A regular file reads the same either way; blocking mode is restored
    // so that no read can come back early with EAGAIN.
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        failure = platform_file_system_error(errno);
    } else {
        seen = true;
    }
    const bool failed = platform_file_failed(failure);
    if (found != nullptr && seen) {
        if (!failed)
            found->size = status.st_size > 0 ? static_cast<unsigned long long>(status.st_size) : 0;
        else
            found->kind = file_kind_word(status.st_mode);
    }
    if (failed) {
        close(fd);
        *error = failure;
        return -1;
    }
    return fd;
}

int platform_file_create_new(const char *path, PlatformFileError *error)
{
    // O_EXCL fails on any existing name, a dangling link included, and
    // O_NOFOLLOW makes sure a link is never opened through.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd == -1)
        *error = platform_file_system_error(errno);
    return fd;
}

bool platform_file_target(const char *path, std::string *target, PlatformFileError *error)
{
    *target = path;
    struct stat status;
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode))
        return true;
    // Root included, as the kernel's rule holds for root too.
    if (link_foreign(path, status))
        return file_failed(error, platform_file_refused(PlatformFileRefusal::link_foreign));
    // The file itself is replaced, in its own folder, so the link (to an
    // emulator's save folder, say) goes on leading to the new one.
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return file_failed(error, errno == ENOENT
                                      ? platform_file_refused(PlatformFileRefusal::link_dangling)
                                      : platform_file_system_error(errno));
    *target = resolved;
    std::free(resolved);
    if (stat(target->c_str(), &status) != 0)
        return file_failed(error, platform_file_system_error(errno));
    return S_ISREG(status.st_mode) ||
           file_failed(error, platform_file_refused(PlatformFileRefusal::link_not_regular));
}

bool platform_file_replaceable(const char *path, bool *exists, PlatformFileError *error)
{
    struct stat status;
    *exists = lstat(path, &status) == 0;
    // rename(2) replaces a link or a file, but not a folder; a device node
    // it would replace, which only root could do and nobody wants.
    if (*exists && S_ISDIR(status.st_mode))
        return file_failed(error, platform_file_system_error(EISDIR));
    if (*exists && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)))
        return file_failed(error, platform_file_refused(PlatformFileRefusal::not_regular));
    const std::string folder = folder_of(path);
    struct stat place;
    if (stat(folder.c_str(), &place) != 0)
        return file_failed(error, platform_file_system_error(errno));
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return file_failed(error, errno == EACCES || errno == EROFS
                                      ? platform_file_refused(PlatformFileRefusal::folder_read_only)
                                      : platform_file_system_error(errno));
    if (!*exists)
        return true;
    // In a sticky folder (/tmp, a shared one) only the file's owner, the
    // folder's or root may replace a name.
    const uid_t user = geteuid();
    if ((place.st_mode & S_ISVTX) != 0 && user != 0 && status.st_uid != user &&
        place.st_uid != user)
        return file_failed(error, platform_file_refused(PlatformFileRefusal::not_owner));
    // rename(2) would replace a file the user cannot write; a plain open
    // for writing, as any editor's, would have refused it.
    if (S_ISREG(status.st_mode) && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 &&
        errno == EACCES)
        return file_failed(error, platform_file_refused(PlatformFileRefusal::read_only));
    return true;
}

bool platform_file_mode_copy(int fd, const char *path, PlatformFileError *error)
{
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return true;
    // Root (a user who reached the port through sudo) would otherwise hand
    // the user's own save to root, mode 0600, and lock its owner out.  A
    // user who is not root can give the group alone, when a member of it;
    // a refusal costs nothing but the group.  Before the mode: a change of
    // owner may clear bits the mode then sets.
    const bool root = geteuid() == 0;
    const bool owned = fchown(fd, root ? status.st_uid : static_cast<uid_t>(-1), status.st_gid) == 0;
    PlatformFileError owner_error = platform_file_system_error(owned ? 0 : errno);
    // The permission bits alone: set-id bits are not for a dump to copy.
    if (!file_done(fchmod(fd, status.st_mode & 0777), error))
        return false;
    return owned || !root || file_failed(error, owner_error);
}

namespace {

// A read or a write, again while a signal cuts it short.
template <typename Call> long platform_file_retry(Call call, PlatformFileError *error)
{
    ssize_t done;
    do {
        done = call();
    } while (done < 0 && errno == EINTR);
    if (done < 0)
        *error = platform_file_system_error(errno);
    return static_cast<long>(done);
}

} // namespace

long platform_file_read(int fd, unsigned char *bytes, std::size_t size, PlatformFileError *error)
{
    return platform_file_retry([&] { return read(fd, bytes, size); }, error);
}

long platform_file_write(int fd, const unsigned char *bytes, std::size_t size,
                         PlatformFileError *error)
{
    return platform_file_retry([&] { return write(fd, bytes, size); }, error);
}

bool platform_file_sync(int fd, PlatformFileError *error)
{
    return file_done(fsync(fd), error);
}

bool platform_file_close(int fd, PlatformFileError *error)
{
    // After EINTR the descriptor is gone on Linux; a retry could close
    // another file's.
    return close(fd) == 0 || errno == EINTR || file_failed(error, platform_file_system_error(errno));
}

bool platform_file_replace(const char *from, const char *to, PlatformFileError *error)
{
    return file_done(std::rename(from, to), error);
}

bool platform_file_rename_new(const char *from, const char *to, PlatformFileError *error)
{
    // A second name for the file fails on any name that stands, so nothing
    // is ever replaced; then the first name goes.
    if (link(from, to) == 0) {
        unlink(from);
        return true;
    }
    if (errno == EEXIST)
        return file_failed(error, platform_file_system_error(EEXIST));
    // A file system without hard links: look, then rename.
    struct stat status;
    if (lstat(to, &status) == 0)
        return file_failed(error, platform_file_system_error(EEXIST));
    return file_done(std::rename(from, to), error);
}

bool platform_file_remove(const char *path, PlatformFileError *error)
{
    return file_done(unlink(path), error);
}

unsigned long platform_file_process_id()
{
    return static_cast<unsigned long>(getpid());
}

bool platform_folder_list(const char *path, std::vector<PlatformFolderEntry> *entries,
                          PlatformFileError *error)
{
    entries->clear();
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return file_failed(error, platform_file_system_error(errno));
    DIR *folder = fdopendir(fd);
    if (folder == nullptr) {
        const int code = errno;
        close(fd);
        return file_failed(error, platform_file_system_error(code));
    }
    errno = 0;
    for (const dirent *entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status;
        PlatformFolderKind kind = PlatformFolderKind::other;
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            kind = S_ISREG(status.st_mode)   ? PlatformFolderKind::file
                   : S_ISDIR(status.st_mode) ? PlatformFolderKind::folder
                   : S_ISLNK(status.st_mode) ? PlatformFolderKind::link
                                             : PlatformFolderKind::other;
        entries->push_back({name, kind});
        errno = 0;
    }
    const int code = errno;
    closedir(folder);
    return code == 0 || file_failed(error, platform_file_system_error(code));
}

bool platform_folder_make(const char *path, PlatformFileError *error)
{
    const std::string whole = path;
    for (std::size_t at = 1; at <= whole.size(); ++at) {
        if (at < whole.size() && whole[at] != '/')
            continue;
        const std::string part = whole.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return file_failed(error, platform_file_system_error(errno));
    }
    struct stat status;
    if (stat(path, &status) != 0)
        return file_failed(error, platform_file_system_error(errno));
    return S_ISDIR(status.st_mode) || file_failed(error, platform_file_system_error(ENOTDIR));
}

const char platform_folder_separator = '/';

std::string platform_folder_data(const char *program)
{
    const char *data = std::getenv("XDG_DATA_HOME");
    // The rule says a relative one is to be ignored.
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/" + program;
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.local/share/" + program;
    return "";
}
