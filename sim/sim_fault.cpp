#include "sim_fault.h"

#include <cstdint>

SimFaults sim_faults;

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
