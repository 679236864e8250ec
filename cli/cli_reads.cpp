/*
 * Reads the ROM the given number of times into memory, has cli_vote make one image of the reads,
 * writes it and runs the checker over the written file. A read that ends in anything but done
 * returns before the vote. The vote's lines join the checker's in one report, and success needs
 * both a passed report and an agreed vote.
 */
#include "cli_reads.h"

#include "check_report.h"
#include "cli_dump.h"
#include "cli_header.h"
#include "cli_output.h"
#include "cli_vote.h"
#include "platform_interrupt.h"
#include "reader_protocol.h"

#include <cstdio>
#include <vector>

namespace {

bool reads_write(const std::string &path, const CliBytes &bytes)
{
    std::string reason;
    if (cli_file_write(path, bytes, &reason))
        return true;
    cli_error("can not write %s: %s", path.c_str(), reason.c_str());
    return false;
}

} // namespace

CliExit cli_reads_dump_rom(int port, const ReaderHeader &header, std::string file, CheckRun check,
                           int reads, bool keep_reads, bool keep_other)
{
    // Sized once, so the reference `image` below stays valid while its read fills it.
    std::vector<CliBytes> images(static_cast<std::size_t>(reads));
    // Lags behind `read` while there is no name: if read 1 of an untitled cartridge is empty, this
    // stays 0, and once read 2 gives the name the loop writes read-1 and read-2 together.
    int kept = 0; // reads written beside the image so far
    for (int read = 1; read <= reads; ++read) {
        const std::string label = "ROM read " + std::to_string(read) + " of " + std::to_string(reads);
        CliBytes &image = images[static_cast<std::size_t>(read - 1)];
        const CliExit got = cli_dump_bytes(port, reader_cmd_read_rom, label.c_str(),
                                           cli_header_rom_bytes(header), &image);
        if (got == CliExit::interrupted)
            cli_dump_interrupted_say(file);
        if (got != CliExit::done)
            return got;
        cli_message("Read %d of %d: %zu bytes", read, reads, image.size());
        // An untitled cartridge is named after its first read.
        if (file.empty() && !image.empty()) {
            file = cli_file_untitled_rom(image);
            check.paths = {file};
        }
        // An untitled one's reads wait for its name, which they follow.
        for (; keep_reads && !file.empty() && kept < read; ++kept)
            if (!reads_write(cli_file_tagged_name(file, "read-" + std::to_string(kept + 1)),
                             images[static_cast<std::size_t>(kept)]))
                return CliExit::file;
    }
    const CliVote vote = cli_vote(images);
    if (vote.image.empty()) {
        cli_error("the reader sent no ROM");
        return CliExit::failed;
    }
    // The name can change here, so this comes before the write, and the checker's path follows it.
    if (keep_other) {
        file = cli_file_keep_both(file, vote.image);
        check.paths = {file};
    }
    if (!reads_write(file, vote.image))
        return CliExit::file;
    cli_message("Voted %zu bytes from %d reads to %s", vote.image.size(), reads, file.c_str());
    bool global_left = false;
    CheckReport report = check_file_lines(file, check, &global_left);
    cli_vote_report(&report, vote);
    // Reads that the vote makes one image agree on it.
    if (global_left)
        cli_dump_global_settle(&report, cli_vote_agreed(vote));
    // The verdict is taken only after the vote's lines and the global checksum's settling are in
    // the report, so that it counts them.
    const bool checked = report_file_end(report) == CheckVerdict::passed;
    std::fflush(stdout);
    if (platform_interrupt_requested()) {
        cli_error("interrupted after %s was written; its checks were cut short", file.c_str());
        return CliExit::interrupted;
    }
    // A failed check ends as failed even when the vote agreed.
    if (checked && cli_vote_agreed(vote))
        return CliExit::done;
    if (!cli_vote_agreed(vote))
        cli_error("%lld bytes had no strict majority; %s holds an unverified image",
                  vote.no_majority, file.c_str());
    return CliExit::failed;
}
