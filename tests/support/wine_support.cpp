#include "wine_support.h"

#include "e2e_support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Where the templates live when neither QUORVANTIL_WINE_CACHE nor a home
// folder names a cache: the build folder.
constexpr const char template_fallback_root[] = QUORVANTIL_WINE_TEMPLATE_ROOT;
// The stamp is written after Wine's own steps have succeeded, so a template without it is built
// again.
constexpr const char version_stamp_name[] = "quorvantil-wine-version";
constexpr const char ports_file_name[] = "quorvantil-ports.reg";

// Runs a program to its end within `limit`; returns its exit status (-1 when
// it had to be killed) and leaves its output in *output.
int command_run(const std::vector<std::string> &argv, const std::string &cwd,
                const std::vector<std::string> &env, std::chrono::milliseconds limit,
                std::string *output = nullptr)
{
    Child child = child_start(argv, cwd, env);
    // With its input closed, a program that reads stdin meets end of file instead of waiting until
    // the limit.
    child_close_stdin(child);
    int status = child_wait_exit(child, limit);
    if (output != nullptr)
        *output = child.out + child.err;
    return status;
}

std::string command_describe(const std::vector<std::string> &argv, int status,
                             const std::string &output)
{
    std::string text;
    for (const std::string &arg : argv)
        text += arg + " ";
    return text + "ended with status " + std::to_string(status) + ": " + output;
}

// Runs the command and returns "" when it succeeded, else what happened.
std::string command_check(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::string> &env, std::chrono::milliseconds limit)
{
    std::string output;
    int status = command_run(argv, cwd, env, limit, &output);
    return status == 0 ? "" : command_describe(argv, status, output);
}

std::string wine_version()
{
    // Wine is asked once per process and the answer kept, since the folder name and the stamp
    // check both need it. The text is the raw output, line end included.
    static const std::string version = [] {
        std::string output;
        command_run({program_find("wine"), "--version"}, "/", {}, 30s, &output);
        return output;
    }();
    return version;
}

// The template for this Wine: one per version in the user's cache, so that
// neither a new build folder nor a fresh clone makes it again.
std::string template_dir()
{
    std::string root;
    const char *cache = std::getenv("QUORVANTIL_WINE_CACHE");
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    // QUORVANTIL_WINE_CACHE is taken as it stands, but the other two count only as absolute paths;
    // a relative or empty value falls through to the next choice.
    if (cache != nullptr && cache[0] != '\0')
        root = cache;
    else if (xdg != nullptr && xdg[0] == '/')
        root = std::string(xdg) + "/quorvantil";
    else if (home != nullptr && home[0] == '/')
        root = std::string(home) + "/.cache/quorvantil";
    else
        root = template_fallback_root;
    // Characters awkward in a path are dropped: "wine-9.0 (Staging)" and its newline give
    // "wine-template-wine-9.0Staging".
    std::string name = "wine-template-";
    for (char c : wine_version())
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')
            name += c;
    return root + "/" + name;
}

// Compares the full version text, because two versions that differ just in dropped characters
// would share a folder name.
bool template_usable(const std::string &version)
{
    std::string dir = template_dir();
    return file_exists(dir + "/system.reg") &&
           file_read(dir + "/" + version_stamp_name) == version;
}

std::string template_build(const std::string &version)
{
    // The build happens under a ".new" name beside the final one and is renamed at the end, so an
    // interrupted build never stands under the final name. What such a build left behind is
    // removed first.
    const std::string final_dir = template_dir();
    std::string building = final_dir + ".new";
    std::error_code ignored;
    std::filesystem::remove_all(building, ignored);
    std::vector<std::string> env = wine_env(building);
    // No Mono or Gecko installers and no windows: a bare prefix is enough
    // for a console program.
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    std::string failure = command_check({program_find("wineboot"), "-i"}, "/", env, 240s);
    // Wine's server writes the registry files out as it ends, so the prefix must not be stamped or
    // moved before it has gone.
    if (failure.empty())
        failure = command_check({program_find("wineserver"), "-w"}, "/", env, 60s);
    if (!failure.empty())
        return "making the Wine template prefix: " + failure;
    file_write(building + "/" + version_stamp_name, version);
    // rename cannot replace a folder that still has content, so an outdated template has to go
    // first.
    std::filesystem::remove_all(final_dir, ignored);
    if (rename(building.c_str(), final_dir.c_str()) != 0)
        return "cannot move the new template to " + final_dir + ": " + std::strerror(errno);
    return "";
}

} // namespace

std::string program_find(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        // For the last entry, end is npos and substr takes the rest. An empty entry means the
        // current folder: "/usr/bin::/bin" tries "/usr/bin", "." and "/bin" in turn.
        std::size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

std::string wine_missing_reason(const std::string &exe)
{
    if (exe.empty())
        return "no .exe given (configure with -DQUORVANTIL_WIN_EXE=...)";
    if (!file_exists(exe))
        return exe + " not found";
    for (const char *tool : {"wine", "wineserver", "wineboot"})
        if (program_find(tool).empty())
            return std::string(tool) + " is not on PATH";
    return "";
}

bool wine_required()
{
    const char *required = std::getenv("QUORVANTIL_REQUIRE_WINE");
    return required != nullptr && std::strcmp(required, "1") == 0;
}

std::vector<std::string> wine_env(const std::string &prefix)
{
    // No X display: Wine stays a console-only affair even on a desktop.
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "DISPLAY="};
}

std::string wine_template_ensure()
{
    const std::string dir = template_dir();
    std::error_code made;
    // An error here is not reported by itself; without the folder, opening the lock file below
    // fails and gives the reason.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), made);
    std::string lock_path = dir + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock == -1)
        return "cannot open " + lock_path + ": " + std::strerror(errno);
    // Parallel tests queue here while the first one builds the template,
    // which takes at most the limits of template_build.
    auto deadline = std::chrono::steady_clock::now() + 420s;
    // The lock is tried without blocking so that the deadline can be checked every 100 ms. The 420
    // s exceed the 240 s and 60 s that template_build allows its two commands.
    while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            close(lock);
            return "timed out waiting for " + lock_path;
        }
        usleep(100 * 1000);
    }
    // The check comes after the lock is held, so a test that waited finds the finished template
    // and does not build it again.
    std::string version = wine_version();
    std::string failure = template_usable(version) ? "" : template_build(version);
    flock(lock, LOCK_UN);
    close(lock);
    return failure;
}

std::string wine_prefix_make(const std::string &prefix)
{
    std::string failure = wine_template_ensure();
    if (!failure.empty())
        return failure;
    namespace fs = std::filesystem;
    const std::string from = template_dir();
    // The registry and the drive links are the prefix's own; drive_c is only
    // read by a run, so links to the template's files serve.  Links inside
    // (the drives, the user's folders) stay links.
    std::error_code error;
    // The first error skips the remaining copies and is the one reported. copy_file refuses to
    // overwrite, which is why the prefix must start out empty.
    for (const char *name : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        if (!error)
            fs::copy_file(from + "/" + name, prefix + "/" + name, error);
    if (!error)
        fs::copy(from + "/dosdevices", prefix + "/dosdevices",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error)
        fs::copy(from + "/drive_c", prefix + "/drive_c",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::create_hard_links,
                 error);
    if (error == std::errc::cross_device_link) {
        // The cache is on another file system: copy instead.
        error.clear();
        // The failed attempt may have left folders and links behind, so the copy starts over from
        // nothing.
        fs::remove_all(prefix + "/drive_c", error);
        if (!error)
            fs::copy(from + "/drive_c", prefix + "/drive_c",
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    }
    return error ? "copying the Wine template into " + prefix + ": " + error.message() : "";
}

std::string wine_ports_map(const std::string &prefix, const std::vector<WinePortMapping> &mappings)
{
    // A mapping of 3 to "/dev/pts/5" becomes the line "COM3"="/dev/pts/5".
    std::string reg = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n";
    for (const WinePortMapping &mapping : mappings)
        reg += "\"COM" + std::to_string(mapping.first) + "\"=\"" + mapping.second + "\"\n";
    file_write(prefix + "/" + ports_file_name, reg);
    std::vector<std::string> env = wine_env(prefix);
    // The file is named without a folder, so the command has to run with the prefix as its working
    // folder.
    std::string failure =
        command_check({program_find("wine"), "reg", "import", ports_file_name}, prefix, env, 60s);
    // The server is stopped even after a failed import, so none is left running; the import's
    // failure is still what is returned.
    wine_server_stop(prefix);
    return failure;
}

void wine_server_stop(const std::string &prefix)
{
    std::string wineserver = program_find("wineserver");
    std::vector<std::string> env = wine_env(prefix);
    // The first call tells the server to end and the second waits until it has. Their results are
    // ignored, as there may be no server to stop, and each has its own 20 s limit.
    command_run({wineserver, "-k"}, "/", env, 20s);
    command_run({wineserver, "-w"}, "/", env, 20s);
}

std::string text_lf_to_crlf(const std::string &text)
{
    std::string crlf;
    // A CR already in the text is kept, so "a\nb" becomes "a\r\nb" but "a\r\n" becomes "a\r\r\n".
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}
