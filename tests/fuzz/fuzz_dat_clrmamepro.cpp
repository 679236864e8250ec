// Fuzzes the reading of a ClrMamePro text DAT: any bytes a file may hold.
// Whatever it reads, each entry it keeps lists a digest, the entries with
// their names' copies stay within the memory budget of a DAT of that size,
// and whatever it refuses, it says where.
#include "dat_clrmamepro.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<unsigned char> text(data, data + size);
    std::vector<DatEntry> entries;
    std::string error;
    DatHeader header;
    DatSkipped skipped;
    const bool read = dat_clrmamepro_read(text, 7, &entries, &header, &skipped, &error);
    for (const std::string &said : skipped.said)
        if (said.compare(0, 5, "line ") != 0)
            std::abort();
    if (!read && error.compare(0, 5, "line ") != 0)
        std::abort();
    // What the entries hold at least, a kept one refused or not: each itself,
    // and its game's name where a string cannot hold it within itself.
    unsigned long long held = 0;
    for (const DatEntry &entry : entries) {
        if (entry.listed == 0 || entry.listed >= 1u << digest_kinds || entry.dat != 7)
            std::abort();
        held += sizeof(DatEntry) + (entry.game.size() > 15 ? entry.game.size() + 1 : 0);
    }
    if (held > dat_memory_budget(size))
        std::abort();
    return 0;
}
