/*
 * Carries out the server's jobs by turning web requests into calls of the core's backup functions.
 * A caller asks web_reader_needs_port() first: a job without a port goes to web_reader_alone(),
 * the others need an index from web_reader_open(), a header from web_reader_header() and then
 * web_reader_run(). No state is kept here; the caller holds the index and gives it back to
 * web_reader_close(). Where a job needs the index, it is set in a copy, so the caller's job stays
 * as it was.
 */
#include "web_reader.h"

#include "backup_camera.h"
#include "backup_check.h"
#include "backup_dump.h"
#include "backup_header.h"
#include "backup_port.h"
#include "backup_write.h"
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

// The checker on one file, with the DAT folder's DATs as dump-rom takes them.
BackupExit check_run(const BackupJob &job, const std::string &path)
{
    // The default options are enough, since they only serve to choose and load the DATs. A load
    // that fails ends the check before the file is looked at.
    BackupDumpRomOptions options;
    backup_dump_rom_dats_choose(job, &options);
    DatIndex dats;
    if (!backup_dump_rom_dats_load(job, options, &dats))
        return BackupExit::file;
    return backup_check_file(job, path, &dats);
}

// The page named the cartridge it asked about: another one in the slot now
// gets nothing written.
bool title_confirmed(const std::string &confirm, const ReaderHeader &header)
{
    // The page was shown the title in printable form, so the raw title is converted the same way
    // before the two are compared.
    return confirm == report_printable(header.title);
}

// The folder of a Camera export: an upload's "upload-ID-camera", else the
// title's name as a dump names it, and -camera.
std::string camera_folder(const ReaderHeader *header, const std::string &save)
{
    // With a save, the upload's id is taken from its file name: "folder/7.sav" gives "7.sav", then
    // "7", and at the end "upload-7-camera". The header is read only when save is empty, so it may
    // be null only when save is not.
    std::string stem;
    if (!save.empty()) {
        const std::size_t slash = save.find_last_of("/\\");
        stem = slash == std::string::npos ? save : save.substr(slash + 1);
        stem = "upload-" + stem.substr(0, stem.rfind('.'));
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
    // The port is open by now, and a caller that gets -1 has no index to close it with, so a
    // failed settle closes it here. A stop of the job is reported as interrupted, anything else as
    // failed.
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

bool web_reader_needs_port(const WebJobRequest &request)
{
    // Must agree with web_reader_alone(), which takes whatever is not "check" for a Camera export
    // of request.file. An unknown job counts as needing a port and is turned down at the end of
    // web_reader_run().
    return !(request.job == "check" || (request.job == "camera" && !request.file.empty()));
}

BackupExit web_reader_alone(const BackupJob &job, const WebJobRequest &request)
{
    if (request.job == "check")
        return check_run(job, request.file);
    BackupCameraOptions options;
    options.file = request.file;
    // The null header is allowed because a Camera job gets here only with a file named.
    options.out = camera_folder(nullptr, request.file);
    if (!backup_camera_folder_check(job, options))
        return BackupExit::file;
    return backup_camera_export(job, options);
}

BackupExit web_reader_header(const BackupJob &job, int index, ReaderHeader *header)
{
    BackupJob asking = job;
    asking.port = index;
    return backup_header_query(asking, header);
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
        // Loaded before the dump starts, so DATs that cannot be loaded end the job before
        // backup_dump_rom() is called.
        if (!backup_dump_rom_dats_load(working, options, &dats))
            return BackupExit::file;
        return backup_dump_rom(working, header, options, &dats);
    }
    if (request.job == "dump-ram")
        return backup_dump_ram(working, header, "", false);
    if (request.job == "write-ram") {
        // Compared just before the write, so a mismatch ends the job before backup_write_ram() is
        // reached.
        if (!title_confirmed(request.confirm, header)) {
            backup_error(working, "the cartridge is %s, not %s: nothing was written",
                         report_printable(header.title).c_str(),
                         report_printable(request.confirm).c_str());
            return BackupExit::usage;
        }
        BackupWriteOptions options;
        options.file = request.file;
        return backup_write_ram(working, header, options);
    }
    if (request.job == "camera") {
        BackupCameraOptions options;
        options.from_cartridge = true;
        options.out = camera_folder(&header, "");
        if (!backup_camera_folder_check(working, options))
            return BackupExit::file;
        return backup_camera_from_cartridge(working, header, options);
    }
    backup_error(working, "no such job: %s", request.job.c_str());
    return BackupExit::usage;
}
