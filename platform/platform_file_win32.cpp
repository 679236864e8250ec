#include "platform_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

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

PlatformFileError platform_file_last_error()
{
    return platform_file_system_error(platform_file_errno(GetLastError()));
}

// False, with the error when the caller wants it.
bool file_failed(PlatformFileError *error, PlatformFileError why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

// A Win32 call's result: true, else false with the system's last error.
bool file_done(BOOL result, PlatformFileError *error)
{
    return result || file_failed(error, platform_file_last_error());
}

// Hands the handle to the C runtime as a binary descriptor.
int platform_file_descriptor(HANDLE handle, int flags, PlatformFileError *error)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd == -1) {
        *error = platform_file_system_error(EMFILE);
        CloseHandle(handle);
    }
    return fd;
}

// Clears the hidden attribute that platform_file_create_new gave.
bool platform_file_unhide(const char *path, PlatformFileError *error)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return file_failed(error, platform_file_last_error());
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) == 0)
        return true;
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;
    return file_done(SetFileAttributesA(path, attributes), error);
}

} // namespace

int platform_file_open_regular(const char *path, PlatformFileError *error,
                               PlatformFileFound *found)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (found != nullptr)
            found->kind = "a folder";
        *error = platform_file_system_error(EISDIR);
        return -1;
    }
    // Opening a pipe or a device never waits; what it is shows afterwards.
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = platform_file_last_error();
        return -1;
    }
    DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(handle);
        if (found != nullptr)
            found->kind = type == FILE_TYPE_CHAR   ? "a character device"
                          : type == FILE_TYPE_PIPE ? "a FIFO"
                                                   : "of an unknown type";
        *error = platform_file_refused(PlatformFileRefusal::not_regular);
        return -1;
    }
    LARGE_INTEGER size;
    if (found != nullptr && GetFileSizeEx(handle, &size))
        found->size = size.QuadPart > 0 ? static_cast<unsigned long long>(size.QuadPart) : 0;
    return platform_file_descriptor(handle, _O_RDONLY, error);
}

int platform_file_create_new(const char *path, PlatformFileError *error)
{
    // CREATE_NEW fails on any existing name, a link included; the reparse
    // flag makes sure nothing is ever opened through one.  Explorer hides by
    // attribute, not by a leading dot.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = platform_file_last_error();
        return -1;
    }
    return platform_file_descriptor(handle, _O_WRONLY, error);
}

bool platform_file_target(const char *path, std::string *target, PlatformFileError *)
{
    *target = path;
    return true;
}

bool platform_file_replaceable(const char *path, bool *exists, PlatformFileError *error)
{
    DWORD attributes = GetFileAttributesA(path);
    *exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!*exists)
        return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return file_failed(error, platform_file_system_error(EISDIR));
    // MoveFileEx will not replace a read-only file.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return file_failed(error, platform_file_refused(PlatformFileRefusal::read_only));
    return true;
}

bool platform_file_mode_copy(int, const char *, PlatformFileError *)
{
    return true;
}

long platform_file_read(int fd, unsigned char *bytes, std::size_t size, PlatformFileError *error)
{
    unsigned int part = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
    int got = _read(fd, bytes, part);
    if (got < 0)
        *error = platform_file_system_error(errno);
    return got;
}

long platform_file_write(int fd, const unsigned char *bytes, std::size_t size,
                         PlatformFileError *error)
{
    unsigned int part = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
    int put = _write(fd, bytes, part);
    if (put < 0)
        *error = platform_file_system_error(errno);
    return put;
}

bool platform_file_sync(int fd, PlatformFileError *error)
{
    // Writes out what the system holds of the file, data and size, and asks
    // the disk to empty its write cache, unless the disk's policy in Device
    // Manager turns such requests off.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return file_done(FlushFileBuffers(handle), error);
}

bool platform_file_close(int fd, PlatformFileError *error)
{
    return _close(fd) == 0 || file_failed(error, platform_file_system_error(errno));
}

namespace {

// How long a replace waits for another program (an emulator, a virus
// scanner, the search indexer) to let go of the target.
constexpr int REPLACE_TRIES = 20;
constexpr DWORD REPLACE_PAUSE_MS = 50;

} // namespace

bool platform_file_replace(const char *from, const char *to, PlatformFileError *error)
{
    // The file created hidden is seen under its new name.
    if (!platform_file_unhide(from, error))
        return false;
    DWORD last = ERROR_SUCCESS;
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
            return true;
        last = GetLastError();
        if (last != ERROR_SHARING_VIOLATION && last != ERROR_ACCESS_DENIED)
            break;
    }
    return file_failed(error, platform_file_system_error(platform_file_errno(last)));
}

bool platform_file_rename_new(const char *from, const char *to, PlatformFileError *error)
{
    if (!platform_file_unhide(from, error))
        return false;
    // Without REPLACE_EXISTING the move fails on any name that stands.
    return file_done(MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH), error);
}

bool platform_file_remove(const char *path, PlatformFileError *error)
{
    return file_done(DeleteFileA(path), error);
}

unsigned long platform_file_process_id()
{
    return GetCurrentProcessId();
}

bool platform_folder_list(const char *path, std::vector<PlatformFolderEntry> *entries,
                          PlatformFileError *error)
{
    entries->clear();
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return file_failed(error, platform_file_last_error());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return file_failed(error, platform_file_system_error(ENOTDIR));
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/')
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder holds neither "." nor "..", at a drive's root.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        return file_failed(error, platform_file_last_error());
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const DWORD kind = found.dwFileAttributes;
        entries->push_back({name, (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PlatformFolderKind::link
                                  : (kind & FILE_ATTRIBUTE_DIRECTORY) != 0   ? PlatformFolderKind::folder
                                  : (kind & FILE_ATTRIBUTE_DEVICE) != 0      ? PlatformFolderKind::other
                                                                             : PlatformFolderKind::file});
    } while (FindNextFileA(search, &found));
    const DWORD last = GetLastError();
    FindClose(search);
    return last == ERROR_NO_MORE_FILES ||
           file_failed(error, platform_file_system_error(platform_file_errno(last)));
}

bool platform_folder_make(const char *path, PlatformFileError *error)
{
    const std::string whole = path;
    // Past a drive ("C:\\") or a share's name, whose parts are no folders to make.
    for (std::size_t at = 1; at <= whole.size(); ++at) {
        if (at < whole.size() && whole[at] != '\\' && whole[at] != '/')
            continue;
        const std::string part = whole.substr(0, at);
        if (part.size() == 2 && part[1] == ':')
            continue;
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED)
            return file_failed(error, platform_file_last_error());
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return file_failed(error, platform_file_last_error());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
           file_failed(error, platform_file_system_error(ENOTDIR));
}

const char platform_folder_separator = '\\';

std::string platform_folder_data(const char *program)
{
    const char *data = std::getenv("APPDATA");
    if (data != nullptr && data[0] != '\0')
        return std::string(data) + "\\" + program;
    return "";
}
