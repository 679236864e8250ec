// Sending on the simulated serial line, and waiting without missing a stop.
//
// A real line at 57600 baud with 8N1 framing carries 10 bits per byte, so
// 5760 bytes a second.  Paced streams are spread evenly over that rate: byte
// i of a stream is due at start + i / rate on the monotonic clock, and every
// few milliseconds the bytes that have come due go out in one small write.
// Scheduling on the absolute clock keeps the average rate exact however late
// each wake-up is.  A single write (a header reply, a request) goes out whole
// and keeps the line busy for its own time, so paced bytes never overtake it.
//
// Every wait also watches the stop descriptor, which becomes readable when the
// simulator is told to stop; the functions then return false at once.
#ifndef QUORVANTIL_SIM_LINE_H
#define QUORVANTIL_SIM_LINE_H

#include <cstddef>

constexpr long simline_real_rate = 57600 / 10; // bytes a second at 57600 8N1

// `fast`: send as fast as the line takes, with no pacing at all.
void simline_setup(int master_fd, int stop_fd, bool fast);
long long simline_now_us(); // CLOCK_MONOTONIC in microseconds

// Sleeps for `ms` milliseconds, or until a stop; false on a stop.
bool simline_sleep_ms(long ms);
// Waits until the master has input or `timeout_ms` passes (-1: no limit).
// Returns 1 for input, 0 for the time-out, -1 for a stop.
int simline_wait_input(long timeout_ms);

// Sends the bytes in one write, once the line is free.  False on a stop.
bool simline_send_once(const unsigned char *bytes, std::size_t count);
// Sends the bytes paced (or at once when fast).  *first_us and *last_us get
// the times the first and the last byte went out.  False on a stop.
bool simline_send_paced(const unsigned char *bytes, std::size_t count, long long *first_us,
                        long long *last_us);

#endif
