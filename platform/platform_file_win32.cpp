#include "platform_file.h"
#include "platform_interrupt_win32.h"
#include "platform_names.h"

#include <cerrno>
#include <climits>
#include <cwchar>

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

// The name as the system takes it: UTF-16.  The programs hold names in
// UTF-8 (platform_names.h); the ANSI calls would convert through the code
// page, which gives a look-alike for a character it lacks.
struct FileName {
    std::wstring wide;
    bool valid = false; // false for bytes that are not UTF-8
};

FileName file_name(const char *path)
{
    FileName name;
    std::u16string wide;
    name.valid = platform_names_utf16_of(path, &wide);
    name.wide.assign(wide.begin(), wide.end());
    return name;
}

// True when the name, joined to the current folder, is longer than the
// calls take (MAX_PATH, the final zero included): the system then reports
// a missing folder or file rather than the length.
bool file_name_too_long(const FileName &name)
{
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(name.wide.c_str(), MAX_PATH, full, nullptr);
    return length >= MAX_PATH;
}

PlatformFileError file_error_of(DWORD error, const FileName &name)
{
    if ((error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE) &&
        file_name_too_long(name))
        return platform_file_system_error(ENAMETOOLONG);
    return platform_file_system_error(platform_file_errno(error));
}

PlatformFileError platform_file_last_error(const FileName &name)
{
    return file_error_of(GetLastError(), name);
}

// What a name that is not UTF-8 gives: no file can carry it.
PlatformFileError file_name_invalid()
{
    return platform_file_system_error(EILSEQ);
}

// False, with the error when the caller wants it.
bool file_failed(PlatformFileError *error, PlatformFileError why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

// A Win32 call's result: true, else false with the system's last error.
bool file_done(BOOL result, const FileName &name, PlatformFileError *error)
{
    return result || file_failed(error, platform_file_last_error(name));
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

// Clears the hidden attribute that platform_file_create_new gave; false
// with the system's error.
bool platform_file_unhide(const FileName &name, DWORD *failure)
{
    DWORD attributes = GetFileAttributesW(name.wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *failure = GetLastError();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) == 0)
        return true;
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileAttributesW(name.wide.c_str(), attributes))
        return true;
    *failure = GetLastError();
    return false;
}

// The temporary files this process has open, for the console handler that
// must end the process itself (platform_interrupt_win32.h).
void file_temporary_publish(const FileName &name)
{
    wchar_t *copy = new wchar_t[name.wide.size() + 1];
    std::wmemcpy(copy, name.wide.c_str(), name.wide.size() + 1);
    for (std::atomic<wchar_t *> &slot : platform_interrupt_temporary_files) {
        wchar_t *empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy))
            return;
    }
    delete[] copy; // more at once than the handler keeps: it misses this one
}

void file_temporary_forget(const FileName &name)
{
    for (std::atomic<wchar_t *> &slot : platform_interrupt_temporary_files) {
        wchar_t *held = slot.load();
        // The handler takes a name with an exchange and never frees it:
        // whoever empties the slot owns what was in it.
        if (held != nullptr && name.wide == held && slot.compare_exchange_strong(held, nullptr))
            delete[] held;
    }
}

} // namespace

int platform_file_open_regular(const char *path, PlatformFileError *error,
                               PlatformFileFound *found)
{
    const FileName name = file_name(path);
    if (!name.valid) {
        *error = file_name_invalid();
        return -1;
    }
    DWORD attributes = GetFileAttributesW(name.wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (found != nullptr)
            found->kind = "a folder";
        *error = platform_file_system_error(EISDIR);
        return -1;
    }
    // Opening a pipe or a device never waits; what it is shows afterwards.
    HANDLE handle = CreateFileW(name.wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = platform_file_last_error(name);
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
    const FileName name = file_name(path);
    if (!name.valid) {
        *error = file_name_invalid();
        return -1;
    }
    // CREATE_NEW fails on any existing name, a link included; the reparse
    // flag makes sure nothing is ever opened through one.  Explorer hides by
    // attribute, not by a leading dot.  Shared for deleting, so that the
    // console handler can remove it while it is open.
    HANDLE handle = CreateFileW(name.wide.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = platform_file_last_error(name);
        return -1;
    }
    int fd = platform_file_descriptor(handle, _O_WRONLY, error);
    if (fd >= 0)
        file_temporary_publish(name);
    return fd;
}

bool platform_file_target(const char *path, std::string *target, PlatformFileError *)
{
    *target = path;
    return true;
}

bool platform_file_replaceable(const char *path, bool *exists, PlatformFileError *error)
{
    const FileName name = file_name(path);
    if (!name.valid)
        return file_failed(error, file_name_invalid());
    DWORD attributes = GetFileAttributesW(name.wide.c_str());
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
    if (FlushFileBuffers(handle))
        return true;
    return file_failed(error, platform_file_system_error(platform_file_errno(GetLastError())));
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
    const FileName source = file_name(from);
    const FileName target = file_name(to);
    if (!source.valid || !target.valid)
        return file_failed(error, file_name_invalid());
    DWORD last = ERROR_SUCCESS;
    bool unhidden = false;
    for (int attempt = 0; attempt < REPLACE_TRIES; ++attempt) {
        if (attempt > 0)
            Sleep(REPLACE_PAUSE_MS);
        // The file created hidden is seen under its new name.  A virus
        // scanner that holds the new file refuses this as it refuses the
        // move: both are tried again.
        if (!unhidden && !(unhidden = platform_file_unhide(source, &last))) {
            if (last != ERROR_SHARING_VIOLATION && last != ERROR_ACCESS_DENIED)
                break;
            continue;
        }
        // WRITE_THROUGH only holds a move done as copy and delete, to
        // another volume, until the copy is on the disk.  A rename within
        // the volume is a change of the file system's own records, which
        // reach the disk a little later.  On NTFS, whose journal makes
        // such a change whole or not at all, a crash just after finds
        // either file whole under the name, never a part of one, since the
        // new one was synced first.  FAT32 and exFAT (SD cards, USB
        // sticks) keep no journal: a crash in the middle of the rename can
        // leave the name pointing at neither file, or both names at one;
        // chkdsk then mends the folder.
        if (MoveFileExW(source.wide.c_str(), target.wide.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            file_temporary_forget(source);
            return true;
        }
        last = GetLastError();
        if (last != ERROR_SHARING_VIOLATION && last != ERROR_ACCESS_DENIED)
            break;
    }
    return file_failed(error, file_error_of(last, target));
}

bool platform_file_rename_new(const char *from, const char *to, PlatformFileError *error)
{
    const FileName source = file_name(from);
    const FileName target = file_name(to);
    if (!source.valid || !target.valid)
        return file_failed(error, file_name_invalid());
    DWORD failure = ERROR_SUCCESS;
    if (!platform_file_unhide(source, &failure))
        return file_failed(error, file_error_of(failure, source));
    // Without REPLACE_EXISTING the move fails on any name that stands.
    if (!file_done(MoveFileExW(source.wide.c_str(), target.wide.c_str(), MOVEFILE_WRITE_THROUGH),
                   target, error))
        return false;
    file_temporary_forget(source);
    return true;
}

bool platform_file_remove(const char *path, PlatformFileError *error)
{
    const FileName name = file_name(path);
    if (!name.valid)
        return file_failed(error, file_name_invalid());
    if (!file_done(DeleteFileW(name.wide.c_str()), name, error))
        return false;
    file_temporary_forget(name);
    return true;
}

unsigned long platform_file_process_id()
{
    return GetCurrentProcessId();
}

namespace {

// A name the system gave in UTF-16, in the UTF-8 the programs hold names in;
// false for one UTF-8 cannot carry (a lone surrogate), which no call here
// could reach again.
bool folder_name_utf8(const wchar_t *wide, std::string *name)
{
    return platform_names_utf8_of(std::u16string(wide, wide + std::wcslen(wide)), name);
}

} // namespace

bool platform_folder_list(const char *path, std::vector<PlatformFolderEntry> *entries,
                          PlatformFileError *error)
{
    entries->clear();
    const FileName name = file_name(path);
    if (!name.valid)
        return file_failed(error, file_name_invalid());
    const DWORD attributes = GetFileAttributesW(name.wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return file_failed(error, platform_file_last_error(name));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return file_failed(error, platform_file_system_error(ENOTDIR));
    std::wstring pattern = name.wide;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder holds neither "." nor "..", at a drive's root.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        return file_failed(error, platform_file_last_error(name));
    }
    do {
        std::string entry;
        const bool carried = folder_name_utf8(found.cFileName, &entry);
        if (carried && (entry == "." || entry == ".."))
            continue;
        const DWORD kind = found.dwFileAttributes;
        // A name no UTF-8 holds is left out as what it is not: never a
        // look-alike of it that could name another file.
        if (!carried) {
            entries->push_back({"?", PlatformFolderKind::other});
            continue;
        }
        entries->push_back({entry, (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PlatformFolderKind::link
                                   : (kind & FILE_ATTRIBUTE_DIRECTORY) != 0   ? PlatformFolderKind::folder
                                   : (kind & FILE_ATTRIBUTE_DEVICE) != 0      ? PlatformFolderKind::other
                                                                              : PlatformFolderKind::file});
    } while (FindNextFileW(search, &found));
    const DWORD last = GetLastError();
    FindClose(search);
    return last == ERROR_NO_MORE_FILES ||
           file_failed(error, platform_file_system_error(platform_file_errno(last)));
}

namespace {

bool folder_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Where the folders to make begin: past a drive ("C:"), a share
// ("\\\\server\\share", the roaming %APPDATA% of a redirected profile) and
// the long-name prefix ("\\\\?\\C:", "\\\\?\\UNC\\server\\share"), whose parts
// are no folders.
std::size_t folder_root_end(const std::wstring &path)
{
    std::size_t at = 0;
    const bool prefixed = path.size() >= 4 && folder_separator(path[0]) &&
                          folder_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
                          folder_separator(path[3]);
    if (prefixed) {
        at = 4;
        if (path.compare(at, 4, L"UNC\\") != 0 && path.compare(at, 4, L"UNC/") != 0)
            return path.size() >= at + 2 && path[at + 1] == L':' ? at + 2 : at;
        at += 4;
    } else if (path.size() >= 2 && path[1] == L':') {
        return 2;
    } else if (path.size() >= 2 && folder_separator(path[0]) && folder_separator(path[1])) {
        at = 2;
    } else {
        return 0;
    }
    // The server's name and the share's.
    for (int part = 0; part < 2; ++part) {
        while (at < path.size() && !folder_separator(path[at]))
            ++at;
        if (part == 0 && at < path.size())
            ++at;
    }
    return at;
}

} // namespace

bool platform_folder_make(const char *path, PlatformFileError *error)
{
    const FileName name = file_name(path);
    if (!name.valid)
        return file_failed(error, file_name_invalid());
    const std::wstring &whole = name.wide;
    for (std::size_t at = folder_root_end(whole) + 1; at <= whole.size(); ++at) {
        if (at < whole.size() && !folder_separator(whole[at]))
            continue;
        const std::wstring part = whole.substr(0, at);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED)
            return file_failed(error, platform_file_last_error(name));
    }
    const DWORD attributes = GetFileAttributesW(whole.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return file_failed(error, platform_file_last_error(name));
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
           file_failed(error, platform_file_system_error(ENOTDIR));
}

const char platform_folder_separator = '\\';

std::string platform_folder_data(const char *program)
{
    // The environment's own UTF-16, not the code page's conversion of it.
    wchar_t data[32768];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", data, sizeof data / sizeof data[0]);
    if (length == 0 || length >= sizeof data / sizeof data[0])
        return "";
    std::string folder;
    if (!folder_name_utf8(data, &folder))
        return "";
    return folder + "\\" + program;
}
