#include "line_scan.h"

#include "check_report.h"
#include "image_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int data_lines = 8;
constexpr int pin_d0 = 22;
constexpr int pin_a0 = 6;
// Offset bits above this one are the bank controller's, not the edge's.
constexpr int edge_address_top = 14;
// The slice a file is read in; a power of two, so that the twins of the
// lines below it lie in one slice and those above it are whole slices apart.
constexpr int slice_bit = 16;
constexpr std::size_t slice_bytes = std::size_t(1) << slice_bit;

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
// clear.
bool twins_equal(const unsigned char *bytes, std::size_t size, int bit)
{
    const std::size_t step = std::size_t(1) << bit;
    for (std::size_t block = 0; block + step < size; block += 2 * step) {
        const std::size_t run = size - block - step < step ? size - block - step : step;
        if (std::memcmp(bytes + block, bytes + block + step, run) != 0)
            return false;
    }
    return true;
}

// True when some pair of those twins is not filler.
bool twins_beyond_filler(const unsigned char *bytes, std::size_t size, int bit,
                         unsigned char filler)
{
    const std::size_t step = std::size_t(1) << bit;
    for (std::size_t block = 0; block + step < size; block += 2 * step) {
        const std::size_t run = size - block - step < step ? size - block - step : step;
        for (std::size_t i = 0; i < run; ++i)
            if (bytes[block + i] != filler)
                return true;
    }
    return false;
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
    // Most images have every bit change within their first bytes.
    unsigned all_and = bytes[0], all_or = bytes[0];
    for (std::size_t i = 1; i < size && (all_and ^ all_or) != 0xFF; ++i) {
        all_and &= bytes[i];
        all_or |= bytes[i];
    }
    scan.same_bits = static_cast<unsigned char>(~(all_and ^ all_or));
    scan.bit_levels = static_cast<unsigned char>(all_and & scan.same_bits);
    scan.one_value = scan.same_bits == 0xFF;
    scan.value = bytes[0];
    if (scan.one_value)
        return scan;
    // The filler is counted only for a line whose twins all match.
    bool filler_known = false;
    unsigned char filler = 0;
    for (int bit = 0; (std::size_t(1) << bit) < size; ++bit) {
        if (!twins_equal(bytes, size, bit))
            continue;
        if (!filler_known) {
            filler = most_common(bytes, size);
            filler_known = true;
        }
        if (twins_beyond_filler(bytes, size, bit, filler))
            scan.twin_bits.push_back(bit);
    }
    return scan;
}

namespace {

// Closes the descriptor on every way out.
struct ScanDescriptor {
    int fd;
    ~ScanDescriptor()
    {
        if (fd >= 0)
            image_close(fd);
    }
};

// Fills *slice from the file, at most `want` bytes; false on a failed read.
bool slice_read(int fd, std::size_t want, std::vector<unsigned char> *slice, std::string *error)
{
    std::size_t held = 0;
    slice->resize(want);
    while (held < want) {
        const long got = image_read_some(fd, slice->data() + held, want - held, error);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        held += static_cast<std::size_t>(got);
    }
    slice->resize(held);
    return true;
}

} // namespace

bool line_scan_file(const std::string &path, std::size_t limit, LineScan *scan,
                    std::string *error)
{
    *scan = LineScan{};
    std::size_t size = 0;
    std::size_t total = 0;
    // Some line's twins all match so far: the exact scan on the whole image
    // decides.  A small image is read whole at once.
    bool whole_wanted = false;
    bool varied = false; // every data bit has been both 0 and 1
    unsigned all_and = 0xFF, all_or = 0;
    {
        ScanDescriptor file{image_open(path, image_max_bytes, &size, error)};
        if (file.fd < 0)
            return false;
        total = limit > 0 && limit < size ? limit : size;
        whole_wanted = total <= 2 * slice_bytes;
        std::vector<unsigned char> first, slice;
        for (std::size_t offset = 0; offset < total && !whole_wanted; offset += slice_bytes) {
            if (!slice_read(file.fd, std::min(slice_bytes, total - offset), &slice, error))
                return false;
            if (slice.empty())
                break;
            for (std::size_t i = 0; i < slice.size() && !varied; ++i) {
                all_and &= slice[i];
                all_or |= slice[i];
                varied = (all_and ^ all_or) == 0xFF;
            }
            if (offset == 0) {
                first = slice;
                for (int bit = 0; bit < slice_bit; ++bit)
                    whole_wanted = whole_wanted || twins_equal(first.data(), first.size(), bit);
            } else if ((offset & (offset - 1)) == 0) {
                // The slice at 2^k holds the twins of the first slice's bytes.
                const std::size_t run = std::min(slice.size(), first.size());
                whole_wanted = std::memcmp(slice.data(), first.data(), run) == 0;
            }
            // The next slice at a power of two, which may still rule a line in.
            std::size_t next = slice_bytes;
            while (next <= offset)
                next *= 2;
            if (varied && next >= total)
                break;
        }
    }
    if (whole_wanted) {
        std::vector<unsigned char> whole;
        if (!image_read(path, image_max_bytes, &whole, error))
            return false;
        *scan = line_scan(whole.data(), std::min(total, whole.size()));
        return true;
    }
    // No line's twins all match: only the data lines can show.
    scan->size = total;
    scan->same_bits = static_cast<unsigned char>(~(all_and ^ all_or));
    scan->bit_levels = static_cast<unsigned char>(all_and & scan->same_bits);
    return true;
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
