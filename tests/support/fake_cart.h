// A cartridge's save behind the fake port (fake_port.h), played for the
// tests of the jobs that read and write it: READRAM sends its save (or as
// many bytes as told) in 512-byte polls, WRITERAM asks for as many blocks as
// its save fills, keeps them and says END.
#ifndef QUORVANTIL_TESTS_FAKE_CART_H
#define QUORVANTIL_TESTS_FAKE_CART_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

struct FakeCart {
    std::string ram; // the save it holds
    long long answer_bytes = -1; // bytes READRAM sends: -1 the whole save
    long long flipped_at = -1;   // a byte of the upload it keeps wrong (and the next)
    std::atomic<bool> *stop_after_block = nullptr; // set once `stop_block` blocks came
    std::size_t stop_block = 0;
    // What it heard: the commands in order, the upload's bytes.
    std::vector<std::string> commands;
    std::string received;

    // Internal: how far the sent bytes are read, and the state of the line.
    std::size_t seen = 0;
    bool uploading = false;
    std::string line;
};

// Resets the fake port and puts *cart behind it.
void fake_cart_attach(FakeCart *cart);

// How many times the cartridge heard `command`.
std::size_t fake_cart_heard(const FakeCart &cart, const std::string &command);

#endif
