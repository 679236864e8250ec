#include "backup_port.h"

#include "backup_job.h"
#include "backup_meter.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "port_config.h"
#include "reader_header.h"
#include "reader_protocol.h"
#include "rs232.h"
#include "rs232_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A line that never stops talking must not hold the command: past either
// bound the drain gives up.  Bytes that still come a few seconds after the
// start-up wait are taken for another device's: a reader sends nothing
// unasked once it has started, but for the rest of an interrupted dump,
// which the message names as the other cause.
constexpr long long drain_limit_bytes = 16 * 1024 * 1024;
constexpr long long drain_chatty_ns = 5LL * 1000 * 1000 * 1000;
constexpr long long drain_chatty_after_ns = 3LL * 1000 * 1000 * 1000;
// What a message quotes of the bytes a port sent.
constexpr std::size_t shown_bytes = 32;
// A reply that has begun is over once the line has been quiet this long.
constexpr long long reply_quiet_ns = 250LL * 1000 * 1000;

// What the messages call each open port, and which ones the search has
// settled already.
std::string port_names[RS232_PORT_COUNT];
bool port_settled[RS232_PORT_COUNT];

// The driver explains a failed open with a line of its own, which names a
// step, not the device or the cause ("dcb settings" even on Linux); the
// error the driver keeps says more, so the line goes nowhere.
void driver_line_dropped(const char *)
{
}

int open_quietly(int index)
{
    rs232_message_hook_set(driver_line_dropped);
    int status = RS232_OpenComport(index, reader_baud_rate);
    rs232_message_hook_set(nullptr);
    return status;
}

// The processes that have the device open, where the system tells.
void holders_report(const BackupJob &job, const std::string &device)
{
    std::string list;
    for (const std::string &holder : backup_port_holders(device))
        list += (list.empty() ? "" : ", ") + holder;
    if (!list.empty())
        backup_error(job, "%s is open in %s", report_printable(device).c_str(), list.c_str());
}

void open_failure_report(const BackupJob &job, const std::string &name,
                         const std::string &device)
{
    int code = rs232_open_error();
    if (code == 0) {
        backup_error(job, "can not open %s", name.c_str());
        return;
    }
    Rs232Trouble trouble = rs232_trouble_of(code);
    backup_error(job, "can not open %s: %s", name.c_str(), rs232_system_reason(code).c_str());
    std::string hint = rs232_trouble_hint(trouble, device, rs232_port_group(device));
    if (!hint.empty())
        backup_hint(job, "%s", hint.c_str());
    if (trouble == Rs232Trouble::busy)
        holders_report(job, device);
}

// One open port's line while it is drained and asked.
struct PortLine {
    int index = -1;
    long long dropped = 0;
    std::string first;  // the first bytes it sent, for a message
    long long last = 0; // when it last sent, or the drain began
    enum { draining, quiet, chatty } state = draining;
};

void line_keep(PortLine *line, const unsigned char *bytes, int count)
{
    line->dropped += count;
    // One more than is shown, so that the quote can say there was more.
    std::size_t room = shown_bytes + 1 - std::min(shown_bytes + 1, line->first.size());
    line->first.append(reinterpret_cast<const char *>(bytes),
                       std::min(room, static_cast<std::size_t>(count)));
}

// When the drain began and what ends it.
struct DrainClock {
    long long start = 0;
    long long settle_end = 0; // the start-up wait is over
    long long chatty_at = 0;  // bytes from here on are no reader's
    long long quiet_ns = 0;   // the quiet that ends the drain
};

DrainClock drain_clock(int settle_ms, int quiet_polls)
{
    DrainClock clock;
    const long long start = platform_clock_now_ns();
    clock.start = start;
    clock.settle_end = start + settle_ms * 1000000LL;
    clock.chatty_at = std::max(start + drain_chatty_ns, clock.settle_end + drain_chatty_after_ns);
    // As long as that many empty polls a pause apart take: the first finds
    // the line empty, each further one a pause later.
    clock.quiet_ns = (quiet_polls - 1) * static_cast<long long>(reader_dump_idle_pause_ms) * 1000000LL;
    return clock;
}

// One poll of a draining line: drops what it sends until the settle is
// over and the line has been quiet as long as a dump's end takes (50 empty
// polls, 2.45 s), whatever the settle: a reader still sending the rest of
// an interrupted dump stops only then, and a first empty poll says nothing
// about it.  `quiet_polls` is that count, fewer only for a reader known
// never to send unasked (--quiet-ms); the quiet is timed, so that a line
// polled more often (beside a chatty one) is not quiet sooner.  A line that
// still sends about 5 s after the open (3 s after the settle at least) is
// chatty.  The count of bytes the poll brought.
int line_drain_poll(PortLine *line, const DrainClock &clock)
{
    unsigned char buffer[reader_reply_capacity];
    int count = RS232_PollComport(line->index, buffer, reader_reply_capacity);
    const long long now = platform_clock_now_ns();
    if (line->last == 0)
        line->last = clock.start;
    if (count > 0) {
        line_keep(line, buffer, count);
        line->last = now;
        if (now >= clock.chatty_at || line->dropped >= drain_limit_bytes)
            line->state = PortLine::chatty;
        return count;
    }
    if (now - line->last >= clock.quiet_ns && now >= clock.settle_end)
        line->state = PortLine::quiet;
    return 0;
}

// The wait for the reader to start: --settle-ms, else the console's.
int port_settle_ms(const BackupPortChoice &choice)
{
    return choice.settle_ms >= 0 ? choice.settle_ms : reader_settle_ms;
}

// The empty polls that prove the line quiet: a dump's end, else --quiet-ms
// rounded up to whole polls (one at least).
int port_quiet_polls(const BackupPortChoice &choice)
{
    if (choice.quiet_ms < 0)
        return reader_dump_idle_polls;
    return std::max(1, (choice.quiet_ms + reader_dump_idle_pause_ms - 1) / reader_dump_idle_pause_ms);
}

} // namespace

std::vector<std::string> backup_port_holders(const std::string &device)
{
    std::vector<std::string> holders;
    for (const Rs232Holder &holder : rs232_port_holders(device))
        holders.push_back(report_printable(holder.name.empty() ? "?" : holder.name) + " (pid " +
                          std::to_string(holder.pid) + ")");
    std::sort(holders.begin(), holders.end());
    return holders;
}

namespace {

// config.ini's index, or this when there is no file.
constexpr int config_absent = -1000;

// Opens the index as `name`, the device a hint names being `device` ("" for
// the name itself); false after saying why.
bool port_open_named(const BackupJob &job, int index, std::string name, std::string device)
{
    if (open_quietly(index) != 0) {
        if (index < 0 || index >= RS232_PORT_COUNT) {
            backup_error(job, "can not open %s: config.ini holds %d, not a port index from 0 to %d",
                      name.c_str(), index, RS232_PORT_COUNT - 1);
            return false;
        }
        if (device.empty())
            device = name;
        else if (device != name)
            name += " (" + device + ")";
        open_failure_report(job, name, device);
        return false;
    }
    port_names[index] = device.empty() || device == name ? name : name + " (" + device + ")";
    port_settled[index] = false;
    return true;
}

// A COM number's index, named as list-ports names it.
bool port_open_number(const BackupJob &job, int index)
{
    Rs232PortName name = rs232_port_name(index);
    return port_open_named(job, index, name.name, name.device);
}

// Opens `device` as given on index 0.
bool port_open_device(const BackupJob &job, const std::string &device)
{
    rs232_device_set(0, rs232_device_path(device).c_str());
    // Messages name the device as the user gave it.
    return port_open_named(job, 0, device, "");
}

// The start when no port is named anywhere: the one USB serial port there
// is, or COM1 as the console would open it.  -1 after saying why not.
int port_start_unnamed(const BackupJob &job)
{
    const std::vector<std::string> usb = rs232_ports_usb(rs232_ports_scan(Rs232PortRoots()));
    if (usb.size() > 1) {
        backup_error(job, "no port named, and %zu USB serial ports are present:", usb.size());
        for (const std::string &port : usb)
            backup_error(job, "  %s", report_printable(port).c_str());
        backup_hint(job, "name one with --device PATH, or let --port auto find the reader");
        return -1;
    }
    if (usb.size() == 1) {
        backup_note(job, "No port named: using %s, the one USB serial port present",
                    report_printable(usb[0]).c_str());
        return port_open_device(job, usb[0]) ? 0 : -1;
    }
    return port_open_number(job, 0) ? 0 : -1;
}

} // namespace

int backup_port_start(const BackupJob &job, const BackupPortChoice &choice, BackupExit *failure)
{
    *failure = BackupExit::port;
    int index = -1;
    if (!choice.device.empty()) {
        index = port_open_device(job, choice.device) ? 0 : -1;
    } else if (choice.com_number > 0) {
        index = port_open_number(job, choice.com_number - 1) ? choice.com_number - 1 : -1;
    } else if (choice.search) {
        index = backup_port_search(job, choice, failure);
        if (index >= 0)
            return index;
    } else {
        int configured = port_config_read(port_config_file, config_absent);
        if (configured != config_absent)
            index = port_open_number(job, configured) ? configured : -1;
        else if (!rs232_port_named(0).empty())
            index = port_open_number(job, 0) ? 0 : -1;
        else
            index = port_start_unnamed(job);
    }
    if (index >= 0)
        backup_note(job, "Opened %s; waiting %d ms for the reader", port_names[index].c_str(),
                    port_settle_ms(choice));
    return index;
}

std::string backup_port_shown(int index)
{
    if (index < 0 || index >= RS232_PORT_COUNT)
        return "";
    return port_names[index];
}

std::string backup_port_bytes_shown(const std::string &bytes)
{
    std::string shown;
    for (unsigned char c : bytes.substr(0, shown_bytes)) {
        // Line ends too, so that the quote stays on one line.
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            shown += code;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown + (bytes.size() > shown_bytes ? "..." : "");
}

namespace {

// The device behind a port's name: what the holders are looked up by.
std::string port_device_of(int index)
{
    return rs232_port_device(index);
}

void holders_beside(const BackupJob &job, int index)
{
    std::string list;
    for (const std::string &holder : backup_port_holders(port_device_of(index)))
        list += (list.empty() ? "" : ", ") + holder;
    if (!list.empty())
        backup_hint(job, "%s is open in %s too, which may take the reader's replies: close it and try "
                  "again",
                  port_names[index].c_str(), list.c_str());
}

} // namespace

void backup_port_silent_report(const BackupJob &job)
{
    const int index = job.port;
    backup_error(job, "the device on %s did not answer: is it the reader, with its sketch loaded, at %d "
              "baud? (list-ports --probe finds it)",
              port_names[index].c_str(), reader_baud_rate);
    holders_beside(job, index);
}

void backup_port_foreign_report(const BackupJob &job, const std::string &bytes)
{
    const int index = job.port;
    backup_error(job, "%s is sending data that is not the reader's (%s)", port_names[index].c_str(),
              backup_port_bytes_shown(bytes).c_str());
    holders_beside(job, index);
}

bool backup_port_settle(const BackupJob &job, int index, const BackupPortChoice &choice)
{
    if (port_settled[index])
        return true;
    PortLine line;
    line.index = index;
    const DrainClock clock = drain_clock(port_settle_ms(choice), port_quiet_polls(choice));
    // Its begin and end, so that a report shows how long the start took;
    // done is the bytes dropped.
    BackupProgress shape;
    shape.phase = BackupPhase::settle;
    BackupMeter meter;
    backup_meter_begin(&meter, job, shape);
    while (line.state == PortLine::draining && !backup_stopped(job))
        if (line_drain_poll(&line, clock) == 0)
            platform_sleep_ms(reader_dump_idle_pause_ms);
    if (backup_stopped(job))
        return false;
    backup_meter_send(&meter, BackupProgress::end, line.dropped);
    if (line.state == PortLine::chatty) {
        BackupJob on = job;
        on.port = index;
        backup_port_foreign_report(on, line.first);
        backup_error(job, "it sent %lld bytes and did not fall quiet after the start-up wait; if it "
                     "is the reader, sending the rest of an interrupted dump, try again once it is "
                     "quiet",
                     line.dropped);
        return false;
    }
    if (line.dropped > 0)
        backup_note(job, "Dropped %lld bytes the reader sent unasked", line.dropped);
    return true;
}

namespace {

// The reply's lines as the reader sends a header: a title and three
// number lines, nothing more.
bool probe_reply_is_header(const std::string &reply, std::string *title)
{
    std::string copy = reply;
    std::vector<std::string> lines;
    reader_header_lines(&copy[0], [](void *context, char *line) {
        static_cast<std::vector<std::string> *>(context)->push_back(line);
    }, &lines);
    if (lines.size() != 4)
        return false;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!reader_header_code_line(lines[i]))
            return false;
    *title = lines[0];
    return true;
}

// The verdict of an open that failed.
BackupProbeVerdict probe_open_verdict(BackupProbe *probe)
{
    int code = rs232_open_error();
    if (code == 0)
        return BackupProbeVerdict::failed;
    probe->reason = rs232_system_reason(code);
    switch (rs232_trouble_of(code)) {
    case Rs232Trouble::denied:
        return BackupProbeVerdict::denied;
    case Rs232Trouble::busy:
        return BackupProbeVerdict::busy;
    case Rs232Trouble::missing:
        return BackupProbeVerdict::missing;
    case Rs232Trouble::not_serial:
        return BackupProbeVerdict::not_serial;
    case Rs232Trouble::other:
        break;
    }
    return BackupProbeVerdict::failed;
}

// A line asked for the header: what has come of its reply.
struct PortAsk {
    PortLine line;
    BackupProbe *probe = nullptr;
    std::string reply;
    long long asked = 0; // when HEADER went out
    long long last = 0;  // the reply's last bytes
    bool done = false;
};

// The verdict on a line whose reply is over.
void ask_judge(PortAsk *ask)
{
    std::string title;
    ask->done = true;
    if (ask->line.state == PortLine::chatty) {
        ask->probe->verdict = BackupProbeVerdict::foreign;
        ask->probe->bytes = ask->line.first;
    } else if (!ask->reply.empty() && probe_reply_is_header(ask->reply, &title)) {
        ask->probe->verdict = BackupProbeVerdict::reader;
        ask->probe->title = title;
    } else if (ask->reply.empty()) {
        ask->probe->verdict = BackupProbeVerdict::silent;
    } else {
        ask->probe->verdict = BackupProbeVerdict::foreign;
        ask->probe->bytes = ask->reply.substr(0, shown_bytes + 1);
    }
}

// One poll of a line: drained, then asked HEADER once quiet, then its reply
// gathered: the first bytes within the header's polls, then the rest until
// it is a whole header or the line has been quiet for a while.  The count
// of bytes the poll brought.
int ask_poll(PortAsk *ask, const DrainClock &clock)
{
    if (ask->line.state == PortLine::draining) {
        int heard = line_drain_poll(&ask->line, clock);
        if (ask->line.state == PortLine::chatty) {
            ask_judge(ask);
        } else if (ask->line.state == PortLine::quiet) {
            RS232_cputs(ask->line.index, reader_cmd_header);
            ask->asked = platform_clock_now_ns();
        }
        return heard;
    }
    unsigned char buffer[reader_reply_capacity];
    int count = RS232_PollComport(ask->line.index, buffer, reader_reply_capacity);
    const long long now = platform_clock_now_ns();
    if (count > 0) {
        ask->reply.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(count));
        ask->last = now;
    }
    std::string title;
    const bool whole = !ask->reply.empty() &&
                       (ask->reply.back() == '\n' || ask->reply.back() == '\r') &&
                       probe_reply_is_header(ask->reply, &title);
    const long long answer_ns =
        static_cast<long long>(reader_header_polls) * reader_header_poll_pause_ms * 1000000LL;
    if (whole || ask->reply.size() >= static_cast<std::size_t>(reader_reply_capacity) ||
        (ask->reply.empty() && now - ask->asked >= answer_ns) ||
        (!ask->reply.empty() && count <= 0 && now - ask->last >= reply_quiet_ns))
        ask_judge(ask);
    return std::max(count, 0);
}

// One batch of devices, each on one of the free indexes.
void probe_batch(const BackupJob &job, const std::vector<BackupProbe *> &batch, const std::vector<int> &indexes,
                 const BackupPortChoice &choice, bool keep_reader)
{
    std::vector<PortLine> lines;
    std::vector<BackupProbe *> open;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        BackupProbe &probe = *batch[i];
        int index = indexes[i];
        rs232_device_set(index, rs232_device_path(probe.device).c_str());
        if (open_quietly(index) != 0) {
            probe.verdict = probe_open_verdict(&probe);
            continue;
        }
        port_names[index] = probe.device;
        PortLine line;
        line.index = index;
        lines.push_back(line);
        open.push_back(&probe);
    }
    // Every line polled in turn from this one thread; the polls never wait.
    std::vector<PortAsk> asks(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        asks[i].line = lines[i];
        asks[i].probe = open[i];
    }
    const DrainClock clock = drain_clock(port_settle_ms(choice), port_quiet_polls(choice));
    // A pause a round, unless a poll filled its buffer: a round is never
    // spent on one line's bytes alone.
    for (bool waiting = true; waiting && !backup_stopped(job);) {
        waiting = false;
        bool full = false;
        for (PortAsk &ask : asks) {
            if (ask.done)
                continue;
            full = ask_poll(&ask, clock) >= reader_reply_capacity || full;
            waiting = waiting || !ask.done;
        }
        if (waiting && !full)
            platform_sleep_ms(reader_dump_idle_pause_ms);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (keep_reader && open[i]->verdict == BackupProbeVerdict::reader) {
            open[i]->index = lines[i].index;
            port_settled[lines[i].index] = true;
            continue;
        }
        RS232_CloseComport(lines[i].index);
    }
}

} // namespace

std::vector<BackupProbe> backup_port_probe(const BackupJob &job,
                                          const std::vector<std::string> &devices,
                                     const BackupPortChoice &choice, bool keep_reader)
{
    std::vector<BackupProbe> probes(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
        probes[i].device = devices[i];
    // As many at once as the driver has ports; a reader kept open keeps its
    // index out of the batches after it.
    std::vector<bool> kept(RS232_PORT_COUNT, false);
    std::size_t next = 0;
    while (next < probes.size() && !backup_stopped(job)) {
        std::vector<BackupProbe *> batch;
        std::vector<int> indexes;
        for (int index = 0; index < RS232_PORT_COUNT && next < probes.size(); ++index)
            if (!kept[index]) {
                batch.push_back(&probes[next++]);
                indexes.push_back(index);
            }
        if (batch.empty())
            break;
        probe_batch(job, batch, indexes, choice, keep_reader);
        for (const BackupProbe *probe : batch)
            if (probe->index >= 0)
                kept[probe->index] = true;
    }
    return probes;
}

std::string backup_probe_text(const BackupProbe &probe)
{
    switch (probe.verdict) {
    case BackupProbeVerdict::reader:
        return "the reader (" + report_printable(probe.title) + ")";
    case BackupProbeVerdict::silent:
        return "silent: no answer to the header query";
    case BackupProbeVerdict::foreign:
        return "not the reader: sends " + backup_port_bytes_shown(probe.bytes);
    case BackupProbeVerdict::busy:
        return "busy: " + probe.reason;
    case BackupProbeVerdict::denied:
        return "no permission";
    case BackupProbeVerdict::missing:
        return "missing";
    case BackupProbeVerdict::not_serial:
        return "not a serial port";
    case BackupProbeVerdict::failed:
        break;
    }
    return probe.reason.empty() ? "could not be opened" : "could not be opened: " + probe.reason;
}

namespace {

// The ports a search found to be the reader.
std::vector<const BackupProbe *> ports_readers(const std::vector<BackupProbe> &probes)
{
    std::vector<const BackupProbe *> readers;
    for (const BackupProbe &probe : probes)
        if (probe.verdict == BackupProbeVerdict::reader)
            readers.push_back(&probe);
    return readers;
}

} // namespace

int backup_port_search(const BackupJob &job, const BackupPortChoice &choice, BackupExit *failure)
{
    std::vector<std::string> candidates = rs232_ports_candidates(rs232_ports_scan(Rs232PortRoots()));
    *failure = BackupExit::failed;
    if (candidates.empty()) {
        backup_error(job, "--port auto: no serial port found; plug the reader in ('quorvantil-cli "
                  "list-ports' shows the ports present)");
        return -1;
    }
    backup_note(job, "Looking for the reader on %zu serial port%s", candidates.size(),
                candidates.size() == 1 ? "" : "s");
    std::vector<BackupProbe> probes = backup_port_probe(job, candidates, choice, true);
    if (backup_stopped(job)) {
        for (const BackupProbe &probe : probes)
            if (probe.index >= 0)
                RS232_CloseComport(probe.index);
        return -1;
    }
    std::vector<const BackupProbe *> readers = ports_readers(probes);
    if (readers.size() == 1) {
        backup_note(job, "found the reader on %s", report_printable(readers[0]->device).c_str());
        for (const BackupProbe &probe : probes)
            if (&probe != readers[0])
                backup_note(job, "  %s: %s", report_printable(probe.device).c_str(),
                            backup_probe_text(probe).c_str());
        return readers[0]->index;
    }
    for (const BackupProbe *reader : readers)
        RS232_CloseComport(reader->index);
    if (readers.empty()) {
        backup_error(job, "--port auto: no reader found on the %zu serial port%s present:",
                  probes.size(), probes.size() == 1 ? "" : "s");
        for (const BackupProbe &probe : probes)
            backup_error(job, "  %s: %s", report_printable(probe.device).c_str(), backup_probe_text(probe).c_str());
        backup_hint(job, "is the reader plugged in, with its sketch loaded, at 57600 baud? "
                  "docs/when-things-go-wrong.md says what each of these means");
        return -1;
    }
    *failure = BackupExit::port;
    std::string names;
    for (const BackupProbe *reader : readers)
        names += (names.empty() ? "" : " and ") + report_printable(reader->device);
    backup_error(job, "--port auto: found a reader on %s; name the one to use with --device", names.c_str());
    return -1;
}

BackupExit backup_port_search_exit(const std::vector<BackupProbe> &probes)
{
    std::size_t readers = ports_readers(probes).size();
    return readers == 1 ? BackupExit::done : readers == 0 ? BackupExit::failed : BackupExit::port;
}

namespace {

// 5, COM5 or com5: the COM number, 0 for anything else.
int port_com_number(const std::string &text)
{
    std::size_t at = 0;
    if (text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
        (text[2] == 'M' || text[2] == 'm'))
        at = 3;
    if (at == text.size() || text.size() - at > 4)
        return 0;
    int number = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return 0;
        number = number * 10 + (text[at] - '0');
    }
    return number;
}

} // namespace

bool backup_port_named(const std::string &text, BackupPortChoice *choice, std::string *refusal)
{
    if (text == "auto") {
        choice->search = true;
        return true;
    }
    const int number = port_com_number(text);
    if (number < 1 || number > RS232_PORT_COUNT) {
        *refusal = "--port takes a COM port from 1 to 16, as 5 or COM5, not '" + text +
                   "'; --device names any other";
        return false;
    }
    choice->com_number = number;
    return true;
}

std::string backup_probe_text_of(const std::vector<BackupProbe> &probes, const std::string &device)
{
    for (const BackupProbe &probe : probes)
        if (probe.device == device)
            return backup_probe_text(probe);
    return std::string();
}
