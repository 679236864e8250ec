#include "cli_files.h"

#include "transfer_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

#if defined(_WIN32)
constexpr bool files_windows_rules = true;
#else
constexpr bool files_windows_rules = false;
#endif

// Where the extension of the file's own name starts, or npos for none.
std::size_t files_extension_at(const std::string &file)
{
    std::size_t slash = file.find_last_of(files_windows_rules ? "/\\" : "/");
    std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = file.rfind('.');
    return dot != std::string::npos && dot > name ? dot : std::string::npos;
}

} // namespace

std::string cli_file_default(const std::string &title, const char *extension)
{
    char name[FILENAME_MAX_LEN + 1];
    transfer_name_make(title.c_str(), extension, files_windows_rules, name);
    return name;
}

bool cli_file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string cli_file_backup_name(const std::string &file, std::time_t when)
{
    char stamp[32];
    std::tm local = *std::localtime(&when);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = file.substr(0, files_extension_at(file));
    std::string base = stem + ".backup-" + stamp;
    std::string name = base + ".sav";
    for (int again = 2; cli_file_exists(name); ++again)
        name = base + "-" + std::to_string(again) + ".sav";
    return name;
}

CliDifference cli_bytes_compare(const CliBytes &a, const CliBytes &b)
{
    CliDifference difference;
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        if (difference.first < 0)
            difference.first = static_cast<long long>(i);
        ++difference.count;
    }
    const std::size_t longer = a.size() > b.size() ? a.size() : b.size();
    if (longer > common) {
        if (difference.first < 0)
            difference.first = static_cast<long long>(common);
        difference.count += static_cast<long long>(longer - common);
    }
    return difference;
}

bool cli_file_write(const std::string &path, const CliBytes &bytes, std::string *reason)
{
    std::string temp = path + ".part";
    FILE *file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    std::remove(path.c_str());
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        *reason = std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool cli_file_read_save(const std::string &path, CliBytes *save, std::string *reason)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    unsigned char chunk[4096];
    std::size_t got;
    save->clear();
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        save->insert(save->end(), chunk, chunk + got);
    std::fclose(file);
    if (save->empty()) {
        *reason = "the file is empty";
        return false;
    }
    return true;
}

const char *cli_differ_words(long long count)
{
    return count == 1 ? "byte differs" : "bytes differ";
}
