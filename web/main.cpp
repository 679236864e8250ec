// quorvantil-web: the reader in a browser.  A small web server on this
// machine's loopback that holds the reader's port for its whole run and
// serves a page (built into the program) and an API on the same jobs as
// quorvantil-cli.  The first line on standard output is the address to open,
// with the token every request must carry; Ctrl-C ends a running job as an
// interrupted one, releases the port and exits with 130.
#include "backup_port.h"
#include "check_report.h"
#include "platform_file.h"
#include "platform_interrupt.h"
#include "platform_names.h"
#include "platform_run.h"
#include "platform_web.h"
#include "quorvantil_version.h"
#include "rs232.h"
#include "usage_line.h"
#include "web_jobs.h"
#include "web_rules.h"
#include "web_server.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char program[] = "quorvantil-web";

const char help_text[] =
    "usage: quorvantil-web [--device PATH | --port N] [--listen ADDR:PORT] [--dir DIR]\n"
    "                      [--open] [--allow-remote]\n"
    "       quorvantil-web --version\n"
    "\n"
    "Serves the cartridge reader to a browser on this machine: the port and the\n"
    "header, ROM and save backups with their checks, a save restored, the Camera's\n"
    "album and a file checked, as quorvantil-cli does them.  It holds the reader's\n"
    "port while it runs (opening resets many boards) and opens it again when an\n"
    "unplugged reader comes back.  The first line printed is the address to open,\n"
    "with the token that lets the browser in.\n"
    "\n"
    "Options:\n"
    "  --device PATH       the reader's serial device: /dev/ttyUSB0, COM23 ...\n"
    "  --port N            the reader's COM port, 1 to 16, as 5 or COM5; without\n"
    "                      either, the one USB serial port present\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:5760; PORT alone, or\n"
    "                      0 for a free port); an address other than this\n"
    "                      machine's loopback needs --allow-remote\n"
    "  --allow-remote      serve an address other machines reach: anyone there who\n"
    "                      gets the token can use the reader\n"
    "  --dir DIR           the folder for the dumps (default: the working folder)\n"
    "  --open              start the browser on the address\n"
    "  --help              this help\n"
    "  --version           print the version\n"
    "\n"
    "Exit status: 2 for a usage error, a port to listen on that is taken or a\n"
    "folder that cannot be used; 130 when stopped by Ctrl-C (the usual way).\n"
    "\n"
    "Examples:\n"
    "  quorvantil-web --device /dev/ttyUSB0 --open\n"
    "  quorvantil-web --port COM5 --dir backups\n";

int usage_error(const std::string &what)
{
    std::fflush(stdout);
    platform_names_printf(stderr, "%s\n", usage_line(program, report_printable(what)).c_str());
    return 2;
}

int failure(const std::string &what)
{
    std::fflush(stdout);
    platform_names_printf(stderr, "%s: %s\n", program, report_printable(what).c_str());
    return 2;
}

// The driver's own lines about a failed call name a step, not the cause;
// the messages of the jobs say more.
void driver_line_dropped(const char *)
{
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> arguments;
    std::string refusal;
    if (!platform_names_arguments(argc, argv, &arguments, &refusal))
        return usage_error(refusal);
    std::vector<char *> words{argv[0]};
    for (std::string &argument : arguments)
        words.push_back(&argument[0]);

    CLI::App app{"", program};
    app.set_help_flag("--help");
    app.set_version_flag("--version", "quorvantil-web " QUORVANTIL_VERSION);
    std::string port_text;
    std::string listen_text;
    std::string dir;
    bool open_browser = false;
    bool allow_remote = false;
    WebReaderChoice choice;
    CLI::Option *port = app.add_option("--port", port_text);
    app.add_option("--device", choice.device)->excludes(port);
    app.add_option("--listen", listen_text);
    app.add_option("--dir", dir);
    app.add_flag("--open", open_browser);
    app.add_flag("--allow-remote", allow_remote);
    // For the simulator in the tests, as quorvantil-cli's; not in --help.
    app.add_option("--settle-ms", choice.settle_ms)->check(CLI::Range(0, 60000));
    app.add_option("--quiet-ms", choice.quiet_ms)->check(CLI::Range(0, 60000));
    // A made-up job for the event stream's tests; not in --help.
    app.add_flag("--test-jobs", choice.test_jobs);
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::CallForHelp &) {
        std::fputs(help_text, stdout);
        return 0;
    } catch (const CLI::ParseError &error) {
        if (error.get_exit_code() == 0)
            return app.exit(error) == 0 ? 0 : 2;
        return usage_error(usage_line_what(error));
    }
    // The page's server names its port: no search among the ports.
    BackupPortChoice named;
    if (app.count("--port") > 0 &&
        (!backup_port_named(port_text, &named, &refusal) || named.search))
        return usage_error("--port takes a COM port from 1 to 16, as 5 or COM5, not '" +
                           port_text + "'; --device names any other");
    choice.com_number = named.com_number;
    if (app.count("--device") > 0 && choice.device.empty())
        return usage_error("--device needs the path of a serial device, not an empty one");

    WebServerConfig config;
    config.version = QUORVANTIL_VERSION;
    config.test_jobs = choice.test_jobs;
    choice.program = std::string(program) + " " QUORVANTIL_VERSION;
    if (!listen_text.empty() && !web_listen_parse(listen_text, &config.listen, &refusal))
        return usage_error(refusal);
    if (!web_address_loopback(config.listen.address) && !allow_remote)
        return usage_error("--listen " + config.listen.address +
                           " is reached from other machines: add --allow-remote to serve them");

    // The dumps' default names are relative to the working folder.
    if (!dir.empty()) {
        std::error_code failed;
        std::filesystem::current_path(platform_names_path(dir), failed);
        if (failed)
            return failure("--dir " + dir + ": " + failed.message());
    }
    PlatformFileError folder_error;
    if (!platform_folder_make(web_upload_folder, &folder_error))
        return failure(std::string(web_upload_folder) + ": " + platform_file_strerror(folder_error));
    std::error_code ignored;
    std::filesystem::permissions(web_upload_folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);

    unsigned char random[16];
    if (!platform_random_bytes(random, sizeof random, &refusal))
        return failure(refusal);
    config.token = report_digest_hex(random, sizeof random);

    int bound = 0;
    if (!web_server_open(config, &bound, &refusal))
        return failure(refusal);

    platform_run_begin();
    platform_interrupt_install();
    rs232_message_hook_set(driver_line_dropped);
    const bool everywhere = config.listen.address == "0.0.0.0" || config.listen.address == "::";
    const std::string url = "http://" + web_host_of(everywhere ? "127.0.0.1" : config.listen.address, bound) +
                            "/?token=" + config.token;
    // The one line that carries the token.
    std::printf("open %s in your browser\n", url.c_str());
    std::fflush(stdout);
    if (open_browser && !platform_browser_open(url, &refusal))
        platform_names_printf(stderr, "%s: %s; open the address above yourself\n", program,
                              refusal.c_str());

    web_jobs_start(choice);
    web_server_run();
    web_jobs_finish();
    std::fflush(stdout);
    std::fputs("quorvantil-web: interrupted\n", stderr);
    std::fflush(stderr);
    platform_run_end();
    // The connections' threads may still be writing; the process ends
    // under them rather than tear down what they use.
    std::_Exit(PLATFORM_INTERRUPT_STATUS);
}
