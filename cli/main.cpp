// quorvantil-cli: the cartridge reader from scripts.  One command a run:
// header, dump-rom, dump-ram, write-ram, camera or list-ports.  Every
// command that talks to the reader opens the port, waits 2 s, drains what
// the reader sent unasked until the line is quiet, and queries the header
// before it does its job.  Results go to standard
// output, messages and errors to standard error; the exit status is 0 when
// everything passed, 1 when a check failed or the reader did not answer, 2
// for a usage, port or file error and 130 when interrupted.
#include "backup_camera.h"
#include "backup_dump.h"
#include "backup_port.h"
#include "backup_write.h"
#include "backup_reads.h"
#include "check_report.h"
#include "cli_dat.h"
#include "cli_events.h"
#include "cli_header.h"
#include "cli_output.h"
#include "cli_ports.h"
#include "cli_sinks.h"
#include "cli_write.h"
#include "platform_interrupt.h"
#include "platform_names.h"
#include "platform_run.h"
#include "platform_system.h"
#include "quorvantil_version.h"
#include "reader_protocol.h"
#include "rs232.h"
#include "usage_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

const char program[] = "quorvantil-cli";

const char common_help[] =
    "Common options (before or after the command):\n"
    "  --port N        the reader's COM port, 1 to 16, given as 5 or COM5; without it\n"
    "                  the port config.ini names, as for the console, else the one\n"
    "                  USB serial port present\n"
    "  --port auto     ask every serial port and use the one the reader is on\n"
    "  --device PATH   any serial device instead: /dev/ttyUSB0, COM23 ...\n"
    "  --quiet         no progress and no messages, only results and errors\n"
    "  --json          print results, messages and the end as JSON, one object a\n"
    "                  line, on standard output instead (docs/json.md)\n"
    "  --help          this help\n";

const char exit_help[] =
    "Exit status: 0 done and every check passed; 1 a check or verification failed,\n"
    "or the reader did not answer; 2 a usage, port or file error; 130 interrupted.\n";

// Each command's help, in the order the overview lists them.
struct CommandHelp {
    const char *name;
    const char *summary;   // one line, for the overview
    const char *arguments; // after the name in the usage line
    const char *text;      // what it does and its own options
    const char *examples;
};

const CommandHelp command_helps[] = {
    {"header", "print the cartridge header", "",
     "Prints the title, type, ROM size and RAM size the reader reports, one field a line.\n"
     ,
     "Examples:\n"
     "  quorvantil-cli --device /dev/ttyUSB0 header\n"
     "  quorvantil-cli --port COM5 header\n"},
    {"dump-rom", "dump the ROM to FILE and check it",
     " [--twice] [--retries N] [--reads N|auto [--keep-reads]] [--dat DAT]... [--no-dat]\n"
     "       [--name dat|title] [--replace] [--report] [FILE]",
     "Dumps the ROM to FILE (default: the ROM name of the DAT entry the dump is, else\n"
     "the title and .gb, as the console names it; untitled-CRC32.gb for an untitled\n"
     "cartridge), then checks it as quorvantil-check does and prints the checker's\n"
     "lines.  An earlier FILE is replaced only by a whole new dump that ends with\n"
     "exit 0; any other is kept beside it as NAME.unverified.gb.  A default name\n"
     "that holds a different image is left alone: the dump goes to NAME-2.gb, the\n"
     "first free number.  Reads agree only when two whole reads are the same byte\n"
     "for byte, or a DAT entry proves one; the cartridge's own global checksum never\n"
     "confirms a vote.\n"
     "\n"
     "Options:\n"
     "  --twice         dump a second time and require the same bytes, unless a DAT\n"
     "                  entry proves the first read (CRC32 and SHA-1 or SHA-256)\n"
     "  --retries N     when a check fails, dump again up to N more times (0 to 100)\n"
     "  --dat DAT       also look the dump up in this DAT file; again for more DATs;\n"
     "                  without it, in the DATs of the DAT folder (see dat --help)\n"
     "  --no-dat        look the dump up in no DAT\n"
     "  --name title    without FILE, name the dump by the title even when a DAT\n"
     "                  entry matches it\n"
     "  --reads N       read N times (3 to 9) and vote on every byte; names a dirty\n"
     "                  contact (not with --twice or --retries)\n"
     "  --reads auto    read until two whole reads are the same (or a DAT entry proves\n"
     "                  one), at most 9 times (auto:N: at most N, 2 to 9); try it on\n"
     "                  a cartridge that fails\n"
     "  --keep-reads    with --reads, keep each read beside the image as NAME.read-K.gb\n"
     "  --replace       replace a different image at the default name\n"
     "  --report        write what the dump did to NAME.report.txt beside FILE\n"
     ,
     "Examples:\n"
     "  quorvantil-cli --device /dev/ttyUSB0 dump-rom --twice --retries 2 game.gb\n"
     "  quorvantil-cli dump-rom --dat \"Nintendo - Game Boy.dat\"\n"},
    {"dump-ram", "dump the save RAM to FILE", " [FILE]",
     "Dumps the save RAM to FILE (default: the title and .sav) and checks its size\n"
     "against the header's RAM size.  A default name that holds a different save is\n"
     "left alone: the dump goes to NAME-2.sav, the first free number.\n"
     "\n"
     "Options:\n"
     "  --replace       replace a different save at the default name\n"
     "  --report        write what the dump did to NAME.report.txt beside FILE\n"
     ,
     "Examples:\n"
     "  quorvantil-cli --device /dev/ttyUSB0 dump-ram backup.sav\n"},
    {"write-ram", "write FILE into the save RAM: back up, write, read back",
     " [--yes] [--no-backup] [--no-verify] [--force] [--report] [FILE]",
     "Writes FILE (default: the title and .sav) into the cartridge's save RAM.  First\n"
     "the save the cartridge holds is backed up beside FILE as\n"
     "NAME.backup-YYYYMMDD-HHMMSS.sav; after writing, the save is read back and\n"
     "compared with FILE.\n"
     "\n"
     "Options:\n"
     "  --yes           do not ask before writing\n"
     "  --no-backup     do not back up the cartridge's save first\n"
     "  --no-verify     do not read the save back\n"
     "  --force         write a file whose size is not the header's RAM size\n"
     "  --report        write what the write did to NAME.report.txt beside FILE\n"
     ,
     "Examples:\n"
     "  quorvantil-cli --device /dev/ttyUSB0 write-ram game.sav\n"
     "  quorvantil-cli write-ram --yes game.sav\n"},
    {"list-ports", "list the serial ports present", " [--probe]",
     "Lists the serial ports present, one a line: the device, the COM number and\n"
     "config.ini index it answers to, and further names and notes (by-id links,\n"
     "\"missing\", \"no permission\").  Opens no port: an open resets many boards.\n"
     "\n"
     "Options:\n"
     "  --probe         open every port, ask it for the header, and say what it did:\n"
     "                  the reader (its title), silent, not the reader, busy ...\n"
     ,
     "Examples:\n"
     "  quorvantil-cli list-ports\n"
     "  quorvantil-cli list-ports --probe\n"},
    {"camera", "export a Game Boy Camera save's photos as PNG files",
     " --out DIR [--scale K] [--all] [--clean] [--from-cartridge [--replace]]\n"
     "       [--report] [SAVE]",
     "Writes each photo in the album of SAVE, a 128 KiB Game Boy Camera save, as\n"
     "DIR/photo-NN.png (NN its place in the album, from 01), and album.png, a sheet\n"
     "of them all.\n"
     "\n"
     "Options:\n"
     "  --out DIR          the folder for the PNG files (needed)\n"
     "  --scale K          enlarge every pixel K times (1 to 16)\n"
     "  --all              also the free slots, where a deleted photo often still is\n"
     "  --clean            remove the photo-*.png and free-slot-*.png in DIR first\n"
     "  --from-cartridge   dump the cartridge's save to SAVE first (default: the\n"
     "                     title and .sav), as dump-ram does, then export it\n"
     "  --replace          with --from-cartridge, as dump-ram's --replace\n"
     "  --report           write what the export did to NAME.report.txt beside SAVE\n"
     ,
     "Examples:\n"
     "  quorvantil-cli camera --out photos --scale 2 camera.sav\n"
     "  quorvantil-cli --device /dev/ttyUSB0 camera --from-cartridge --out photos\n"},
    {"dat", "add, list or remove the DATs dump-rom and quorvantil-check use",
     " add FILE... | list | remove NAME",
     "Keeps DAT files in the DAT folder, where dump-rom and quorvantil-check find\n"
     "them when no --dat is given: $XDG_DATA_HOME/quorvantil/dats (by default\n"
     "~/.local/share/quorvantil/dats), %APPDATA%\\quorvantil\\dats on Windows.\n"
     "  add FILE...   check each DAT (Logiqx XML or ClrMamePro text) and copy it\n"
     "                in, replacing an older version of it (a DAT of the same name)\n"
     "  list          one line a DAT: FILE: NAME, version VERSION, N entries\n"
     "  remove NAME   remove the DATs of that name (or file name)\n"
     "Opens no port.\n"
     ,
     "Examples:\n"
     "  quorvantil-cli dat add \"Nintendo - Game Boy (20240101-000000).dat\"\n"
     "  quorvantil-cli dat remove \"Nintendo - Game Boy\"\n"},
};

std::string help_overview()
{
    std::string text = "usage: quorvantil-cli [COMMON OPTIONS] COMMAND [OPTIONS] [FILE]\n"
                       "       quorvantil-cli --version\n"
                       "\n"
                       "Reads and writes Game Boy cartridges through a cartridge reader on a serial\n"
                       "port.  Results go to standard output, progress and errors to standard error.\n"
                       "\n"
                       "Commands:\n";
    for (const CommandHelp &command : command_helps) {
        std::string name = command.name;
        text += "  " + name + std::string(13 - name.size(), ' ') + command.summary + "\n";
    }
    text += "\n";
    text += common_help;
    text += "  --version       print the version\n"
            "\n"
            "COMMAND --help shows a command's own options.  See also quorvantil-cli(1).\n"
            "\n";
    text += exit_help;
    text += "\n"
            "Examples:\n"
            "  quorvantil-cli list-ports\n"
            "  quorvantil-cli --device /dev/ttyUSB0 dump-rom --twice game.gb\n";
    return text;
}

std::string help_command(const CommandHelp &command)
{
    return std::string("usage: quorvantil-cli [COMMON OPTIONS] ") + command.name +
           command.arguments + "\n\n" + command.text + "\n" + common_help + "\n" + exit_help +
           "\n" + command.examples;
}

struct Commands {
    CLI::App *header = nullptr;
    CLI::App *dump_rom = nullptr;
    CLI::App *dump_ram = nullptr;
    CLI::App *write_ram = nullptr;
    CLI::App *list_ports = nullptr;
    CLI::App *camera = nullptr;
    CLI::App *dat = nullptr;
};

struct Choices {
    std::string port_text; // --port as given
    std::string reads_text; // --reads as given: N, auto or auto:N
    BackupPortChoice port;
    BackupDumpRomOptions dump_rom;
    std::string ram_file;
    bool ram_replace = false;
    CliWriteOptions write_ram;
    BackupCameraOptions camera;
    bool probe = false; // list-ports --probe
    bool report = false; // --report of dump-rom, dump-ram, write-ram, camera
    CliDatOptions dat;
    std::string dat_naming = "dat"; // dump-rom --name: dat or title
    bool json = false;  // --json, for every command
    bool quiet = false; // --quiet
};

// ---- where the events go: --json and --report (cli_sinks) ----

void main_sinks_define(CLI::App &app, const Commands &commands, Choices *choices)
{
    app.add_flag("--json", choices->json);
    for (CLI::App *command : {commands.dump_rom, commands.dump_ram, commands.write_ram,
                              commands.camera})
        command->add_flag("--report", choices->report);
}

// --json, looked for before the option library has read the command line,
// so that its refusal is a JSON object too.
bool main_json_asked(const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        if (argument == "--")
            return false;
        if (argument == "--json")
            return true;
    }
    return false;
}

// The command line as a user would type it again: a word with a blank, a
// quote or nothing in it quoted.
std::string main_command_line(const std::vector<std::string> &arguments)
{
    std::string line = program;
    for (const std::string &argument : arguments) {
        const bool plain = !argument.empty() &&
                           argument.find_first_of(" \t\"'\\") == std::string::npos;
        line += plain ? " " + argument : " \"" + argument + "\"";
    }
    return line;
}

// With --report, the report of the command: beside the FILE or SAVE it
// names, else beside the file the job names.
void main_sinks_report(CliSinks *sinks, const Commands &commands, const Choices &choices,
                       const std::vector<std::string> &arguments, std::time_t started)
{
    if (!choices.report)
        return;
    BackupReportSetup setup;
    setup.program = std::string(program) + " " QUORVANTIL_VERSION;
    setup.system = platform_system_name();
    setup.command = main_command_line(arguments);
    const CLI::App *command = commands.dump_rom->parsed()    ? commands.dump_rom
                              : commands.dump_ram->parsed()  ? commands.dump_ram
                              : commands.write_ram->parsed() ? commands.write_ram
                                                             : commands.camera;
    setup.file = command == commands.dump_rom    ? choices.dump_rom.file
                 : command == commands.dump_ram  ? choices.ram_file
                 : command == commands.write_ram ? choices.write_ram.write.file
                                                 : choices.camera.file;
    setup.fallback = std::string(program) + "-" + command->get_name() + ".report.txt";
    cli_sinks_report(sinks, setup, started);
}

void main_define(CLI::App &app, Commands *commands, Choices *choices)
{
    app.set_version_flag("--version", "quorvantil-cli " QUORVANTIL_VERSION);
    app.require_subcommand(1, 1);
    // The common options go before or after the command.
    app.fallthrough();
    CLI::Option *port = app.add_option("--port", choices->port_text);
    app.add_option("--device", choices->port.device)->excludes(port);
    // A reader known to start at once (the simulator, in the tests) need not
    // be given the console's 2 s; left out of --help.
    app.add_option("--settle-ms", choices->port.settle_ms)->check(CLI::Range(0, 60000));
    // Nor the 2.45 s of quiet that proves a dump has ended, for a reader
    // known never to send unasked; also left out of --help.
    app.add_option("--quiet-ms", choices->port.quiet_ms)->check(CLI::Range(0, 60000));
    app.add_flag("--quiet", choices->quiet);

    commands->header = app.add_subcommand("header");
    commands->dump_rom = app.add_subcommand("dump-rom");
    commands->dump_rom->add_option("FILE", choices->dump_rom.file);
    commands->dump_rom->add_option("--retries", choices->dump_rom.retries);
    commands->dump_rom->add_flag("--twice", choices->dump_rom.twice);
    commands->dump_rom
        ->add_option("--dat", choices->dump_rom.dats)
        // One DAT per --dat, so that `--dat x.dat FILE` leaves FILE alone.
        ->allow_extra_args(false);
    CLI::Option *reads = commands->dump_rom->add_option("--reads", choices->reads_text);
    reads->excludes("--twice")->excludes("--retries");
    commands->dump_rom->add_flag("--keep-reads", choices->dump_rom.keep_reads)->needs(reads);
    commands->dump_rom->add_flag("--replace", choices->dump_rom.replace);

    commands->dump_ram = app.add_subcommand("dump-ram");
    commands->dump_ram->add_option("FILE", choices->ram_file);
    commands->dump_ram->add_flag("--replace", choices->ram_replace);

    CLI::App *write = commands->write_ram = app.add_subcommand("write-ram");
    write->add_option("FILE", choices->write_ram.write.file);
    write->add_flag("--yes", choices->write_ram.yes);
    write->add_flag("--no-backup", choices->write_ram.write.no_backup);
    write->add_flag("--no-verify", choices->write_ram.write.no_verify);
    write->add_flag("--force", choices->write_ram.write.force);

    commands->list_ports = app.add_subcommand("list-ports");
    commands->list_ports->add_flag("--probe", choices->probe);

    CLI::App *camera = commands->camera = app.add_subcommand("camera");
    camera->add_option("SAVE", choices->camera.file);
    camera->add_option("--out", choices->camera.out)->required();
    camera->add_option("--scale", choices->camera.scale);
    camera->add_flag("--all", choices->camera.all);
    camera->add_flag("--clean", choices->camera.clean);
    CLI::Option *from = camera->add_flag("--from-cartridge", choices->camera.from_cartridge);
    camera->add_flag("--replace", choices->camera.replace)->needs(from);

    CLI::App *dat = commands->dat = app.add_subcommand("dat");
    dat->add_option("ACTION", choices->dat.action)->required();
    dat->add_option("WORDS", choices->dat.words);
    commands->dump_rom->add_flag("--no-dat", choices->dump_rom.no_dat)->excludes("--dat");
    commands->dump_rom->add_option("--name", choices->dat_naming);
    main_sinks_define(app, *commands, choices);
}

// Sets the refusal; false, for the check's return.
bool main_refused(std::string *refusal, const std::string &text)
{
    *refusal = text;
    return false;
}

// The checks the option library leaves to us; false with the refusal.
bool main_choices_check(CLI::App &app, Choices *choices, std::string *refusal)
{
    if (app.count("--port") > 0 && !backup_port_named(choices->port_text, &choices->port, refusal))
        return false;
    if (app.count("--device") > 0 && choices->port.device.empty())
        return main_refused(refusal, "--device needs the path of a serial device, not an empty one");
    if (app.get_subcommand("dump-rom")->count("--reads") > 0 &&
        !backup_reads_parse(choices->reads_text, &choices->dump_rom.reads,
                         &choices->dump_rom.reads_until_agree, refusal))
        return false;
    if (!backup_dump_rom_options_check(choices->dump_rom, refusal) ||
        !backup_dump_rom_naming(choices->dat_naming, &choices->dump_rom, refusal))
        return false;
    const std::string &dat_action = choices->dat.action;
    const std::size_t dat_words = choices->dat.words.size();
    if (app.get_subcommand("dat")->parsed()) {
        if (dat_action != "add" && dat_action != "list" && dat_action != "remove")
            return main_refused(refusal, "dat takes add, list or remove, not '" + dat_action + "'");
        if (dat_action == "add" && dat_words == 0)
            return main_refused(refusal, "dat add: name the DAT FILE to add");
        if (dat_action == "list" && dat_words > 0)
            return main_refused(refusal, "dat list takes nothing more, not '" +
                                             choices->dat.words.front() + "'");
        if (dat_action == "remove" && dat_words != 1)
            return main_refused(refusal, "dat remove: name one DAT NAME to remove");
    }
    return backup_camera_options_check(choices->camera, refusal);
}

// The command whose help was asked for, nullptr for the overview.
const CommandHelp *main_help_wanted(CLI::App &app)
{
    for (CLI::App *command : app.get_subcommands())
        for (const CommandHelp &help : command_helps)
            if (command->get_name() == help.name)
                return &help;
    return nullptr;
}

CliExit main_usage_error(const BackupJob &job, const std::string &what)
{
    // An error as every other, so that --json and --report take it too:
    // the text sink puts the program's name back in front.
    const std::string line = usage_line(program, report_printable(what));
    const std::string named = std::string(program) + ": ";
    backup_error(job, "%s", line.compare(0, named.size(), named) == 0 ? line.substr(named.size()).c_str()
                                                                     : line.c_str());
    return CliExit::usage;
}

// The refusal in one line, naming the word at fault.
CliExit main_parse_error(const BackupJob &job, CLI::App &app, const CLI::ParseError &error)
{
    if (error.get_name() == "RequiredError" && app.get_subcommands().empty()) {
        for (const std::string &word : app.remaining())
            if (!word.empty() && word[0] != '-')
                return main_usage_error(job, "unknown command " + word);
        return main_usage_error(job, "no command given");
    }
    return main_usage_error(job, usage_line_what(error));
}

CliExit main_interrupted(const BackupJob &job)
{
    backup_error(job, "interrupted");
    return CliExit::interrupted;
}

CliExit main_job(const Commands &commands, const Choices &choices, BackupJob *job)
{
    if (commands.list_ports->parsed())
        return cli_ports_list(*job, choices.probe, choices.port, choices.json);
    if (commands.dat->parsed())
        return cli_dat_run(*job, choices.dat);
    if (commands.camera->parsed() && !choices.camera.from_cartridge) {
        if (choices.camera.file.empty())
            return main_usage_error(*job, "camera: name the SAVE, or dump it with --from-cartridge");
        if (!backup_camera_folder_check(*job, choices.camera))
            return CliExit::file;
        return backup_camera_export(*job, choices.camera);
    }
    DatIndex dats;
    if (commands.dump_rom->parsed() && !backup_dump_rom_dats_load(*job, choices.dump_rom, &dats))
        return CliExit::file;

    // A FILE named is checked before the reader hears anything.
    const std::string &target = commands.dump_rom->parsed()   ? choices.dump_rom.file
                                : commands.dump_ram->parsed() ? choices.ram_file
                                                              : std::string();
    if (!target.empty() && !backup_dump_target_check(*job, target))
        return CliExit::file;
    // So are a save to write, and the Camera's folder (made only once the
    // export begins): opening the port resets many boards.
    if (commands.write_ram->parsed() && !choices.write_ram.write.file.empty() &&
        !backup_write_ram_file_check(*job, choices.write_ram.write.file))
        return CliExit::file;
    if (commands.camera->parsed() && !backup_camera_folder_check(*job, choices.camera))
        return CliExit::file;
    if (platform_interrupt_requested())
        return main_interrupted(*job);

    CliExit failure = CliExit::port;
    const int port = backup_port_start(*job, choices.port, &failure);
    if (port < 0)
        return platform_interrupt_requested() ? main_interrupted(*job) : failure;
    job->port = port;
    ReaderHeader header;
    CliExit status = CliExit::failed;
    if (!backup_port_settle(*job, port, choices.port) || platform_interrupt_requested()) {
        status = platform_interrupt_requested() ? main_interrupted(*job) : CliExit::failed;
    } else if (backup_header_query(*job, &header) == CliExit::done) {
        if (commands.header->parsed()) {
            // With --json the header's object is the result.
            if (!choices.json)
                cli_header_print(header);
            status = CliExit::done;
        } else if (commands.dump_rom->parsed()) {
            status = backup_dump_rom(*job, header, choices.dump_rom, &dats);
        } else if (commands.dump_ram->parsed()) {
            status = backup_dump_ram(*job, header, choices.ram_file, choices.ram_replace);
        } else if (commands.camera->parsed()) {
            status = backup_camera_from_cartridge(*job, header, choices.camera);
        } else {
            status = cli_write_ram(*job, header, choices.write_ram);
        }
    }
    RS232_CloseComport(port);
    // Results a closed pipe did not take end the run as an interruption.
    std::fflush(stdout);
    if (platform_interrupt_requested() && status != CliExit::interrupted)
        status = main_interrupted(*job);
    return status;
}

// Every command's job reports to the sinks (cli_sinks_end gives the end,
// last).
CliExit main_run(const Commands &commands, const Choices &choices, CliSinks *sinks)
{
    BackupJob job;
    job.events = sinks->tee;
    const CliExit status = main_job(commands, choices, &job);
    if (job.port >= 0)
        cli_sinks_port(sinks, backup_port_shown(job.port), reader_baud_rate);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // The names as the user typed them, not as the ANSI code page gives them.
    std::vector<std::string> arguments;
    std::string refusal;
    if (!platform_names_arguments(argc, argv, &arguments, &refusal)) {
        CliTextSink text;
        return static_cast<int>(main_usage_error(cli_events_job(-1, &text), refusal));
    }
    // With --json from here every refusal is a JSON object as well.
    const std::time_t started = std::time(nullptr);
    CliSinks sinks;
    sinks.json_on = main_json_asked(arguments);
    cli_sinks_begin(&sinks);
    // What is said before a command's job begins.
    BackupJob told;
    told.events = sinks.tee;
    std::vector<char *> words{argv[0]};
    for (std::string &argument : arguments)
        words.push_back(&argument[0]);
    CLI::App app{"", program};
    // The help is our own text: plain words, the common options with every
    // command, and examples.
    app.set_help_flag("--help");
    Commands commands;
    Choices choices;
    main_define(app, &commands, &choices);
    for (CLI::App *command : app.get_subcommands({}))
        command->set_help_flag("--help");
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::CallForHelp &) {
        const CommandHelp *command = main_help_wanted(app);
        std::fputs(command != nullptr ? help_command(*command).c_str() : help_overview().c_str(),
                   stdout);
        return static_cast<int>(CliExit::done);
    } catch (const CLI::ParseError &error) {
        // --version ends here too, with status 0.
        if (error.get_exit_code() == 0)
            return static_cast<int>(app.exit(error) == 0 ? CliExit::done : CliExit::usage);
        return static_cast<int>(cli_sinks_end(&sinks, main_parse_error(told, app, error)));
    }
    cli_sinks_quiet(&sinks, choices.quiet);
    choices.json = sinks.json_on;
    choices.dat.json = sinks.json_on;
    std::string refused;
    if (!main_choices_check(app, &choices, &refused))
        return static_cast<int>(cli_sinks_end(&sinks, main_usage_error(told, refused)));
    main_sinks_report(&sinks, commands, choices, arguments, started);
    // Without --dat, the DAT folder's DATs.
    if (commands.dump_rom->parsed())
        backup_dump_rom_dats_choose(told, &choices.dump_rom);
    // Fine pauses and a console that a mouse selection cannot stall, until
    // exit, as for the console.
    platform_run_begin();
    // From here an interruption stops the transfer at its next poll, and the
    // command cleans up before it ends with 130.
    platform_interrupt_install();
    platform_interrupt_end_line(stderr, "quorvantil-cli: interrupted\n");
    return static_cast<int>(cli_sinks_end(&sinks, main_run(commands, choices, &sinks)));
}
