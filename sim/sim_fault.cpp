/*
 * Spoils copies of cartridge data the way bad contacts would, and makes repeatable noise. Settings
 * come from the global sim_faults, and random draws share one generator that runs on from read to
 * read, so the order of reads decides which bytes suffer. The noise has its own fixed generator
 * and leaves that sequence alone.
 */
#include "sim_fault.h"

#include <cstdint>

SimFaults sim_faults;

namespace {

constexpr std::size_t rom_bank_bytes = 0x4000;
constexpr std::size_t ram_bank_bytes = 0x2000;
constexpr unsigned ram_window = 0xA000;

// The seed is taken at the first draw; changing sim_faults.seed later has no effect.
bool fault_seeded = false;
std::uint64_t fault_state = 0;

// splitmix64: small, and the same numbers on every system.
std::uint64_t fault_next()
{
    if (!fault_seeded) {
        fault_state = sim_faults.seed;
        fault_seeded = true;
    }
    std::uint64_t z = (fault_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The draw lies from 0 up to but not including 1, so rate 0 never hits and rate 1 always does.
bool fault_happens()
{
    // 53 bits, the whole of a double's precision.
    return static_cast<double>(fault_next() >> 11) * (1.0 / 9007199254740992.0) <
           sim_faults.flaky_rate;
}

// ROM offset 0x8123 is in bank 2 and appears at 0x4123; RAM offset 0x2005 appears at 0xA005.
unsigned fault_address(std::size_t offset, bool rom)
{
    if (!rom)
        return ram_window | static_cast<unsigned>(offset % ram_bank_bytes);
    if (offset < rom_bank_bytes)
        return static_cast<unsigned>(offset);
    return static_cast<unsigned>(rom_bank_bytes | (offset % rom_bank_bytes));
}

// The offset that `address`, in the bank of `offset`, reads; false when it
// leads out of the image's window.
bool fault_offset(unsigned address, std::size_t offset, bool rom, std::size_t *other)
{
    // With A14 low, 0x4123 becomes 0x0123 and reads bank 0, whatever bank the offset was in.
    if (rom) {
        *other = address < rom_bank_bytes
                     ? address
                     : offset - offset % rom_bank_bytes + (address % rom_bank_bytes);
        return true;
    }
    // Losing A13 or A15 takes a RAM address out of the window: 0xA000 becomes 0x8000 or 0x2000.
    if (address < ram_window || address >= ram_window + ram_bank_bytes)
        return false;
    *other = offset - offset % ram_bank_bytes + (address - ram_window);
    return true;
}

} // namespace

bool simfault_flaky_wanted()
{
    return !sim_faults.stuck_bits.empty() ||
           (sim_faults.flaky_rate > 0 &&
            (!sim_faults.flaky_bits.empty() || !sim_faults.flaky_lines.empty()));
}

std::size_t simfault_flaky_read(const Bytes &stored, bool rom, Bytes *data)
{
    *data = stored;
    std::size_t spoilt = 0;
    for (std::size_t offset = 0; offset < stored.size(); ++offset) {
        unsigned char byte = stored[offset];
        const unsigned address = fault_address(offset, rom);
        for (int line : sim_faults.flaky_lines) {
            const unsigned mask = 1u << line;
            // A draw is made only when the address has the line set, so the data's addresses also
            // shape the random sequence.
            if ((address & mask) == 0 || !fault_happens())
                continue;
            std::size_t other = 0;
            const bool inside = fault_offset(address & ~mask, offset, rom, &other) &&
                                other < stored.size();
            // Reads from stored, not *data, so a byte spoilt earlier never feeds a later one.
            byte = inside && stored[other] != byte ? stored[other]
                                                   : static_cast<unsigned char>(~byte);
        }
        for (int bit : sim_faults.flaky_bits)
            if (fault_happens())
                byte ^= static_cast<unsigned char>(1u << bit);
        // Comes last, so that no flip can raise a line that is held low.
        for (int bit : sim_faults.stuck_bits)
            byte &= static_cast<unsigned char>(~(1u << bit));
        // Compares the final byte, so flips that cancel out are not counted.
        spoilt += byte != stored[offset];
        (*data)[offset] = byte;
    }
    return spoilt;
}

Bytes simfault_noise(std::size_t count)
{
    Bytes noise;
    noise.reserve(count);
    std::uint32_t state = 0x2545F491u; // fixed seed: the same noise every run
    while (noise.size() < count) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        unsigned char byte = static_cast<unsigned char>(state >> 24);
        if (byte != 'E')
            noise.push_back(byte);
    }
    return noise;
}
