// dump-rom --reads N and --reads auto: the ROM read several times, the image
// made from the reads that are whole, written and checked as any dump, then
// the vote's report in the checker's form.  With keep_reads each read is
// kept beside the image as <stem>.read-K<extension>, also atomically.
//
// A read is whole when it holds exactly the header's size.  One that is
// not (empty, cut short by a stall longer than the closing silence, or
// longer) is named, the line is drained to silence before the next read, and
// it takes no part in the vote.  The reads agree when two or more whole
// reads are the same byte for byte, more of them than hold any other image;
// that image is the one written.  Otherwise the image is the vote on every
// byte of the whole reads, and unverified: the cartridge's own global
// checksum is a 16-bit sum, which flips that cancel pass, so it never
// confirms a vote.  A DAT entry matching every digest it lists does.
//
// With until_agree (auto) the reads stop as soon as two whole reads are the
// same, at most `reads` of them.
//
// Exit 0 only when the image is confirmed and the checks passed; else 1, the
// image kept beside an earlier FILE as <stem>.unverified<extension> (or at
// FILE where nothing stood).
#ifndef QUORVANTIL_BACKUP_READS_H
#define QUORVANTIL_BACKUP_READS_H

#include "check_files.h"
#include "backup_job.h"
#include "reader_header.h"

#include <string>

// The cap of --reads auto.
constexpr int backup_reads_auto_cap = 9;

// --reads as given: "N" (3 to 9), "auto" or "auto:N" (2 to 9).  False with
// the refusal.
bool backup_reads_parse(const std::string &text, int *reads, bool *until_agree,
                     std::string *refusal);

// `file` "" names an untitled cartridge's image after its first read, and
// its kept reads after the image.  With dat_names the image a DAT entry
// matches is named after the entry instead (its kept reads keep the first
// name).  With keep_other, a different image at `file` is left alone and
// the vote goes beside it (backup_file_keep_both).
BackupExit backup_reads_dump_rom(const BackupJob &job, const ReaderHeader &header, std::string file,
                                 CheckRun check, int reads, bool until_agree, bool keep_reads,
                                 bool keep_other, bool dat_names);

#endif
