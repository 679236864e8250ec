// A cartridge reader for timing save uploads: it answers HEADER with a fixed
// header and WRITERAM with one request per 64-byte block, each request as soon
// as the previous block has fully arrived, then "END".  It stamps every byte
// it receives during an upload with CLOCK_MONOTONIC, reading the line in a
// busy loop so that a stamp is the moment the byte became readable rather
// than the moment a sleeping reader got round to it.
//
//   upload_device TITLE BLOCKS STAMPS_FILE RECEIVED_FILE
// prints the port path as its first line, answers the client's first header
// query, serves one upload, then writes one stamp in microseconds per line to
// STAMPS_FILE and the bytes to RECEIVED_FILE, and exits.
#include "reader_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t block_bytes = reader_upload_block_size;
constexpr int idle_limit_ms = 5000; // the client is gone or has given up

int line_fd = -1;
std::string line_pending; // bytes read but not yet used

long long clock_now_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

[[noreturn]] void device_fail(const char *what)
{
    std::fprintf(stderr, "upload_device: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void line_send(const std::string &bytes)
{
    if (write(line_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        device_fail("write");
}

// Reads what is there without waiting; false once the port side is closed.
bool line_read_now()
{
    char chunk[4096];
    ssize_t got = read(line_fd, chunk, sizeof chunk);
    if (got > 0)
        line_pending.append(chunk, static_cast<std::size_t>(got));
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
}

// Waits, sleeping, until `word` has arrived; false when it never does.
bool line_wait_word(const std::string &word)
{
    long long deadline = clock_now_us() + idle_limit_ms * 1000LL;
    while (line_pending.find(word) == std::string::npos) {
        pollfd ready{line_fd, POLLIN, 0};
        if (clock_now_us() > deadline || poll(&ready, 1, 100) < 0 || !line_read_now())
            return false;
    }
    line_pending.erase(0, line_pending.find(word) + word.size());
    return true;
}

// Takes one block, spinning on the line and stamping each byte as it shows.
bool line_take_block(std::string *received, std::vector<long long> *stamps)
{
    std::size_t wanted = received->size() + block_bytes;
    long long deadline = clock_now_us() + idle_limit_ms * 1000LL;
    while (received->size() < wanted) {
        if (line_pending.empty()) {
            if (!line_read_now() || clock_now_us() > deadline)
                return false;
            continue;
        }
        long long now = clock_now_us();
        std::size_t take = std::min(line_pending.size(), wanted - received->size());
        received->append(line_pending, 0, take);
        stamps->insert(stamps->end(), take, now);
        line_pending.erase(0, take);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: upload_device TITLE BLOCKS STAMPS_FILE RECEIVED_FILE\n");
        return 2;
    }
    const std::string header = std::string(argv[1]) + "\r\n3\r\n0\r\n3\r\n";
    const long blocks = std::atol(argv[2]);

    int port_side = -1;
    char port_path[256];
    if (openpty(&line_fd, &port_side, port_path, nullptr, nullptr) != 0)
        device_fail("openpty");
    termios settings;
    tcgetattr(port_side, &settings);
    cfmakeraw(&settings);
    tcsetattr(port_side, TCSANOW, &settings);
    // Our own port-side descriptor keeps the line up, without hang-ups,
    // until the client has opened it.
    fcntl(line_fd, F_SETFL, fcntl(line_fd, F_GETFL) | O_NONBLOCK);
    std::printf("%s\n", port_path);
    std::fflush(stdout);

    std::string received;
    std::vector<long long> stamps;
    if (!line_wait_word(reader_cmd_header))
        return 1;
    line_send(header);
    if (!line_wait_word(reader_cmd_write_ram))
        return 1;
    for (long block = 0; block < blocks; ++block) {
        line_send(reader_upload_request);
        if (!line_take_block(&received, &stamps))
            break;
    }
    line_send(reader_upload_end);

    FILE *stamp_file = std::fopen(argv[3], "w");
    FILE *received_file = std::fopen(argv[4], "wb");
    if (stamp_file == nullptr || received_file == nullptr)
        device_fail("fopen");
    for (long long stamp : stamps)
        std::fprintf(stamp_file, "%lld\n", stamp);
    std::fwrite(received.data(), 1, received.size(), received_file);
    std::fclose(stamp_file);
    std::fclose(received_file);
    close(port_side);
    return 0;
}
