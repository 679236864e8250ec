// Fuzzes the DAT loader: any bytes as a DAT file, loaded into an index that
// already holds one DAT, then a lookup.  A DAT that fails must leave the
// index as it was; one that loads must hold at least one entry more.
#include "dat_index.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::string fuzz_path(const char *name)
{
    return "/tmp/quorvantil-fuzz-dat-" + std::to_string(getpid()) + "-" + name;
}

bool fuzz_write(const std::string &path, const void *data, std::size_t size)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

const std::string base_path = fuzz_path("base.dat");
const std::string input_path = fuzz_path("input.dat");

void fuzz_files_remove()
{
    std::remove(base_path.c_str());
    std::remove(input_path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::atexit(fuzz_files_remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char base[] = "<datafile><game name=\"g\"><rom size=\"4\" crc=\"01020304\"/>"
                               "</game></datafile>";
    DatIndex index;
    std::vector<std::string> skipped;
    std::string error;
    if (!fuzz_write(base_path, base, sizeof base - 1) ||
        !dat_index_load(base_path, &index, &skipped, &error))
        std::abort();
    if (!fuzz_write(input_path, data, size))
        std::abort();
    const bool loaded = dat_index_load(input_path, &index, &skipped, &error);
    if (skipped.size() > dat_skipped_shown + 1)
        std::abort();
    if (loaded != (index.names.size() == 2) || (loaded && index.entries.size() < 2))
        std::abort();
    if (!loaded && (error.empty() || index.entries.size() != 1))
        std::abort();
    FileDigests digests{};
    dat_index_match(index, 4, digests);
    return 0;
}
