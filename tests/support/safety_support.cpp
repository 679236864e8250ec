/*
 * Confines each change to the span of one call: a lowered file size limit holds while a callback
 * runs, and dropped privileges stay in a forked child, so the parent keeps its own ids. The ids
 * looked up by account name serve both that drop and the ownership given to a port before the
 * child tries to open it.
 */
#include "safety_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// A folder that cannot be opened gives the same empty list as an empty one. readdir promises no
// order, hence the sort.
std::vector<std::string> dir_names(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *folder = opendir(dir.c_str());
    if (folder == nullptr)
        return names;
    while (dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string with_file_size_limit(unsigned long bytes, const std::function<std::string()> &action)
{
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit moves: without privileges a lowered hard limit could not be raised
    // again.
    limited.rlim_cur = bytes;
    // SIGXFSZ ends the process by default, so it is ignored before the limit takes hold and
    // handled again only once the limit is lifted.
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    std::string result = action();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    return result;
}

bool unprivileged_ids(uid_t *uid, gid_t *gid)
{
    const passwd *user = getpwnam("nobody");
    if (user == nullptr)
        return false;
    *uid = user->pw_uid;
    *gid = user->pw_gid;
    for (const char *name : {"nogroup", "nobody"}) {
        if (const group *found = getgrnam(name)) {
            *gid = found->gr_gid;
            break;
        }
    }
    return *uid != 0;
}

uid_t other_unprivileged_uid()
{
    uid_t first = 0;
    gid_t group = 0;
    unprivileged_ids(&first, &group);
    for (const char *name : {"daemon", "bin", "sys"}) {
        const passwd *user = getpwnam(name);
        if (user != nullptr && user->pw_uid != 0 && user->pw_uid != first)
            return user->pw_uid;
    }
    // Differs from the first user even when that one is 4242: the answer is then 4243.
    return first == 4242 ? 4243 : 4242;
}

int run_unprivileged(const std::function<int()> &action)
{
    uid_t uid;
    gid_t gid;
    if (!unprivileged_ids(&uid, &gid))
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Groups first, then the group, then the user: once the user is
        // dropped nothing else may be changed.
        if ((getuid() == 0 && setgroups(0, nullptr) != 0) || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
        // _exit keeps the child from running the parent's atexit handlers or flushing its copied
        // stdio buffers.
        _exit(action());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    // 126 marks a failed drop, so an action that itself returns 126 is also reported as -1.
    return WEXITSTATUS(status) == 126 ? -1 : WEXITSTATUS(status);
}

// True when a user without privileges can open the port now, exclusively
// and with the lock, as the next run of the program would.
bool port_free_for_a_user(const std::string &slave_path)
{
    uid_t uid;
    gid_t gid;
    if (!unprivileged_ids(&uid, &gid))
        return false;
    if (getuid() == 0 && chown(slave_path.c_str(), uid, gid) != 0)
        return false;
    return run_unprivileged([&] {
               int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
               if (fd < 0)
                   return 1;
               // The descriptor is left to the child's exit, which closes it and so releases the
               // lock.
               return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 2;
           }) == 0;
}
