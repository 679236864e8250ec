/*
 * Builds and tears down the pseudo-terminal pair behind a SimPty. simpty_open creates the pair and
 * fills the struct on success alone, simpty_link may then give the port a second name, and
 * simpty_close undoes both. Failures come back as false with a text in *error, and simpty_open
 * closes what it had opened before it returns one.
 */
#include "sim_pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to run before a close or any other call that may change it.
std::string pty_failure(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool pty_make_raw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B57600);
    cfsetospeed(&settings, B57600);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

} // namespace

bool simpty_open(SimPty *pty, std::string *error)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        *error = pty_failure("posix_openpt");
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    const char *name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        *error = pty_failure("pseudo-terminal setup");
        close(master);
        return false;
    }
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied.
    std::string slave_path = name;
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        *error = pty_failure(slave_path.c_str());
        close(master);
        return false;
    }
    if (!pty_make_raw(slave)) {
        *error = pty_failure("raw mode");
        close(slave);
        close(master);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    pty->master = master;
    pty->slave_keep = slave;
    pty->slave_path = slave_path;
    return true;
}

bool simpty_link(SimPty *pty, const std::string &link_path, std::string *error)
{
    // lstat looks at the link itself, so a dangling link to a port that is gone is found and
    // replaced too.
    struct stat old {};
    if (lstat(link_path.c_str(), &old) == 0) {
        // Replace a stale link of an earlier run, never a real file.
        if (!S_ISLNK(old.st_mode)) {
            *error = link_path + ": exists and is not a symbolic link";
            return false;
        }
        unlink(link_path.c_str());
    }
    if (symlink(pty->slave_path.c_str(), link_path.c_str()) != 0) {
        *error = pty_failure(link_path.c_str());
        return false;
    }
    // Recorded after symlink has succeeded, so simpty_close does not touch a path where no link
    // was made.
    pty->link_path = link_path;
    return true;
}

void simpty_close(SimPty *pty)
{
    if (!pty->link_path.empty()) {
        // Remove the link only while it still names our port.
        char target[4096];
        // readlink adds no terminating zero, so the comparison uses its length. A link that
        // another run has since pointed at a different port does not match and stays.
        ssize_t length = readlink(pty->link_path.c_str(), target, sizeof target - 1);
        if (length >= 0 && pty->slave_path.compare(0, std::string::npos, target,
                                                   static_cast<std::size_t>(length)) == 0)
            unlink(pty->link_path.c_str());
        pty->link_path.clear();
    }
    if (pty->slave_keep >= 0)
        close(pty->slave_keep);
    if (pty->master >= 0)
        close(pty->master);
    pty->slave_keep = -1;
    pty->master = -1;
}
