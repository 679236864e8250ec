#include "cli_write.h"

#include "backup_write.h"
#include "cli_output.h"
#include "platform_answer.h"
#include "platform_names.h"
#include "platform_run.h"
#include "rs232.h"

#include <cstdio>

namespace {

// Runs in the interrupt handler, which ends the program without atexit:
// the port the question was asked for, given as the context.
void write_port_release(void *context)
{
    RS232_CloseComport(*static_cast<const int *>(context));
    platform_run_end();
}

// The console's question; its context is the job's port.
bool write_confirmed(void *context, const ReaderHeader &, const std::string &file)
{
    std::fflush(stdout);
    platform_names_printf(stderr,
                          "Going to write to RAM from %s...\n"
                          "*** This will erase the save game from your Gameboy Cartridge ***\n"
                          "Press y to continue or any other key to abort.\n>",
                          cli_shown(file).c_str());
    std::fflush(stderr);
    return platform_answer_letter(write_port_release, context, "") == 'y';
}

} // namespace

BackupExit cli_write_ram(const BackupJob &job, const ReaderHeader &header,
                         const CliWriteOptions &options)
{
    BackupWriteOptions write = options.write;
    int port = job.port;
    if (!options.yes) {
        write.confirm = write_confirmed;
        write.confirm_context = &port;
    }
    return backup_write_ram(job, header, write);
}
