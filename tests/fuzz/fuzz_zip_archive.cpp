// Fuzzes the zip reader: any bytes as an archive, its directory read and
// every member read as the checker reads them.  Whatever it accepts stays
// within the bytes given and within its bounds: a member read whole holds
// exactly the size its directory declares, never more than a member may,
// and the archive never more than its budget.
#include "zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<ZipMember> members;
    std::string reason;
    if (!zip_directory_read(data, size, &members, &reason)) {
        if (reason.empty() || !members.empty())
            std::abort();
        return 0;
    }
    ZipBudget budget;
    unsigned long long taken = 0;
    for (const ZipMember &member : members) {
        std::vector<unsigned char> bytes;
        std::string why;
        if (zip_member_read(data, size, member, &budget, &bytes, &why)) {
            if (bytes.size() != member.size || member.size > zip_member_max_bytes)
                std::abort();
            taken += bytes.size();
        } else if (why.empty()) {
            std::abort();
        }
    }
    if (taken > zip_total_max_bytes || budget.left > zip_total_max_bytes)
        std::abort();
    return 0;
}
