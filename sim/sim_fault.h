// Faults the simulated reader can be told to show, for tests and for users
// who want to see how the client copes with a misbehaving board.
//
// Two of them spoil bytes rather than timing: a cartridge whose RAM keeps
// one written byte wrong (so a read-back after an upload differs there), and
// a flaky contact that spoils one byte of the first dump only (so the dumps
// after it differ from it).  A spoilt byte is the received or stored byte
// with every bit inverted, which always differs from it.
//
// A stuck data line reads 0 in every byte, on every read.
//
// Tired contacts spoil bytes at random, each read anew, from a seeded
// generator so that a run can be repeated: a flaky data line flips its bit
// in a share (the rate) of the bytes read; a flaky address line, for the
// same share of the bytes whose address has the line set, gives the byte
// at the address with that line low, as a line that does not make contact
// reads.  The address is the one on the cartridge's pins: ROM bank 0 at
// 0x0000-0x3FFF, the other banks at 0x4000-0x7FFF, the RAM at 0xA000-0xBFFF
// (so A15 is never set for the ROM, always for the RAM).  Where that other
// address holds the same byte, or lies outside the image, the byte comes
// with every bit inverted instead.
//
// Positions count the bytes of one stream (a ROM or RAM dump, each dump
// counted from 0) or, in a save upload, the requests sent.  So "after 0"
// means before the first byte or the first request, and a position at or past
// the end of a stream never comes.  The header reply, noise, requests and
// "END" are never counted as stream bytes.
#ifndef QUORVANTIL_SIM_FAULT_H
#define QUORVANTIL_SIM_FAULT_H

#include "sim_cart.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SimFaults {
    long pause_after = -1;   // pause here for pause_ms; -1: never
    long pause_ms = 1000;
    long vanish_after = -1;  // close the line and exit here; -1: never
    bool split_header = false; // header reply in two writes, split_ms apart
    long split_ms = 150;
    long noise = 0;          // noise bytes sent before every reply
    bool mute = false;       // read commands, answer none
    long bad_write_byte = -1;     // RAM offset an upload stores inverted; -1: none
    long first_dump_differs = -1; // offset inverted in the run's first dump only; -1: none
    std::vector<int> flaky_bits;  // data lines 0-7 that flip
    std::vector<int> flaky_lines; // address lines 0-15 that fail
    double flaky_rate = 0;        // share of the bytes they spoil, 0 to 1
    std::vector<int> stuck_bits;  // data lines 0-7 held low in every byte read
    std::uint64_t seed = 0;       // of the generator, for the whole run
};

extern SimFaults sim_faults;

// The noise sent before each reply: the same `count` bytes every time, all
// byte values but 'E', so that noise can never spell "END".
Bytes simfault_noise(std::size_t count);

// True when a flaky or stuck line was asked for.
bool simfault_flaky_wanted();

// Spoils one read of `stored` (the ROM when `rom`, else the save RAM) into
// *data, as the flaky lines do; the generator runs on from read to read.
// Returns how many bytes it spoilt.
std::size_t simfault_flaky_read(const Bytes &stored, bool rom, Bytes *data);

#endif
