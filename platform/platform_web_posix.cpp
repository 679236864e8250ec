/*
 * Reads random bytes from the system's device and starts the browser through a helper program.
 * Both calls return false with a reason in words. The helper is a child process that is waited
 * for, so the second call lasts as long as the helper runs and leaves no zombie behind.
 */
#include "platform_web.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

bool platform_random_bytes(unsigned char *bytes, std::size_t count, std::string *reason)
{
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::string("/dev/urandom: ") + std::strerror(errno);
        return false;
    }
    std::size_t got = 0;
    // A read may give fewer bytes than asked for, so the loop goes on from where the last one
    // stopped.
    while (got < count) {
        const ssize_t n = read(fd, bytes + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file, which sets no errno, hence the reason's own word for it.
        if (n <= 0) {
            *reason = std::string("/dev/urandom: ") + (n < 0 ? std::strerror(errno) : "ended");
            close(fd);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return true;
}

bool platform_browser_open(const std::string &url, std::string *reason)
{
#if defined(__APPLE__)
    const char *opener = "open";
#else
    const char *opener = "xdg-open";
#endif
    // The opener's own chatter would mix with the server's lines.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The address is one argument of its own and no shell parses it, so an & in it stays as it is.
    char *argv[] = {const_cast<char *>(opener), const_cast<char *>(url.c_str()), nullptr};
    pid_t pid = 0;
    // The error number is the return value here, not errno.
    const int failed = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        *reason = std::string(opener) + ": " + std::strerror(failed);
        return false;
    }
    // xdg-open returns once the browser is started (or hands over to one
    // already running); its status says whether it found one.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status, so WIFEXITED is asked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *reason = std::string(opener) + " found no browser to start";
        return false;
    }
    return true;
}
