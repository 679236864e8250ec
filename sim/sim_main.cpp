// quorvantil-sim: a virtual cartridge reader on a pseudo-terminal.
//
// Loads the cartridge (an image named on the command line, or the built-in
// demo), opens the pseudo-terminal, prints the port's path as the first line
// of standard output and serves the reader's commands until SIGINT, SIGTERM or
// SIGHUP.  Diagnostics go to standard error.
#include "sim_cart.h"
#include "sim_fault.h"
#include "sim_line.h"
#include "sim_log.h"
#include "sim_pty.h"
#include "sim_server.h"
#include "quorvantil_version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns the command line into settings and the shared sim_faults, fills the global sim_cartridge,
// then hands a pseudo-terminal to the command loop. main runs these steps in a fixed order:
// parsing and the demo files come first, because either can end the run before a port exists, and
// the stop pipe is made before the line setup that is given its read end. The port's path is
// printed after the port, the link and the line are ready. Errors found here go through main_fail,
// with status 1, or exit_usage when the command line is at fault.
constexpr int exit_usage = 2;

// The defaults quoted in this text are not drawn from the code: the 0.01 of --flaky-rate, for one,
// is set in main_parse. A changed default or a new option has to be entered here too.
const char usage_text[] =
    "Usage: quorvantil-sim [OPTION]... [IMAGE.gb]\n"
    "Plays a cartridge reader on a pseudo-terminal: prints the port's path as the\n"
    "first line, then answers HEADER, READROM, READRAM and WRITERAM until stopped\n"
    "(Ctrl-C, SIGTERM).  Without IMAGE it holds a demo cartridge of its own.\n"
    "\n"
    "Cartridge:\n"
    "  --sav FILE          save RAM to start with (default: zeros; the demo has its own)\n"
    "  --save-out FILE     write the RAM received by each save upload to FILE\n"
    "  --write-demo FILE   write the demo cartridge's ROM image to FILE and exit\n"
    "  --write-demo-sav FILE  write the demo cartridge's save RAM to FILE and exit\n"
    "Line:\n"
    "  --link PATH         also make PATH a symbolic link to the port (removed at exit)\n"
    "  --fast              send as fast as the line takes (default: 5760 bytes/s,\n"
    "                      the speed of 57600 baud 8N1, spread evenly)\n"
    "  --log FILE          write one line per event, with monotonic microseconds\n"
    "Tired contacts (a new draw on every read; again for more lines):\n"
    "  --flaky-bit B       flip data bit B (0-7) in a share of the bytes read\n"
    "  --flaky-address A   for a share of the bytes whose address has line A (0-15)\n"
    "                      set, send the byte at the address with A low\n"
    "  --flaky-rate P      that share, 0 to 1 (default 0.01)\n"
    "  --stuck-bit B       hold data bit B (0-7) at 0 in every byte read\n"
    "  --seed S            seed of the draws, so a run repeats (default: the time)\n"
    "Faults (a position counts the bytes of each dump, or the requests of an upload):\n"
    "  --pause-after K     pause after byte K of every dump (request K of an upload)\n"
    "  --pause-ms N        length of that pause in ms (default 1000)\n"
    "  --vanish-after K    after byte K of a dump (request K of an upload) close the\n"
    "                      line and exit, as a board that was unplugged\n"
    "  --split-header      send the header reply in two writes: the title line, then\n"
    "                      the three code lines --split-ms later\n"
    "  --split-ms N        gap between the two parts in ms (default 150)\n"
    "  --noise N           send N noise bytes (never spelling END) before every reply\n"
    "  --mute              never answer\n"
    "  --bad-write-byte OFFSET  store byte OFFSET of every upload inverted, as a\n"
    "                      cartridge whose RAM keeps one written byte wrong\n"
    "  --first-dump-differs OFFSET  send byte OFFSET of the first dump inverted, so\n"
    "                      it differs from every later dump, as a flaky contact\n"
    "  --help              show this text and exit\n"
    "  --version           show the version and exit\n";

// What main needs once parsing is done. An empty path means the option was not given, and the
// later steps test for just that. Fault options bypass this struct and go to sim_faults, and
// --save-out goes to sim_save_out.
struct Settings {
    std::string image_path;
    std::string sav_path;
    std::string write_demo_path;
    std::string write_demo_sav_path;
    std::string link_path;
    std::string log_path;
    bool fast = false;
};

// The read end [0] goes to simline_setup, the write end [1] belongs to the signal handler. It is
// global because a handler gets no argument of its own choosing; -1 means not yet opened.
int stop_pipe[2] = {-1, -1};

// Runs in signal context, so it does no more than call write, which POSIX permits there; logging
// or closing the port here could deadlock or corrupt state. The byte makes the read end readable,
// and the ordinary code then stops in its own time.
void main_on_stop_signal(int)
{
    const char byte = 1;
    // A write that fails because the pipe is full loses nothing: the bytes already in it keep the
    // read end readable.
    ssize_t ignored = write(stop_pipe[1], &byte, 1);
    (void)ignored;
}

// std::exit flushes the standard streams but does not unwind the stack, so the caller's locals are
// not destroyed. Whoever holds an open port must close it before calling this.
[[noreturn]] void main_fail(const std::string &message, int status)
{
    std::fprintf(stderr, "quorvantil-sim: %s\n", message.c_str());
    std::exit(status);
}

// Accepts text only if strtol consumes all of it: "12k" stops at the k, an empty word leaves end
// at its start, and "-1" is negative, so all three end in main_fail. `name` is given without its
// dashes.
long main_count(const char *name, const char *text)
{
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look bad.
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        main_fail(std::string("--") + name + " wants a whole number of 0 or more, not \"" + text +
                      "\"",
                  exit_usage);
    return value;
}

// The options' words as given, turned into numbers once parsing is done,
// so each keeps its own message.
struct Words {
    // A list, so that a second image is kept and main_parse can refuse it by name.
    std::vector<std::string> positional;
    std::string pause_after, pause_ms, vanish_after, split_ms, noise, bad_write_byte,
        first_dump_differs;
    bool help = false, version = false;
};

// Binds each option to the variable that receives its value, so app.parse writes straight through
// these pointers and both structs must outlive the parse. Counts go into Words as text for
// main_count to judge; bits, address lines and the rate are range-checked by the library.
void main_define(CLI::App &app, Settings *settings, Words *words)
{
    // Without a name this removes the library's built-in help flag; the --help added below would
    // otherwise clash with it.
    app.set_help_flag();
    // As getopt did: a value given twice, the last one counts.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--help", words->help);
    app.add_flag("--version", words->version);
    app.add_option("--sav", settings->sav_path);
    app.add_option("--save-out", sim_save_out);
    app.add_option("--write-demo", settings->write_demo_path);
    app.add_option("--write-demo-sav", settings->write_demo_sav_path);
    app.add_option("--link", settings->link_path);
    app.add_flag("--fast", settings->fast);
    app.add_option("--log", settings->log_path);
    app.add_option("--pause-after", words->pause_after);
    app.add_option("--pause-ms", words->pause_ms);
    app.add_option("--vanish-after", words->vanish_after);
    app.add_flag("--split-header", sim_faults.split_header);
    app.add_option("--split-ms", words->split_ms);
    app.add_option("--noise", words->noise);
    app.add_flag("--mute", sim_faults.mute);
    app.add_option("--bad-write-byte", words->bad_write_byte);
    app.add_option("--first-dump-differs", words->first_dump_differs);
    // The bit and address options override the take-last rule: --flaky-bit 1 --flaky-bit 6 keeps
    // both 1 and 6. A value out of range, such as 8 here, surfaces as a ParseError in main_parse.
    app.add_option("--flaky-bit", sim_faults.flaky_bits)
        ->check(CLI::Range(0, 7))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--flaky-address", sim_faults.flaky_lines)
        ->check(CLI::Range(0, 15))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--stuck-bit", sim_faults.stuck_bits)
        ->check(CLI::Range(0, 7))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--flaky-rate", sim_faults.flaky_rate)->check(CLI::Range(0.0, 1.0));
    app.add_option("--seed", sim_faults.seed);
    // A name without dashes makes this positional, so it collects the words that belong to no
    // option.
    app.add_option("IMAGE", words->positional);
}

// The number an option's words give, left as it was when not given.
void main_count_into(const CLI::App &app, const char *name, const std::string &text, long *value)
{
    // Asking for the count tells an option given as 0 from one not given: --pause-after 0 stores
    // 0, while leaving it out keeps the value already in sim_faults.
    if (app.count(std::string("--") + name) > 0)
        *value = main_count(name, text.c_str());
}

// Returns only when there is a run to make; --help, --version and errors end the process here.
// Besides its result it changes sim_faults and sim_save_out, so it has to run before anything
// reads them.
Settings main_parse(int argc, char **argv)
{
    Settings settings;
    Words words;
    CLI::App app{"quorvantil-sim", "quorvantil-sim"};
    main_define(app, &settings, &words);
    // Both defaults must be set before app.parse, which overwrites them when the option is given.
    // Set later, they would wipe out --flaky-rate and --seed.
    sim_faults.flaky_rate = 0.01;
    // The process id in the upper half gives two simulators started in the same second different
    // seeds. It is widened before the shift, since shifting a 32-bit int by 32 is undefined.
    sim_faults.seed = static_cast<std::uint64_t>(std::time(nullptr)) ^
                      (static_cast<std::uint64_t>(getpid()) << 32);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        main_fail(std::string(error.what()) + " (see quorvantil-sim --help)", exit_usage);
    }
    // Tested before the counts are read, so --help --noise x still prints the text; an unknown
    // option has already failed above.
    if (words.help) {
        std::fputs(usage_text, stdout);
        std::exit(0);
    }
    if (words.version) {
        std::puts("quorvantil-sim " QUORVANTIL_VERSION);
        std::exit(0);
    }
    main_count_into(app, "pause-after", words.pause_after, &sim_faults.pause_after);
    main_count_into(app, "pause-ms", words.pause_ms, &sim_faults.pause_ms);
    main_count_into(app, "vanish-after", words.vanish_after, &sim_faults.vanish_after);
    main_count_into(app, "split-ms", words.split_ms, &sim_faults.split_ms);
    main_count_into(app, "noise", words.noise, &sim_faults.noise);
    main_count_into(app, "bad-write-byte", words.bad_write_byte, &sim_faults.bad_write_byte);
    main_count_into(app, "first-dump-differs", words.first_dump_differs,
                    &sim_faults.first_dump_differs);
    if (!words.positional.empty())
        settings.image_path = words.positional[0];
    if (words.positional.size() > 1)
        main_fail("one image at most, not also \"" + words.positional[1] + "\"", exit_usage);
    return settings;
}

// Writes the demo files asked for; true when there were any.
bool main_write_demo(const Settings &settings)
{
    std::string error;
    // The path is tested first, so an option not given writes nothing. If the second file fails,
    // the first one stays on disk.
    if (!settings.write_demo_path.empty() &&
        !simcart_write_file(settings.write_demo_path, simcart_demo_rom(), &error))
        main_fail(error, 1);
    if (!settings.write_demo_sav_path.empty() &&
        !simcart_write_file(settings.write_demo_sav_path, simcart_demo_ram(), &error))
        main_fail(error, 1);
    return !settings.write_demo_path.empty() || !settings.write_demo_sav_path.empty();
}

// Works in order of dependence: the ROM gives the header, and the header gives the RAM size. The
// RAM is then the demo's own, zeros for an image, or the --sav file, which replaces either.
void main_load_cartridge(const Settings &settings)
{
    std::string error;
    SimCartridge &cart = sim_cartridge;
    if (settings.image_path.empty()) {
        cart.rom = simcart_demo_rom();
        cart.ram = simcart_demo_ram();
    } else if (!simcart_read_file(settings.image_path, &cart.rom, &error)) {
        main_fail(error, 1);
    }
    // This must come before rom_header_read, so that a header is read only from a ROM long enough
    // to hold one.
    if (cart.rom.size() < rom_header_end)
        main_fail(settings.image_path + ": too small to hold a cartridge header (" +
                      std::to_string(cart.rom.size()) + " bytes)",
                  1);
    cart.header = rom_header_read(cart.rom);
    const std::size_t ram_size = simcart_ram_bytes(cart.header);
    if (!settings.image_path.empty())
        cart.ram.assign(ram_size, 0);
    if (settings.sav_path.empty())
        return;
    Bytes sav;
    if (!simcart_read_file(settings.sav_path, &sav, &error))
        main_fail(error, 1);
    // A wrong size is a warning, not an error. With 32768 bytes of RAM, an 8192-byte file fills
    // the first 8192 and leaves 24576 zero, while a longer file is cut at 32768.
    if (sav.size() != ram_size)
        std::fprintf(stderr,
                     "quorvantil-sim: %s holds %zu bytes, the cartridge's RAM %zu; "
                     "using the first %zu%s\n",
                     settings.sav_path.c_str(), sav.size(), ram_size,
                     sav.size() < ram_size ? sav.size() : ram_size,
                     sav.size() < ram_size ? ", the rest zero" : "");
    // Cleared again because the demo's RAM may be in place, and its bytes would show through
    // behind a short file.
    cart.ram.assign(ram_size, 0);
    std::memcpy(cart.ram.data(), sav.data(), sav.size() < ram_size ? sav.size() : ram_size);
}

// Creates the pipe before installing the handlers, since a signal arriving in between would
// otherwise write to descriptor -1.
void main_catch_signals()
{
    if (pipe(stop_pipe) != 0)
        main_fail(std::string("pipe: ") + std::strerror(errno), 1);
    // Non-blocking keeps the handler from hanging on a full pipe; close-on-exec keeps both ends
    // out of any program started from this process.
    for (int fd : stop_pipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // The empty braces leave sa_flags at 0. Without SA_RESTART, a blocking call that a signal
    // interrupts can return with EINTR instead of carrying on.
    struct sigaction action {};
    action.sa_handler = main_on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe, such as standard output whose reader has
    // gone, returns an error instead of killing the process before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings = main_parse(argc, argv);
    if (main_write_demo(settings))
        return 0;
    main_load_cartridge(settings);
    main_catch_signals();
    if (!settings.log_path.empty() && !simlog_open(settings.log_path))
        main_fail(settings.log_path + ": " + std::strerror(errno), 1);

    SimPty pty;
    std::string error;
    if (!simpty_open(&pty, &error))
        main_fail(error, 1);
    if (!settings.link_path.empty() && !simpty_link(&pty, settings.link_path, &error)) {
        // main_fail does not return, so the simpty_close at the end of main would not be reached.
        simpty_close(&pty);
        main_fail(error, 1);
    }
    simline_setup(pty.master, stop_pipe[0], settings.fast);
    simlog_event("start port=%s rom_bytes=%zu ram_bytes=%zu fast=%d", pty.slave_path.c_str(),
                 sim_cartridge.rom.size(), sim_cartridge.ram.size(), settings.fast ? 1 : 0);
    if (simfault_flaky_wanted()) {
        // The seed, so a run of tired contacts can be repeated.
        simlog_event("flaky rate=%g seed=%llu", sim_faults.flaky_rate,
                     static_cast<unsigned long long>(sim_faults.seed));
        std::fprintf(stderr, "quorvantil-sim: flaky lines at rate %g, --seed %llu\n",
                     sim_faults.flaky_rate, static_cast<unsigned long long>(sim_faults.seed));
    }
    // Whoever started the simulator may open the port as soon as this line arrives, hence its
    // place after the setup. The flush is needed because output to a pipe is block-buffered, and
    // the path would sit in the buffer while the server runs.
    std::printf("%s\n", pty.slave_path.c_str());
    std::fflush(stdout);

    // Returns on a stop, and the steps below then log it, close the log and remove the link. A
    // vanish fault ends the process inside this call, so none of them run after it.
    simserver_run(&pty);

    simlog_event("stop");
    simlog_close();
    simpty_close(&pty);
    return 0;
}
