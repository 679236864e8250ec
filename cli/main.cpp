// quorvantil-cli: the cartridge reader from scripts.  One command a run:
// header, dump-rom, dump-ram, write-ram or list-ports.  Every command but
// list-ports opens the port, waits 2 s, drains what the reader sent unasked
// and queries the header before it does its job.  Results go to standard
// output, messages and errors to standard error; the exit status is 0 when
// everything passed, 1 when a check failed or the reader did not answer, 2
// for a usage, port or file error and 130 when interrupted.
#include "cli_camera.h"
#include "cli_dump.h"
#include "cli_header.h"
#include "cli_output.h"
#include "cli_port.h"
#include "cli_ports.h"
#include "cli_write.h"
#include "platform_interrupt.h"
#include "platform_run.h"
#include "quorvantil_version.h"
#include "rs232.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace {

const char description[] =
    "Reads and writes Game Boy cartridges through a cartridge reader on a serial port.\n"
    "Exit status: 0 done and every check passed; 1 a check or verification failed,\n"
    "or the reader did not answer; 2 a usage, port or file error; 130 interrupted.";

struct Commands {
    CLI::App *header = nullptr;
    CLI::App *dump_rom = nullptr;
    CLI::App *dump_ram = nullptr;
    CLI::App *write_ram = nullptr;
    CLI::App *list_ports = nullptr;
    CLI::App *camera = nullptr;
};

struct Choices {
    CliPortChoice port;
    CliDumpRomOptions dump_rom;
    std::string ram_file;
    CliWriteOptions write_ram;
    CliCameraOptions camera;
};

void main_define(CLI::App &app, Commands *commands, Choices *choices)
{
    app.set_version_flag("--version", "quorvantil-cli " QUORVANTIL_VERSION);
    app.require_subcommand(1, 1);
    // The common options go before or after the command.
    app.fallthrough();
    CLI::Option *port =
        app.add_option("--port", choices->port.com_number,
                       "COM port N, 1 to 16, from the table config.ini indexes (default: "
                       "config.ini's, COM1 without it)")
            ->check(CLI::Range(1, 16));
    app.add_option("--device", choices->port.device,
                   "any serial device: /dev/ttyUSB0, COM23, \\\\.\\COM23 ...")
        ->excludes(port);
    // A reader known to start at once (the simulator, in the tests) need not
    // be given the console's 2 s; left out of --help.
    app.add_option("--settle-ms", choices->port.settle_ms, "ms to wait for the reader after opening")
        ->check(CLI::Range(0, 60000))
        ->group("");
    app.add_flag("--quiet", cli_quiet, "no progress and no messages, only results and errors");

    commands->header = app.add_subcommand("header", "print the cartridge header");
    commands->dump_rom = app.add_subcommand("dump-rom", "dump the ROM to FILE and check it");
    commands->dump_rom->add_option("FILE", choices->dump_rom.file,
                                   "default: the console's name, <title>.gb");
    commands->dump_rom
        ->add_option("--retries", choices->dump_rom.retries,
                     "when a check fails, dump again up to N more times")
        ->check(CLI::NonNegativeNumber);
    commands->dump_rom->add_flag("--twice", choices->dump_rom.twice,
                                 "dump a second time and require the same bytes");
    commands->dump_rom
        ->add_option("--dat", choices->dump_rom.dats,
                     "also look the dump up in this DAT file (again for more DATs)")
        ->check(CLI::ExistingFile)
        // One DAT per --dat, so that `--dat x.dat FILE` leaves FILE alone.
        ->allow_extra_args(false);
    CLI::Option *reads =
        commands->dump_rom
            ->add_option("--reads", choices->dump_rom.reads,
                         "read N times (3 to 9) and vote on every byte; names a dirty contact")
            ->check(CLI::Range(3, 9))
            ->excludes("--twice")
            ->excludes("--retries");
    commands->dump_rom
        ->add_flag("--keep-reads", choices->dump_rom.keep_reads,
                   "with --reads, keep each read beside the image as <stem>.read-K.gb")
        ->needs(reads);

    commands->dump_ram = app.add_subcommand("dump-ram", "dump the save RAM to FILE");
    commands->dump_ram->add_option("FILE", choices->ram_file,
                                   "default: the console's name, <title>.sav");

    CLI::App *write = commands->write_ram =
        app.add_subcommand("write-ram", "write FILE into the save RAM: back up, write, read back");
    write->add_option("FILE", choices->write_ram.file, "default: the console's name, <title>.sav");
    write->add_flag("--yes", choices->write_ram.yes, "do not ask before writing");
    write->add_flag("--no-backup", choices->write_ram.no_backup,
                    "do not back up the cartridge's save first");
    write->add_flag("--no-verify", choices->write_ram.no_verify, "do not read the save back");
    write->add_flag("--force", choices->write_ram.force,
                    "write a file whose size is not the header's RAM size");

    commands->list_ports = app.add_subcommand("list-ports", "list the serial ports present");

    CLI::App *camera = commands->camera =
        app.add_subcommand("camera", "export a Game Boy Camera save's photos as PNG files");
    camera->add_option("SAVE", choices->camera.file,
                       "the save; with --from-cartridge where its dump goes "
                       "(default: the console's name, <title>.sav)");
    camera->add_option("--out", choices->camera.out, "the folder for the PNG files")->required();
    camera->add_option("--scale", choices->camera.scale, "enlarge every pixel K times (1 to 16)")
        ->check(CLI::Range(1, cli_camera_scale_max));
    camera->add_flag("--all", choices->camera.all,
                     "also the free slots, where a deleted photo often still is");
    camera->add_flag("--from-cartridge", choices->camera.from_cartridge,
                     "dump the cartridge's save first, as dump-ram does");
}

int main_interrupted()
{
    cli_error("interrupted");
    return cli_exit_interrupted;
}

int main_run(const Commands &commands, const Choices &choices)
{
    if (commands.list_ports->parsed())
        return cli_ports_list();
    if (commands.camera->parsed() && !choices.camera.from_cartridge) {
        if (choices.camera.file.empty()) {
            cli_error("camera: name the SAVE, or dump it with --from-cartridge");
            return cli_exit_usage;
        }
        return cli_camera_export(choices.camera);
    }
    DatIndex dats;
    if (commands.dump_rom->parsed() && !cli_dump_rom_dats_load(choices.dump_rom.dats, &dats))
        return cli_exit_usage;

    // A FILE named is checked before the reader hears anything.
    const std::string &target = commands.dump_rom->parsed()   ? choices.dump_rom.file
                                : commands.dump_ram->parsed() ? choices.ram_file
                                                              : std::string();
    if (!target.empty() && !cli_dump_target_check(target))
        return cli_exit_usage;
    if (platform_interrupt_requested())
        return main_interrupted();

    int port = cli_port_start(choices.port);
    if (port < 0)
        return cli_exit_usage;
    ReaderHeader header;
    int status = cli_exit_failed;
    if (!cli_port_settle(port, choices.port) || platform_interrupt_requested()) {
        status = platform_interrupt_requested() ? main_interrupted() : cli_exit_failed;
    } else if (cli_header_query(port, &header)) {
        if (commands.header->parsed()) {
            cli_header_print(header);
            status = cli_exit_done;
        } else if (commands.dump_rom->parsed()) {
            status = cli_dump_rom(port, header, choices.dump_rom, &dats);
        } else if (commands.dump_ram->parsed()) {
            status = cli_dump_ram(port, header, choices.ram_file);
        } else if (commands.camera->parsed()) {
            status = cli_camera_from_cartridge(port, header, choices.camera);
        } else {
            status = cli_write_ram(port, header, choices.write_ram);
        }
    }
    RS232_CloseComport(port);
    // Results a closed pipe did not take end the run as an interruption.
    std::fflush(stdout);
    if (platform_interrupt_requested() && status != cli_exit_interrupted)
        status = main_interrupted();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{description, "quorvantil-cli"};
    Commands commands;
    Choices choices;
    main_define(app, &commands, &choices);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // --help and --version end here too, with status 0.
        return app.exit(error) == 0 ? cli_exit_done : cli_exit_usage;
    }
    // Fine pauses and a console that a mouse selection cannot stall, until
    // exit, as for the console.
    platform_run_begin();
    // From here an interruption stops the transfer at its next poll, and the
    // command cleans up before it ends with 130.
    platform_interrupt_install();
    return main_run(commands, choices);
}
