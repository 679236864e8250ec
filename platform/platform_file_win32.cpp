#include "platform_file.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The errno that the C runtime gives for the same failure, so that messages
// read as they do for fopen.
int platform_file_errno(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: // a path over MAX_PATH
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

int platform_file_last_errno()
{
    return platform_file_errno(GetLastError());
}

// Hands the handle to the C runtime as a binary descriptor.
int platform_file_descriptor(HANDLE handle, int flags, int *error)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd == -1) {
        *error = EMFILE;
        CloseHandle(handle);
    }
    return fd;
}

// Clears the hidden attribute that platform_file_create_new gave; 0 or the
// errno.
int platform_file_unhide(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return platform_file_last_errno();
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) == 0)
        return 0;
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesA(path, attributes) ? 0 : platform_file_last_errno();
}

} // namespace

int platform_file_open_regular(const char *path, int *error, PlatformFileFound *found)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (found != nullptr)
            found->kind = "a folder";
        *error = EISDIR;
        return -1;
    }
    // Opening a pipe or a device never waits; what it is shows afterwards.
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = platform_file_last_errno();
        return -1;
    }
    DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(handle);
        if (found != nullptr)
            found->kind = type == FILE_TYPE_CHAR   ? "a character device"
                          : type == FILE_TYPE_PIPE ? "a FIFO"
                                                   : "of an unknown type";
        *error = PLATFORM_FILE_NOT_REGULAR;
        return -1;
    }
    LARGE_INTEGER size;
    if (found != nullptr && GetFileSizeEx(handle, &size))
        found->size = size.QuadPart > 0 ? static_cast<unsigned long long>(size.QuadPart) : 0;
    return platform_file_descriptor(handle, _O_RDONLY, error);
}

int platform_file_create_new(const char *path, int *error)
{
    // CREATE_NEW fails on any existing name, a link included; the reparse
    // flag makes sure nothing is ever opened through one.  Explorer hides by
    // attribute, not by a leading dot.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = platform_file_last_errno();
        return -1;
    }
    return platform_file_descriptor(handle, _O_WRONLY, error);
}

int platform_file_target(const char *path, std::string *target)
{
    *target = path;
    return 0;
}

int platform_file_replaceable(const char *path, bool *exists)
{
    DWORD attributes = GetFileAttributesA(path);
    *exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!*exists)
        return 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    // MoveFileEx will not replace a read-only file.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return PLATFORM_FILE_READ_ONLY;
    return 0;
}

int platform_file_mode_copy(int, const char *)
{
    return 0;
}

long platform_file_read(int fd, unsigned char *bytes, std::size_t size, int *error)
{
    unsigned int part = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
    int got = _read(fd, bytes, part);
    if (got < 0)
        *error = errno;
    return got;
}

long platform_file_write(int fd, const unsigned char *bytes, std::size_t size, int *error)
{
    unsigned int part = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
    int put = _write(fd, bytes, part);
    if (put < 0)
        *error = errno;
    return put;
}

int platform_file_sync(int fd)
{
    // Writes out what the system holds of the file, data and size, and asks
    // the disk to empty its write cache, unless the disk's policy in Device
    // Manager turns such requests off.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return FlushFileBuffers(handle) ? 0 : platform_file_last_errno();
}

int platform_file_close(int fd)
{
    return _close(fd) == 0 ? 0 : errno;
}

namespace {

// How long a replace waits for another program (an emulator, a virus
// scanner, the search indexer) to let go of the target.
constexpr int REPLACE_TRIES = 20;
constexpr DWORD REPLACE_PAUSE_MS = 50;

} // namespace

int platform_file_replace(const char *from, const char *to)
{
    // The file created hidden is seen under its new name.
    int unhidden = platform_file_unhide(from);
    if (unhidden != 0)
        return unhidden;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < REPLACE_TRIES; ++attempt) {
        if (attempt > 0)
            Sleep(REPLACE_PAUSE_MS);
        // WRITE_THROUGH only holds a move done as copy and delete, to
        // another volume, until the copy is on the disk.  A rename within
        // the volume is a change of the file system's own records, which
        // reach the disk a little later: a crash just after may find either
        // file whole under the name, never a part of one, since the new one
        // was synced first.
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            break;
    }
    return platform_file_errno(error);
}

int platform_file_rename_new(const char *from, const char *to)
{
    int unhidden = platform_file_unhide(from);
    if (unhidden != 0)
        return unhidden;
    // Without REPLACE_EXISTING the move fails on any name that stands.
    if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH))
        return 0;
    return platform_file_last_errno();
}

int platform_file_remove(const char *path)
{
    return DeleteFileA(path) ? 0 : platform_file_last_errno();
}

unsigned long platform_file_process_id()
{
    return GetCurrentProcessId();
}
