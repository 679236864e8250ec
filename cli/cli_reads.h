// dump-rom --reads N: the ROM read N times, the image made by a vote on
// every byte (cli_vote), written atomically and checked as any dump, then
// the vote's report in the checker's form.  With keep_reads each read is
// kept beside the image as <stem>.read-K<extension>, also atomically.
//
// Exit 0 only when every byte had a strict majority and the checks passed;
// else 1, the image written all the same and named unverified.
#ifndef QUORVANTIL_CLI_READS_H
#define QUORVANTIL_CLI_READS_H

#include "check_files.h"
#include "cli_output.h"
#include "reader_header.h"

#include <string>

// `file` "" names an untitled cartridge's image after its first read, and
// its kept reads after the image.  With keep_other, a different image at
// `file` is left alone and the vote goes beside it (cli_file_keep_both).
CliExit cli_reads_dump_rom(int port, const ReaderHeader &header, std::string file, CheckRun check,
                           int reads, bool keep_reads, bool keep_other);

#endif
