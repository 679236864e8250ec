/*
 * Replaces the serial driver and the sleep with a script held in file-wide state. Sleeping moves
 * the clock and runs the actions that fall due, polls hand out chunks whose time has come, and
 * both send calls go through record_send, which logs the byte and triggers the reaction. The state
 * outlasts a test, so fake_reset has to come before the next script is set up.
 */
#include "fake_port.h"

#include "platform_sleep.h"
#include "rs232.h"
#include "rs232_common.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

namespace {

struct Arrival {
    long long at_ms;
    std::string bytes;
};

long long clock_ms = 0;
std::deque<Arrival> arrivals; // kept in time order
std::function<void(const std::string &)> on_send;
std::string sent;
std::vector<FakeSent> sent_log;
std::vector<FakePoll> polls;
std::vector<unsigned> sleeps;
int send_byte_calls = 0;
// The largest size_t stands for no limit.
std::size_t sends_until_failure = static_cast<std::size_t>(-1);
std::deque<std::pair<long long, std::function<void()>>> actions; // in time order

bool record_send(unsigned char byte)
{
    // The limit counts bytes since the reset, not calls: with 3, the fourth byte fails, is not
    // logged and triggers no reaction.
    if (sent.size() >= sends_until_failure)
        return false;
    sent += static_cast<char>(byte);
    sent_log.push_back({clock_ms, byte});
    if (on_send)
        on_send(sent);
    return true;
}

} // namespace

void fake_reset()
{
    clock_ms = 0;
    arrivals.clear();
    on_send = nullptr;
    sent.clear();
    sent_log.clear();
    polls.clear();
    sleeps.clear();
    send_byte_calls = 0;
    sends_until_failure = static_cast<std::size_t>(-1);
    actions.clear();
}

long long fake_now_ms() { return clock_ms; }

void fake_arrive_at(long long at_ms, std::string bytes)
{
    // upper_bound places a chunk behind those with the same time, so equal times keep the order in
    // which they were scheduled.
    auto later = std::upper_bound(arrivals.begin(), arrivals.end(), at_ms,
                                  [](long long at, const Arrival &a) { return at < a.at_ms; });
    arrivals.insert(later, Arrival{at_ms, std::move(bytes)});
}

void fake_on_send(std::function<void(const std::string &)> reaction) { on_send = std::move(reaction); }
void fake_sends_fail_after(std::size_t count) { sends_until_failure = count; }

void fake_at(long long at_ms, std::function<void()> action)
{
    auto later = std::upper_bound(
        actions.begin(), actions.end(), at_ms,
        [](long long at, const std::pair<long long, std::function<void()>> &a) { return at < a.first; });
    actions.insert(later, {at_ms, std::move(action)});
}
std::string fake_sent() { return sent; }
const std::vector<FakeSent> &fake_sent_log() { return sent_log; }
const std::vector<FakePoll> &fake_polls() { return polls; }
const std::vector<unsigned> &fake_sleeps() { return sleeps; }
int fake_send_byte_calls() { return send_byte_calls; }

std::size_t fake_pending()
{
    std::size_t total = 0;
    for (const Arrival &a : arrivals)
        total += a.bytes.size();
    return total;
}

void platform_sleep_ms(unsigned int milliseconds)
{
    sleeps.push_back(milliseconds);
    clock_ms += milliseconds;
    // The clock has already taken the whole sleep: an action set for 5 ms, reached by a sleep from
    // 0 to 10, reads 10 as the time.
    while (!actions.empty() && actions.front().first <= clock_ms) {
        // Moved out and popped before the call, since the action may itself call fake_at and
        // change the queue.
        std::function<void()> action = std::move(actions.front().second);
        actions.pop_front();
        action();
    }
}

// The driver's shared half names the table; no fake port has a device.
const char comports[RS232_PORT_COUNT][RS232_PATH_SIZE] = {};

int rs232_platform_open(int, int, const char *) { return 0; }

int RS232_PollComport(int, unsigned char *buf, int size)
{
    int capacity = rs232_poll_capacity(size);
    int returned = 0;
    // Only the front chunk is considered. Two due chunks of 4 and 6 bytes take two polls even with
    // room for both, and what does not fit stays at the front for the next poll.
    if (!arrivals.empty() && arrivals.front().at_ms <= clock_ms && capacity > 0) {
        std::string &bytes = arrivals.front().bytes;
        returned = static_cast<int>(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(capacity)));
        std::memcpy(buf, bytes.data(), static_cast<std::size_t>(returned));
        bytes.erase(0, static_cast<std::size_t>(returned));
        if (bytes.empty())
            arrivals.pop_front();
    }
    // Empty polls are logged too, with the size the caller asked for rather than the capped
    // capacity.
    polls.push_back({clock_ms, size, returned});
    return returned;
}

int RS232_SendByte(int, unsigned char byte)
{
    // Counts failed attempts as well; bytes sent through RS232_SendBuf are not counted.
    ++send_byte_calls;
    return record_send(byte) ? 0 : 1;
}

int RS232_SendBuf(int, const unsigned char *buf, int size)
{
    // With 3 bytes left before the limit, a 5-byte buffer returns 3 and the next call returns -1.
    for (int i = 0; i < size; ++i)
        if (!record_send(buf[i]))
            return i > 0 ? i : -1;
    return size;
}

void RS232_CloseComport(int) {}
int RS232_IsCTSEnabled(int) { return 0; }
int RS232_IsDSREnabled(int) { return 0; }
void RS232_enableDTR(int) {}
void RS232_disableDTR(int) {}
void RS232_enableRTS(int) {}
void RS232_disableRTS(int) {}
