// A fake serial port and clock for the client's logic tests, linked in place
// of the real driver half and the real sleep.
//
// Time is virtual: it moves only when the client sleeps.  The device is a
// script: chunks of bytes that arrive at given virtual times, each chunk
// handed out by polls of its own (a poll never joins two chunks), and an
// optional reaction to every byte the client sends.
#ifndef QUORVANTIL_TESTS_FAKE_PORT_H
#define QUORVANTIL_TESTS_FAKE_PORT_H

#include <functional>
#include <string>
#include <vector>

struct FakePoll {
    long long at_ms;
    int capacity;
    int returned;
};

struct FakeSent {
    long long at_ms;
    unsigned char byte;
};

// Clears the script, the records and the clock; the port counts as open.
void fake_reset();
long long fake_now_ms();
// Bytes that become readable at virtual time at_ms, as one poll's data.
void fake_arrive_at(long long at_ms, std::string bytes);
// Called after every byte the client sends, with all bytes sent so far.
void fake_on_send(std::function<void(const std::string &sent)> reaction);
// Every write after the first `count` bytes fails and sends nothing, as on
// a port whose reader was unplugged.
void fake_sends_fail_after(std::size_t count);
// Runs `action` once, when a sleep takes the clock to at_ms or past it.
void fake_at(long long at_ms, std::function<void()> action);

std::string fake_sent();                       // every byte sent, in order
const std::vector<FakeSent> &fake_sent_log();  // with the time of each
const std::vector<FakePoll> &fake_polls();
const std::vector<unsigned> &fake_sleeps();    // every pause asked for, in ms
int fake_send_byte_calls();
std::size_t fake_pending();                    // bytes not yet polled

#endif
