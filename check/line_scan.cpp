#include "line_scan.h"

#include "check_report.h"

#include <cstring>

namespace {

constexpr int data_lines = 8;
constexpr int pin_d0 = 22;
constexpr int pin_a0 = 6;
// Offset bits above this one are the bank controller's, not the edge's.
constexpr int edge_address_top = 14;

unsigned char most_common(const unsigned char *bytes, std::size_t size)
{
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < size; ++i)
        ++counts[bytes[i]];
    int best = 0;
    for (int value = 1; value < 256; ++value)
        if (counts[value] > counts[best])
            best = value;
    return static_cast<unsigned char>(best);
}

// True when every byte with offset bit `bit` set equals the one with it
// clear, and some such pair is not filler.
bool twins_equal(const unsigned char *bytes, std::size_t size, int bit, unsigned char filler)
{
    const std::size_t step = std::size_t(1) << bit;
    bool beyond_filler = false;
    for (std::size_t block = 0; block + step < size; block += 2 * step) {
        const std::size_t run = size - block - step < step ? size - block - step : step;
        const unsigned char *low = bytes + block;
        if (std::memcmp(low, low + step, run) != 0)
            return false;
        for (std::size_t i = 0; !beyond_filler && i < run; ++i)
            beyond_filler = low[i] != filler;
    }
    return beyond_filler;
}

std::string address_name(int bit)
{
    if (bit <= edge_address_top)
        return "A" + std::to_string(bit);
    return "bank bit " + std::to_string(bit - edge_address_top) + " (offset bit " +
           std::to_string(bit) + ")";
}

} // namespace

int line_scan_data_pin(int line)
{
    return pin_d0 + line;
}

int line_scan_address_pin(int line)
{
    return pin_a0 + line;
}

LineScan line_scan(const unsigned char *bytes, std::size_t size)
{
    LineScan scan;
    scan.size = size;
    if (size == 0)
        return scan;
    unsigned all_and = 0xFF, all_or = 0;
    for (std::size_t i = 0; i < size; ++i) {
        all_and &= bytes[i];
        all_or |= bytes[i];
    }
    scan.same_bits = static_cast<unsigned char>(~(all_and ^ all_or));
    scan.bit_levels = static_cast<unsigned char>(all_and & scan.same_bits);
    scan.one_value = scan.same_bits == 0xFF;
    scan.value = bytes[0];
    if (scan.one_value)
        return scan;
    const unsigned char filler = most_common(bytes, size);
    for (int bit = 0; (std::size_t(1) << bit) < size; ++bit)
        if (twins_equal(bytes, size, bit, filler))
            scan.twin_bits.push_back(bit);
    return scan;
}

bool line_scan_found(const LineScan &scan)
{
    return scan.one_value || scan.same_bits != 0 || !scan.twin_bits.empty();
}

std::vector<std::string> line_scan_words(const LineScan &scan)
{
    std::vector<std::string> words;
    if (scan.one_value) {
        words.push_back("every byte is " + report_hex(scan.value, 2) +
                        ": no cartridge, or its contacts are dirty");
        return words;
    }
    for (int line = 0; line < data_lines; ++line) {
        if ((scan.same_bits >> line & 1) == 0)
            continue;
        const std::string name = "D" + std::to_string(line);
        words.push_back("bit " + std::to_string(line) + " is " +
                        std::to_string(scan.bit_levels >> line & 1) +
                        " in every byte: data line " + name + " is stuck (edge-connector pin " +
                        std::to_string(line_scan_data_pin(line)) + ")");
    }
    for (int bit : scan.twin_bits) {
        const std::string name = address_name(bit);
        const std::string stuck =
            bit <= edge_address_top
                ? name + " is stuck (edge-connector pin " +
                      std::to_string(line_scan_address_pin(bit)) + ")"
                : "a bank line of the controller is stuck";
        words.push_back("every byte equals its twin with " + name + " flipped: " + stuck +
                        ", or the chip is smaller than the size code says");
    }
    return words;
}
