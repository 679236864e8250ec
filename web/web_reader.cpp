#include "web_reader.h"

#include "cli_dump.h"
#include "cli_header.h"
#include "cli_port.h"
#include "rs232.h"
#include "rs232_ports.h"

namespace {

CliPortChoice port_choice(const WebReaderChoice &choice)
{
    CliPortChoice port;
    port.com_number = choice.com_number;
    port.device = choice.device;
    port.settle_ms = choice.settle_ms;
    port.quiet_ms = choice.quiet_ms;
    return port;
}

} // namespace

int web_reader_open(const BackupJob &, const WebReaderChoice &choice, BackupExit *failure)
{
    const CliPortChoice port = port_choice(choice);
    const int index = cli_port_start(port);
    if (index < 0) {
        *failure = cli_port_start_failure();
        return -1;
    }
    if (!cli_port_settle(index, port)) {
        RS232_CloseComport(index);
        *failure = BackupExit::failed;
        return -1;
    }
    return index;
}

bool web_reader_drain(const BackupJob &, int index, const WebReaderChoice &choice)
{
    return cli_port_settle(index, port_choice(choice));
}

void web_reader_close(int index)
{
    RS232_CloseComport(index);
}

std::string web_reader_device(int index, const WebReaderChoice &)
{
    return rs232_port_device(index);
}

bool web_reader_present(const std::string &device)
{
    return rs232_port_present(device);
}

BackupExit web_reader_header(const BackupJob &job, int index, ReaderHeader *header)
{
    if (!cli_header_query(index, header))
        return BackupExit::failed;
    backup_header(job, *header);
    return BackupExit::done;
}

BackupExit web_reader_run(const BackupJob &job, int index, const ReaderHeader &header,
                          const WebJobRequest &request)
{
    if (request.job == "dump-rom") {
        CliDumpRomOptions options;
        options.reads = request.reads;
        options.reads_until_agree = request.reads_until_agree;
        options.twice = request.twice;
        options.retries = request.retries;
        cli_dump_rom_dats_choose(&options);
        DatIndex dats;
        if (!cli_dump_rom_dats_load(options, &dats))
            return BackupExit::file;
        return cli_dump_rom(index, header, options, &dats);
    }
    if (request.job == "dump-ram") {
        std::string written;
        const BackupExit status = cli_dump_ram(index, header, "", false, &written);
        if (!written.empty())
            backup_file(job, BackupFileRole::image, written);
        return status;
    }
    backup_error(job, "%s: not served yet", request.job.c_str());
    return BackupExit::usage;
}
