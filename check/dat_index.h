// Dump databases in Logiqx XML (the DAT files No-Intro and others publish):
//   <datafile><header><name>DAT name</name></header>
//     <game name="..."><rom name="..." size="..." crc="..." md5="..."
//                           sha1="..." sha256="..."/></game> ...
// parsed with RapidXML, or in ClrMamePro's text form (dat_clrmamepro.h),
// told apart by what the file holds, not by its name.  Either is held as one
// list of entries, each a ROM's size and the digests it lists, with its
// game's name and the DAT it came from.
//
// Files are looked up through a hash index, not by a scan: each entry is
// filed under its size and its CRC32 (or, when it lists none, its first
// listed digest of SHA-1, MD5, SHA-256), and a file is looked up under its
// size and each of its four digests.  A candidate then matches when every
// digest it lists is the file's (ok), or only its size and CRC32 do (bad).
#ifndef QUORVANTIL_CHECK_DAT_INDEX_H
#define QUORVANTIL_CHECK_DAT_INDEX_H

#include "digest.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// A DAT larger than this is refused unread (No-Intro's largest are a few MiB).
constexpr std::size_t dat_max_bytes = std::size_t(256) << 20;

struct DatEntry {
    std::string game;
    std::size_t dat;        // index into DatIndex::names
    unsigned long long size;
    unsigned listed;        // bit (1 << kind) for each digest the entry lists
    FileDigests digests;
    std::string rom = {};   // the rom's own name, "" when it gives none
};

// What a DAT's header says of it.
struct DatHeader {
    std::string name;
    std::string version; // "" when it gives none
};

// What reading a DAT of `size` bytes may take beside the file's own bytes:
// six times its size and a floor (a No-Intro DAT needs under three), the
// same for either form, so a DAT of tiny elements, or of one long game name
// over many ROMs, cannot take memory without bound; past it the DAT is
// refused.
constexpr std::size_t dat_memory_per_byte = 6;
constexpr std::size_t dat_memory_floor = std::size_t(1) << 20;
constexpr std::size_t dat_memory_budget(std::size_t size)
{
    return dat_memory_floor + dat_memory_per_byte * size;
}

struct DatIndex {
    std::vector<std::string> names;    // each loaded DAT's name, in load order
    std::vector<std::string> versions; // and its version, "" for none
    std::vector<DatEntry> entries;
    std::unordered_multimap<std::string, std::size_t> by_key; // into entries
};

// A published DAT may hold a malformed entry (a digest of the wrong length,
// a rom without a size, a game without a name): it is left out, and the rest
// of the DAT serves.  Each one left out is said in *skipped, as "line L,
// column C: " and what was wrong; past dat_skipped_shown of them, one more
// line gives how many others were left out.
constexpr std::size_t dat_skipped_shown = 100;

// What one DAT's readers left out: the first dat_skipped_shown said, the
// others counted.
struct DatSkipped {
    std::vector<std::string> said;
    std::size_t others = 0;
};
void dat_skipped_add(DatSkipped *skipped, std::string what);

// Adds the DAT at `path` to *index; on failure (a file that is neither form,
// or is cut short, or over its budget) leaves the index as it was and puts
// what went wrong, and where, in *error.
bool dat_index_load(const std::string &path, DatIndex *index, std::vector<std::string> *skipped,
                    std::string *error);

enum class DatVerdict { none, ok, bad };

struct DatMatch {
    DatVerdict verdict;
    std::size_t entry;  // into DatIndex::entries, unless verdict is none
    unsigned differing; // for bad: bit (1 << kind) for each listed digest that differs
};

// The earliest entry (in load order) that matches ok, else the earliest that
// matches bad, else none.
DatMatch dat_index_match(const DatIndex &index, unsigned long long size, const FileDigests &digests);
// Every entry that matches ok or bad, in load order.
std::vector<DatMatch> dat_index_matches(const DatIndex &index, unsigned long long size,
                                        const FileDigests &digests);

#endif
