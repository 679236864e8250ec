// What a collection manager says of a collection, against the DATs in use,
// after every file's lines: per DAT, how many of its entries are present
// (verified, or with a wrong digest) and how many are missing; the files no
// DAT knows; the files that hold the same bytes as another; the missing
// entries by name when asked; and a fixdat, a Logiqx XML DAT of the missing
// entries that other ROM managers read, when asked.  The lines take the
// checker's form, with "summary" for the file:
//   summary: dat: INFO Nintendo - Game Boy: 1612 entries: 1208 present (1207 verified, 1 with a wrong digest), 404 missing
//   summary: missing: INFO "Game (World)" (Nintendo - Game Boy)
//   summary: unknown: INFO roms/homebrew.gb
//   summary: duplicate: INFO roms/a.gb, roms/b.zip:a.gb
//   summary: fixdat: INFO 404 missing entries written to missing.dat
//   summary: result: BAD 1210 files checked: 1208 OK, 1 BAD, 1 could not be checked
#ifndef QUORVANTIL_CHECK_CHECK_SUMMARY_H
#define QUORVANTIL_CHECK_CHECK_SUMMARY_H

#include "check_files.h"
#include "dat_index.h"

#include <string>
#include <vector>

// The entries of the DATs that no file matched, ok or bad, in load order.
std::vector<std::size_t> summary_missing(const DatIndex &dats, const std::vector<CheckFacts> &files);

// What became of the fixdat asked for, for its line before the result.
struct SummaryFixdat {
    std::string path;   // "" when none was asked for
    bool written = false;
    std::string reason; // why it was not
};

// Prints the summary lines; `missing_listed` adds a line per missing entry.
// Returns the verdict of the result line: the worst file's, or unreadable
// when the fixdat could not be written.
CheckVerdict summary_print(const DatIndex &dats, const std::vector<CheckFacts> &files,
                           const std::vector<std::size_t> &missing, bool missing_listed,
                           const SummaryFixdat &fixdat);

// Writes the missing entries as a Logiqx XML DAT to `path`, whole or not at
// all (through a temporary file renamed over it); false with the reason.
bool summary_fixdat_write(const std::string &path, const DatIndex &dats,
                          const std::vector<std::size_t> &missing, std::string *reason);

#endif
