#include "web_reader.h"

#include "backup_dump.h"
#include "backup_header.h"
#include "backup_port.h"
#include "check_files.h"
#include "cli_camera.h"
#include "cli_write.h"
#include "rs232.h"
#include "rs232_ports.h"
#include "transfer_name.h"

namespace {

BackupPortChoice port_choice(const WebReaderChoice &choice)
{
    BackupPortChoice port;
    port.com_number = choice.com_number;
    port.device = choice.device;
    port.settle_ms = choice.settle_ms;
    port.quiet_ms = choice.quiet_ms;
    return port;
}

BackupExit exit_of(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::passed:
        return BackupExit::done;
    case CheckVerdict::failed:
        return BackupExit::failed;
    case CheckVerdict::unreadable:
        break;
    }
    return BackupExit::file;
}

// The checker on one file, its lines as line events.
BackupExit check_run(const BackupJob &job, const std::string &path)
{
    BackupDumpRomOptions options;
    backup_dump_rom_dats_choose(job, &options);
    CheckRun run{{path}, false, DatIndex{}};
    run.held = true;
    if (!backup_dump_rom_dats_load(job, options, &run.dats))
        return BackupExit::file;
    CheckFacts facts;
    const CheckReport report = check_file_facts(path, run, &facts);
    for (const CheckLine &line : report.lines)
        backup_line(job, line);
    return exit_of(facts.verdict);
}

// The folder of a Camera export: the save's name without its extension,
// and -camera.
std::string camera_folder(const ReaderHeader *header, const std::string &save)
{
    std::string stem;
    if (!save.empty()) {
        const std::size_t slash = save.find_last_of("/\\");
        stem = slash == std::string::npos ? save : save.substr(slash + 1);
        stem = stem.substr(0, stem.rfind('.'));
        stem = "upload-" + stem;
    } else {
        char name[TRANSFER_NAME_MAX_LEN + 1];
        transfer_name_make(header->title.c_str(), "", transfer_name_windows_rules, name);
        stem = transfer_name_untitled(header->title.c_str()) ? TRANSFER_NAME_UNTITLED : name;
    }
    return stem + "-camera";
}

} // namespace

int web_reader_open(const BackupJob &job, const WebReaderChoice &choice, BackupExit *failure)
{
    const BackupPortChoice port = port_choice(choice);
    const int index = backup_port_start(job, port, failure);
    if (index < 0)
        return -1;
    BackupJob opened = job;
    opened.port = index;
    if (!backup_port_settle(opened, index, port)) {
        RS232_CloseComport(index);
        *failure = backup_stopped(job) ? BackupExit::interrupted : BackupExit::failed;
        return -1;
    }
    return index;
}

bool web_reader_drain(const BackupJob &job, int index, const WebReaderChoice &choice)
{
    BackupJob draining = job;
    draining.port = index;
    return backup_port_settle(draining, index, port_choice(choice));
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
    BackupJob asking = job;
    asking.port = index;
    return backup_header_query(asking, header);
}

bool web_reader_needs_port(const WebJobRequest &request)
{
    return !(request.job == "check" || (request.job == "camera" && !request.file.empty()));
}

BackupExit web_reader_alone(const BackupJob &job, const WebJobRequest &request)
{
    if (request.job == "check")
        return check_run(job, request.file);
    CliCameraOptions options;
    options.file = request.file;
    options.out = camera_folder(nullptr, request.file);
    if (!cli_camera_folder_check(options))
        return BackupExit::file;
    return cli_camera_export(options);
}

BackupExit web_reader_run(const BackupJob &job, int index, const ReaderHeader &header,
                          const WebJobRequest &request)
{
    BackupJob working = job;
    working.port = index;
    if (request.job == "dump-rom") {
        BackupDumpRomOptions options;
        options.reads = request.reads;
        options.reads_until_agree = request.reads_until_agree;
        options.twice = request.twice;
        options.retries = request.retries;
        backup_dump_rom_dats_choose(working, &options);
        DatIndex dats;
        if (!backup_dump_rom_dats_load(working, options, &dats))
            return BackupExit::file;
        return backup_dump_rom(working, header, options, &dats);
    }
    if (request.job == "dump-ram")
        return backup_dump_ram(working, header, "", false);
    if (request.job == "write-ram") {
        // The page named the cartridge it asked about: another one in the
        // slot now gets nothing written.
        if (request.confirm != report_printable(header.title)) {
            backup_error(working, "the cartridge is %s, not %s: nothing was written",
                         report_printable(header.title).c_str(),
                         report_printable(request.confirm).c_str());
            return BackupExit::usage;
        }
        CliWriteOptions options;
        options.file = request.file;
        options.yes = true;
        if (!cli_write_ram_file_check(options.file))
            return BackupExit::file;
        return cli_write_ram(index, header, options);
    }
    if (request.job == "camera") {
        CliCameraOptions options;
        options.from_cartridge = true;
        options.out = camera_folder(&header, "");
        if (!cli_camera_folder_check(options))
            return BackupExit::file;
        return cli_camera_from_cartridge(index, header, options);
    }
    backup_error(working, "no such job: %s", request.job.c_str());
    return BackupExit::usage;
}
