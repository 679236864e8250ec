/*
 * Turns the client's bytes into commands and answers them from sim_cartridge. simserver_run moves
 * input from server_pending into a line, and server_dispatch compares the line's end with the
 * commands table and runs the handler found. A handler that returns false ends simserver_run,
 * while true keeps it serving. The command loop and server_receive_block take from the same
 * server_pending, so bytes read ahead by one are still there for the other. server_pty has to be
 * set before any of this runs, which simserver_run does first.
 */
#include "sim_server.h"

#include "reader_protocol.h"
#include "sim_fault.h"
#include "sim_line.h"
#include "sim_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <sys/ioctl.h>
#include <unistd.h>

SimCartridge sim_cartridge;
std::string sim_save_out;

namespace {

constexpr std::size_t command_line_keep = 64; // longer lines keep only their end
constexpr std::size_t block_bytes = reader_upload_block_size;
constexpr long block_timeout_ms = 1000;
constexpr long vanish_settle_ms = 20;
constexpr long vanish_drain_limit_ms = 3000;
// The protocol's words without their terminators.
const unsigned char *const request_text = reinterpret_cast<const unsigned char *>(reader_upload_request);
const std::size_t request_length = sizeof reader_upload_request - 1;
const unsigned char *const end_text = reinterpret_cast<const unsigned char *>(reader_upload_end);
const std::size_t end_length = sizeof reader_upload_end - 1;

SimPty *server_pty = nullptr;
std::string server_pending; // read from the line, not yet used
bool server_dumped = false; // a dump has gone out since the start

// A read that gives nothing, such as EAGAIN from the non-blocking master, leaves server_pending as
// it was, and the caller goes back to waiting.
void server_read_input(std::size_t limit)
{
    unsigned char buffer[4096];
    if (limit > sizeof buffer)
        limit = sizeof buffer;
    ssize_t got = read(server_pty->master, buffer, limit);
    if (got > 0)
        server_pending.append(reinterpret_cast<const char *>(buffer),
                              static_cast<std::size_t>(got));
}

// Bytes written to the master and not yet read on the port side.
int server_unread_by_client()
{
    int unread = 0;
    return ioctl(server_pty->slave_keep, FIONREAD, &unread) == 0 ? unread : 0;
}

// The board goes away after its last byte has reached the client, as a
// cable pulled after the bytes have crossed it: closing the pty at once would
// throw away what the port had not yet handed to the client.
[[noreturn]] void server_vanish()
{
    const long long give_up_us = simline_now_us() + vanish_drain_limit_ms * 1000LL;
    do {
        simline_sleep_ms(vanish_settle_ms); // bytes in flight into the port's queue
    } while (server_unread_by_client() > 0 && simline_now_us() < give_up_us);
    simlog_event("vanish");
    simlog_close();
    simpty_close(server_pty);
    std::exit(0);
}

bool server_pause()
{
    simlog_event("pause ms=%ld", sim_faults.pause_ms);
    return simline_sleep_ms(sim_faults.pause_ms);
}

Bytes server_noise()
{
    if (sim_faults.noise <= 0)
        return {};
    simlog_event("noise bytes=%ld", sim_faults.noise);
    return simfault_noise(static_cast<std::size_t>(sim_faults.noise));
}

Bytes server_bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

bool server_send_once(const Bytes &bytes)
{
    return simline_send_once(bytes.data(), bytes.size());
}

bool server_header()
{
    std::string reply = simcart_header_reply(sim_cartridge.header);
    Bytes first = server_noise();
    std::string rest;
    if (sim_faults.split_header) {
        // The + 2 keeps the CR LF with the title: for a reply that starts "DEMO\r\n", find gives 4
        // and the cut falls at 6.
        std::size_t cut = reply.find("\r\n") + 2;
        rest = reply.substr(cut);
        reply.resize(cut);
    }
    first.insert(first.end(), reply.begin(), reply.end());
    if (!server_send_once(first))
        return false;
    simlog_event("header bytes=%zu", first.size());
    if (rest.empty())
        return true;
    if (!simline_sleep_ms(sim_faults.split_ms) || !server_send_once(server_bytes(rest)))
        return false;
    simlog_event("header bytes=%zu", rest.size());
    return true;
}

// The stream's next fault position at or after `from`, or `size` for none.
std::size_t server_next_fault(std::size_t from, std::size_t size, bool paused)
{
    // With 1000 bytes, a pause after 40 and a vanish after 100, the answers are 40, then 100 once
    // paused is true, then 1000. A position equal to the size or past it has no effect on the
    // dump.
    std::size_t next = size;
    // A position equal to from still counts, so a pause already taken is masked with -1; otherwise
    // the stream would stop at the same place forever.
    for (long position : {sim_faults.vanish_after, paused ? -1L : sim_faults.pause_after})
        if (position >= 0 && static_cast<std::size_t>(position) >= from &&
            static_cast<std::size_t>(position) < next)
            next = static_cast<std::size_t>(position);
    return next;
}

bool server_stream(const char *name, const Bytes &stored)
{
    // The first dump of a flaky contact: one byte arrives spoilt.
    Bytes spoilt;
    const long flip = sim_faults.first_dump_differs;
    const bool first = !server_dumped;
    // Set for ROM and RAM dumps alike, and before the offset is checked, so a first dump too short
    // to hold the offset still uses up the chance.
    server_dumped = true;
    if (first && flip >= 0 && static_cast<std::size_t>(flip) < stored.size()) {
        spoilt = stored;
        spoilt[static_cast<std::size_t>(flip)] ^= 0xFF;
        simlog_event("first_dump_differs offset=%ld", flip);
    }
    const Bytes &data = spoilt.empty() ? stored : spoilt;
    Bytes noise = server_noise();
    if (!noise.empty() && !server_send_once(noise))
        return false;
    long long first_us = -1;
    long long last_us = simline_now_us();
    std::size_t sent = 0;
    bool paused = false;
    for (;;) {
        std::size_t until = server_next_fault(sent, data.size(), paused);
        if (until > sent) {
            long long segment_first = 0;
            if (!simline_send_paced(data.data() + sent, until - sent, &segment_first, &last_us))
                return false;
            // The begin event is written after the first segment has gone, because its time is
            // known only then, and so it carries the earlier stamp.
            if (first_us < 0) {
                first_us = segment_first;
                simlog_event_at(first_us, "stream_begin name=%s bytes=%zu", name, data.size());
            }
            sent = until;
        }
        if (sent == data.size())
            break;
        // Tested before the pause, so a vanish wins when both share a position. If it is not the
        // vanish, the stop can only be the pause.
        if (sim_faults.vanish_after == static_cast<long>(sent))
            server_vanish();
        if (!server_pause())
            return false;
        paused = true;
    }
    if (first_us < 0)
        simlog_event_at(last_us, "stream_begin name=%s bytes=0", name);
    simlog_event_at(last_us, "stream_end name=%s sent=%zu", name, sent);
    return true;
}

// A failed write is reported on standard error and goes no further: nothing is returned to the
// caller, so server_upload still sends END.
void server_save_out()
{
    if (sim_save_out.empty())
        return;
    std::string error;
    if (simcart_write_file(sim_save_out, sim_cartridge.ram, &error))
        simlog_event("save_out bytes=%zu", sim_cartridge.ram.size());
    else
        std::fprintf(stderr, "quorvantil-sim: %s\n", error.c_str());
}

// Takes one block of the upload into `block`.  1 when whole, 0 when the line
// fell silent first, -1 on a stop.
int server_receive_block(std::size_t index, Bytes *block)
{
    long long first_us = -1, last_us = -1, min_gap_us = -1;
    block->clear();
    while (block->size() < block_bytes) {
        if (server_pending.empty()) {
            // The timeout starts anew with each wait, so a slow sender whose gaps stay below 1000
            // ms can still finish the block.
            int ready = simline_wait_input(block_timeout_ms);
            if (ready <= 0)
                return ready;
            server_read_input(block_bytes - block->size());
            continue;
        }
        // One stamp serves all the bytes taken together, so min_gap_us is 0 whenever two bytes of
        // the block arrive in a single read.
        long long now = simline_now_us();
        std::size_t take = std::min(server_pending.size(), block_bytes - block->size());
        for (std::size_t i = 0; i < take; ++i) {
            simlog_event_at(now, "rx block=%zu index=%zu", index, block->size());
            block->push_back(static_cast<unsigned char>(server_pending[i]));
            if (last_us >= 0 && (min_gap_us < 0 || now - last_us < min_gap_us))
                min_gap_us = now - last_us;
            if (first_us < 0)
                first_us = now;
            last_us = now;
        }
        server_pending.erase(0, take);
    }
    simlog_event("block index=%zu first_us=%lld last_us=%lld min_gap_us=%lld", index, first_us,
                 last_us, min_gap_us);
    return 1;
}

bool server_upload()
{
    Bytes noise = server_noise();
    // 8192 bytes of RAM make 8192 / 64 = 128 blocks; no RAM makes none, and the upload goes
    // straight to END.
    const std::size_t blocks = sim_cartridge.ram.size() / block_bytes;
    Bytes block;
    for (std::size_t index = 0;; ++index) {
        // Both faults are checked before the end test, so a position equal to the number of blocks
        // still strikes, after the last block and before END.
        if (sim_faults.vanish_after == static_cast<long>(index)) {
            server_save_out(); // what arrived before the board went
            server_vanish();
        }
        if (sim_faults.pause_after == static_cast<long>(index) && !server_pause())
            return false;
        if (index == blocks)
            break;
        // Noise goes out joined to the first request; with no blocks it is still here to precede
        // END.
        Bytes request = noise;
        noise.clear();
        request.insert(request.end(), request_text, request_text + request_length);
        if (!server_send_once(request))
            return false;
        simlog_event("request block=%zu", index);
        int received = server_receive_block(index, &block);
        if (received < 0)
            return false;
        // The partial block is discarded: the RAM holds the new blocks before index and its old
        // content from there on. Returning true keeps the server ready for the next command.
        if (received == 0) {
            simlog_event("upload_stalled blocks=%zu", index);
            server_save_out();
            return true;
        }
        std::memcpy(sim_cartridge.ram.data() + index * block_bytes, block.data(), block_bytes);
        // Offset 100 belongs to block 100 / 64 = 1 and is inverted right after that block is
        // stored, so a later READRAM and the --save-out file both show it. An offset past the RAM
        // matches no block.
        const long bad = sim_faults.bad_write_byte;
        if (bad >= 0 && static_cast<std::size_t>(bad) / block_bytes == index) {
            sim_cartridge.ram[static_cast<std::size_t>(bad)] ^= 0xFF;
            simlog_event("bad_write offset=%ld", bad);
        }
    }
    server_save_out();
    noise.insert(noise.end(), end_text, end_text + end_length);
    if (!server_send_once(noise))
        return false;
    simlog_event("end blocks=%zu", blocks);
    return true;
}

struct Command {
    const char *word; // with its line feed
    const char *name;
    bool (*run)();
};

bool server_read_rom()
{
    return server_stream("READROM", sim_cartridge.rom);
}

bool server_read_ram()
{
    return server_stream("READRAM", sim_cartridge.ram);
}

const Command commands[] = {
    {reader_cmd_header, "HEADER", server_header},
    {reader_cmd_read_rom, "READROM", server_read_rom},
    {reader_cmd_read_ram, "READRAM", server_read_ram},
    {reader_cmd_write_ram, "WRITERAM", server_upload},
};

bool line_ends_with(const std::string &line, const char *word)
{
    std::size_t length = std::strlen(word);
    return line.size() >= length && line.compare(line.size() - length, length, word) == 0;
}

// Runs the command that ends the line, if any; false on a stop.
bool server_dispatch(const std::string &line)
{
    for (const Command &command : commands) {
        if (!line_ends_with(line, command.word))
            continue;
        simlog_event("command name=%s", command.name);
        // A muted command counts as a success without being run, so the loop goes on reading and
        // the command is still logged.
        return sim_faults.mute || command.run();
    }
    simlog_event("ignored bytes=%zu", line.size());
    return true;
}

} // namespace

void simserver_run(SimPty *pty)
{
    server_pty = pty;
    std::string line;
    for (;;) {
        while (!server_pending.empty()) {
            char byte = server_pending[0];
            server_pending.erase(0, 1);
            line.push_back(byte);
            if (byte == '\n') {
                if (!server_dispatch(line))
                    return;
                line.clear();
            } else if (line.size() > command_line_keep) {
                // Drops bytes from the front, because a command is recognised by the end of its
                // line. Input without a line feed is thus held to 64 bytes however long it goes
                // on.
                line.erase(0, line.size() - command_line_keep);
            }
        }
        if (simline_wait_input(-1) < 0)
            return;
        server_read_input(4096);
    }
}
