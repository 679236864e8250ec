// Several reads of one ROM made into one image by a vote on every byte, and
// what the bytes that differed between the reads say about the cartridge.
//
// A byte is unstable when the reads do not all agree on it; it has a strict
// majority when more than half of the reads hold the same value, which is
// then the image's byte.  A byte without one takes the value most reads hold
// (the lowest on a tie).  The vote is the best guess, never a confirmation:
// two of three reads that flip a byte alike are a strict majority, and the
// cartridge's 16-bit global checksum lets opposite flips cancel.  Only whole
// reads that are the same byte for byte confirm an image (backup_vote_agreement).  A read shorter
// than the image counts, past its end, as a vote for none of the values.
// The image is as long as more than half of the reads are; what lies past
// it in longer reads has no vote.
//
// The diagnosis rests on how a contact fails.  A dirty data line flips one
// bit of whatever byte is read through it, so the unstable bytes share the
// bit that differs.  A dirty address line reads the wrong byte wherever that
// line is set, so the unstable bytes share the line, more often than the
// ROM's bytes as a whole do.  The address is the one on the cartridge's
// pins: bank 0 at 0x0000-0x3FFF, every other bank at 0x4000-0x7FFF, its
// number from the bank controller.
//
// Everything here but the report is pure: the reads in, the vote out.
#ifndef QUORVANTIL_BACKUP_VOTE_H
#define QUORVANTIL_BACKUP_VOTE_H

#include "check_report.h"
#include "backup_files.h"

#include <string>
#include <vector>

constexpr int backup_vote_reads_min = 3;
constexpr int backup_vote_reads_max = 9;
constexpr int backup_vote_address_lines = 16;
constexpr std::size_t backup_vote_bank_bytes = 0x4000;

struct BackupVote {
    BackupBytes image;
    int reads = 0;                         // reads taken, whole or not
    std::size_t shortest = 0, longest = 0; // the reads' lengths
    long long unstable = 0;                // bytes the reads differ on
    long long no_majority = 0;             // of those, bytes without a strict majority
    long long first_no_majority = -1;      // its offset, -1 for none
    long long flips[8] = {};               // unstable bytes where bit b differs from the vote
    long long lines_set[backup_vote_address_lines] = {};      // unstable bytes with line An set
    long long rom_lines_set[backup_vote_address_lines] = {};  // bytes of the image with it set
    std::vector<long long> bank_unstable;  // unstable bytes per bank of the image
};

// Whether the reads agree: the largest group of whole reads that are the
// same byte for byte, when it has two reads or more and more than any
// other group (else count is 0); and how far apart the closest two reads
// were, in bytes (a length difference counting each byte only one has).
struct BackupAgreement {
    int count = 0;
    std::size_t first = 0;      // a read of the group
    int whole = 0;              // the reads looked at
    long long closest = -1;     // -1 with fewer than two reads
};
BackupAgreement backup_vote_agreement(const std::vector<BackupBytes> &whole);

// A read is whole when it holds exactly the header's `expected` bytes
// (any bytes at all when the size code is unknown, expected 0).
bool backup_vote_whole(const BackupBytes &read, long long expected);

// How many of the reads are byte for byte the image.
int backup_vote_equal(const std::vector<BackupBytes> &reads, const BackupBytes &image);

// The edge-connector pin of data line D0-D7 and address line A0-A15.
int backup_vote_data_pin(int line);
int backup_vote_address_pin(int line);

// What to do about an unverified image, from the diagnosis: "clean data
// line D3 (pin 25) and read again with --reads 9".
std::string backup_vote_advice(const BackupVote &vote);

// The address on the cartridge's pins that the byte at `offset` of a ROM
// image is read from.
unsigned backup_vote_rom_address(std::size_t offset);

// Votes on 1 to backup_vote_reads_max reads (the whole ones, the caller's
// choice); no image for more, or none.
BackupVote backup_vote(const std::vector<BackupBytes> &reads);

// The vote's checks in the file's open report (report_check), so that an
// unconfirmed image counts in its result line: the vote itself (OK when the
// reads agree, as `agreement` says, WARN when only a DAT confirms the
// image, else BAD), and, when some bytes were unstable, the data lines, the
// address lines, the banks and the diagnosis.
void backup_vote_report(CheckReport *report, const BackupVote &vote, const BackupAgreement &agreement,
                     bool dat_confirmed);

// The diagnosis sentence alone: "" when no byte was unstable.
std::string backup_vote_diagnosis(const BackupVote &vote);

#endif
