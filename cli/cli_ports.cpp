#include "cli_ports.h"

#include "backup_port.h"
#include "cli_output.h"
#include "cli_sinks.h"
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
void cli_ports_print(const Rs232Port &port, const std::string &probed, bool json)
{
    if (json)
        cli_json_print(backup_json_port(port, probed));
    else
        std::printf("%s\n",
                    (cli_ports_line(port) + (probed.empty() ? "" : "\t" + probed)).c_str());
}

} // namespace

CliExit cli_ports_list(const BackupJob &job, bool probe, const BackupPortChoice &choice,
                       bool json)
{
    std::vector<Rs232Port> ports = rs232_ports_scan(Rs232PortRoots());
    if (!probe) {
        for (const Rs232Port &port : ports)
            cli_ports_print(port, std::string(), json);
        std::fflush(stdout);
        if (ports.empty())
            backup_note(job, "No serial port found");
        return CliExit::done;
    }
    // Only the candidates are opened; every line shows, in the list's order.
    std::vector<std::string> candidates = rs232_ports_candidates(ports);
    if (!candidates.empty())
        backup_note(job, "Asking %zu serial port%s for the reader's header", candidates.size(),
                    candidates.size() == 1 ? "" : "s");
    // The probe reports nothing; the job's stop stops it.
    BackupJob silent;
    silent.stop = job.stop;
    std::vector<BackupProbe> probes = backup_port_probe(silent, candidates, choice, false);
    if (backup_stopped(silent))
        return CliExit::interrupted;
    for (const Rs232Port &port : ports)
        cli_ports_print(port, backup_probe_text_of(probes, port.path), json);
    std::fflush(stdout);
    if (ports.empty())
        backup_note(job, "No serial port found");
    return backup_port_search_exit(probes);
}
