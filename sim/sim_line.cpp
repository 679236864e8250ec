#include "sim_line.h"

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr long long us_per_second = 1000000;
// Paced bytes go out in writes about this far apart.
constexpr long long pacing_step_us = 4000;
// A stream this far behind its schedule (the client stopped reading for a
// while) starts a new schedule from where it is, instead of bursting.
constexpr long long pacing_slip_us = 50000;

int line_master = -1;
int line_stop = -1;
bool line_fast = false;
long long line_free_at_us = 0; // end of the line time already used

long long line_due_us(long long start_us, std::size_t index)
{
    return start_us + static_cast<long long>(index) * us_per_second / simline_real_rate;
}

// poll() on the stop descriptor and, when events is non-zero, the master.
// Returns 1 when the master is ready, 0 on the time-out, -1 on a stop.
int line_poll(short events, long long timeout_us)
{
    for (;;) {
        pollfd fds[2] = {{line_stop, POLLIN, 0}, {line_master, events, 0}};
        int timeout_ms = timeout_us < 0 ? -1 : static_cast<int>((timeout_us + 999) / 1000);
        int ready = poll(fds, events != 0 ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (fds[0].revents != 0)
            return -1;
        if (ready > 0 && fds[1].revents != 0)
            return 1;
        return 0;
    }
}

// True once the simulator has been told to stop.
bool simline_stop_requested()
{
    return line_poll(0, 0) < 0;
}

bool line_sleep_until(long long when_us)
{
    for (long long now = simline_now_us(); now < when_us; now = simline_now_us())
        if (line_poll(0, when_us - now) < 0)
            return false;
    return !simline_stop_requested();
}

// Writes what the line takes now; the count written, 0 when it takes nothing,
// -1 when the write failed for good.
long line_write_some(const unsigned char *bytes, std::size_t count)
{
    for (;;) {
        ssize_t written = write(line_master, bytes, count);
        if (written >= 0)
            return static_cast<long>(written);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool line_write_all(const unsigned char *bytes, std::size_t count)
{
    while (count > 0) {
        long written = line_write_some(bytes, count);
        if (written < 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
        if (count > 0 && line_poll(POLLOUT, -1) < 0)
            return false;
    }
    return true;
}

void line_mark_busy(long long from_us, std::size_t count)
{
    line_free_at_us = line_fast ? 0 : line_due_us(from_us, count);
}

} // namespace

void simline_setup(int master_fd, int stop_fd, bool fast)
{
    line_master = master_fd;
    line_stop = stop_fd;
    line_fast = fast;
    line_free_at_us = 0;
}

long long simline_now_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * us_per_second + now.tv_nsec / 1000;
}

bool simline_sleep_ms(long ms)
{
    return line_sleep_until(simline_now_us() + ms * 1000LL);
}

int simline_wait_input(long timeout_ms)
{
    return line_poll(POLLIN, timeout_ms < 0 ? -1 : timeout_ms * 1000LL);
}

bool simline_send_once(const unsigned char *bytes, std::size_t count)
{
    if (!line_sleep_until(line_free_at_us))
        return false;
    long long start = simline_now_us();
    if (!line_write_all(bytes, count))
        return false;
    line_mark_busy(start, count);
    return true;
}

bool simline_send_paced(const unsigned char *bytes, std::size_t count, long long *first_us,
                        long long *last_us)
{
    if (!line_sleep_until(line_free_at_us))
        return false;
    *first_us = *last_us = simline_now_us();
    if (line_fast || count == 0) {
        bool sent = line_write_all(bytes, count);
        *last_us = simline_now_us();
        return sent;
    }
    const std::size_t step = static_cast<std::size_t>(
        pacing_step_us * simline_real_rate / us_per_second);
    long long start = *first_us;
    std::size_t sent = 0;
    while (sent < count) {
        long long now = simline_now_us();
        if (now - line_due_us(start, sent) > pacing_slip_us)
            start = now - line_due_us(0, sent);
        // Bytes whose time has come: index i is due at line_due_us(start, i).
        std::size_t due = static_cast<std::size_t>((now - start) * simline_real_rate /
                                                   us_per_second) + 1;
        if (due > count)
            due = count;
        if (due <= sent) {
            std::size_t wake_index = sent + step - 1 < count ? sent + step - 1 : count - 1;
            if (!line_sleep_until(line_due_us(start, wake_index)))
                return false;
            continue;
        }
        long written = line_write_some(bytes + sent, due - sent);
        if (written < 0)
            return false;
        if (written == 0) {
            if (line_poll(POLLOUT, -1) < 0)
                return false;
            continue;
        }
        sent += static_cast<std::size_t>(written);
        *last_us = simline_now_us();
    }
    line_mark_busy(start, count);
    return true;
}
