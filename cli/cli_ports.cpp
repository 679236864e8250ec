#include "cli_ports.h"

#include "cli_output.h"
#include "cli_port.h"
#include "cli_sinks.h"
#include "platform_interrupt.h"
#include "rs232.h"
#include "rs232_ports.h"

#include <cstdio>

std::string cli_ports_line(const Rs232Port &port)
{
    std::string coms, indexes;
    for (int number : port.com_numbers) {
        coms += (coms.empty() ? "COM" : ",COM") + std::to_string(number);
        indexes += (indexes.empty() ? "" : ",") + std::to_string(number - 1);
    }
    // The path as it is shown: a name made of any bytes must not break the
    // tab-separated line.
    std::string line = cli_shown(port.path) + "\t" + (coms.empty() ? "-" : coms) + "\t" +
                       (indexes.empty() ? "-" : "config.ini " + indexes);
    for (const std::string &name : port.names)
        line += "\t" + name;
    return line;
}

namespace {

// A port's line, or its object with --json; `probed` what the probe found
// of it, "" when it was not asked.
void cli_ports_print(const Rs232Port &port, const std::string &probed)
{
    if (cli_json)
        cli_json_print(cli_json_port(port, probed));
    else
        std::printf("%s\n",
                    (cli_ports_line(port) + (probed.empty() ? "" : "\t" + probed)).c_str());
}

// The ports a search found to be the reader.
std::vector<const CliProbe *> ports_readers(const std::vector<CliProbe> &probes)
{
    std::vector<const CliProbe *> readers;
    for (const CliProbe &probe : probes)
        if (probe.verdict == CliProbeVerdict::reader)
            readers.push_back(&probe);
    return readers;
}

// The exit status of a search: one reader, none, several.
CliExit ports_search_exit(const std::vector<CliProbe> &probes)
{
    std::size_t readers = ports_readers(probes).size();
    return readers == 1 ? CliExit::done : readers == 0 ? CliExit::failed : CliExit::port;
}

} // namespace

int cli_ports_search(const CliPortChoice &choice, CliExit *failure)
{
    std::vector<std::string> candidates = rs232_ports_candidates(rs232_ports_scan(Rs232PortRoots()));
    *failure = CliExit::failed;
    if (candidates.empty()) {
        cli_error("--port auto: no serial port found; plug the reader in ('quorvantil-cli "
                  "list-ports' shows the ports present)");
        return -1;
    }
    cli_message("Looking for the reader on %zu serial port%s", candidates.size(),
                candidates.size() == 1 ? "" : "s");
    std::vector<CliProbe> probes = cli_port_probe(candidates, choice, true);
    if (platform_interrupt_requested()) {
        for (const CliProbe &probe : probes)
            if (probe.index >= 0)
                RS232_CloseComport(probe.index);
        return -1;
    }
    std::vector<const CliProbe *> readers = ports_readers(probes);
    if (readers.size() == 1) {
        cli_message("found the reader on %s", cli_shown(readers[0]->device).c_str());
        for (const CliProbe &probe : probes)
            if (&probe != readers[0])
                cli_message("  %s: %s", cli_shown(probe.device).c_str(),
                            cli_probe_text(probe).c_str());
        return readers[0]->index;
    }
    for (const CliProbe *reader : readers)
        RS232_CloseComport(reader->index);
    if (readers.empty()) {
        cli_error("--port auto: no reader found on the %zu serial port%s present:",
                  probes.size(), probes.size() == 1 ? "" : "s");
        for (const CliProbe &probe : probes)
            cli_error("  %s: %s", cli_shown(probe.device).c_str(), cli_probe_text(probe).c_str());
        cli_error("is the reader plugged in, with its sketch loaded, at 57600 baud? "
                  "docs/when-things-go-wrong.md says what each of these means");
        return -1;
    }
    *failure = CliExit::port;
    std::string names;
    for (const CliProbe *reader : readers)
        names += (names.empty() ? "" : " and ") + cli_shown(reader->device);
    cli_error("--port auto: found a reader on %s; name the one to use with --device", names.c_str());
    return -1;
}

CliExit cli_ports_list(bool probe, const CliPortChoice &choice)
{
    std::vector<Rs232Port> ports = rs232_ports_scan(Rs232PortRoots());
    if (!probe) {
        for (const Rs232Port &port : ports)
            cli_ports_print(port, std::string());
        std::fflush(stdout);
        if (ports.empty())
            cli_message("No serial port found");
        return CliExit::done;
    }
    // Only the candidates are opened; every line shows, in the list's order.
    std::vector<std::string> candidates = rs232_ports_candidates(ports);
    if (!candidates.empty())
        cli_message("Asking %zu serial port%s for the reader's header", candidates.size(),
                    candidates.size() == 1 ? "" : "s");
    std::vector<CliProbe> probes = cli_port_probe(candidates, choice, false);
    if (platform_interrupt_requested())
        return CliExit::interrupted;
    for (const Rs232Port &port : ports) {
        std::string probed;
        for (const CliProbe &found : probes)
            if (found.device == port.path)
                probed = cli_probe_text(found);
        cli_ports_print(port, probed);
    }
    std::fflush(stdout);
    if (ports.empty())
        cli_message("No serial port found");
    return ports_search_exit(probes);
}
