#include "cli_sinks.h"

#include <nlohmann/json.hpp>

#include <cstdio>

bool cli_json = false;

namespace {

using Json = nlohmann::ordered_json;

// Progress objects further apart than this in their phase's time; the
// web page's stream keeps to the same pace.
constexpr double json_step_seconds = 0.1;

CliSinks *sinks_of(void *context)
{
    return static_cast<CliSinks *>(context);
}

// The JSON sink's members are handed its BackupJsonSink, whose context is
// the sinks.
CliSinks *sinks_of_json(void *context)
{
    return sinks_of(static_cast<BackupJsonSink *>(context)->context);
}

void json_object(void *, const char *, const std::string &json)
{
    cli_json_print(json);
}

// The JSON sink's progress, thinned out, and nothing with --quiet.
void json_progress(void *context, const BackupProgress &progress)
{
    CliSinks *sinks = sinks_of_json(context);
    if (cli_quiet)
        return;
    if (progress.state == BackupProgress::begin)
        sinks->step_at = -1;
    if (progress.state == BackupProgress::step) {
        if (sinks->step_at >= 0 && progress.seconds - sinks->step_at < json_step_seconds)
            return;
        sinks->step_at = progress.seconds;
    }
    cli_json_print(backup_json(progress));
}

void json_message(void *, const BackupMessage &message)
{
    if (message.kind == BackupMessageKind::note && cli_quiet)
        return;
    cli_json_print(backup_json(message));
}

template <typename Event>
void tee_send(CliSinks *sinks, void (*BackupEvents::*member)(void *, const Event &),
              const Event &event)
{
    if (sinks->report_on) {
        BackupEvents report = backup_report_events(&sinks->report);
        if (report.*member != nullptr)
            (report.*member)(report.context, event);
    }
    if (sinks->output.*member != nullptr)
        (sinks->output.*member)(sinks->output.context, event);
}

void tee_progress(void *context, const BackupProgress &progress)
{
    tee_send(sinks_of(context), &BackupEvents::progress, progress);
}

void tee_header(void *context, const ReaderHeader &header)
{
    tee_send(sinks_of(context), &BackupEvents::header, header);
}

void tee_line(void *context, const CheckLine &line)
{
    tee_send(sinks_of(context), &BackupEvents::line, line);
}

void tee_message(void *context, const BackupMessage &message)
{
    tee_send(sinks_of(context), &BackupEvents::message, message);
}

void tee_file(void *context, const BackupFile &file)
{
    tee_send(sinks_of(context), &BackupEvents::file, file);
}

void tee_end(void *context, const BackupEnd &end)
{
    tee_send(sinks_of(context), &BackupEvents::end, end);
}

std::string json_file_name(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return report_printable(slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

void cli_sinks_begin(CliSinks *sinks)
{
    if (cli_json) {
        sinks->json.context = sinks;
        sinks->json.object = json_object;
        sinks->output = backup_json_events(&sinks->json);
        sinks->output.progress = json_progress;
        sinks->output.message = json_message;
    } else {
        sinks->output = cli_events_text(&sinks->text);
    }
    sinks->tee.context = sinks;
    sinks->tee.progress = tee_progress;
    sinks->tee.header = tee_header;
    sinks->tee.line = tee_line;
    sinks->tee.message = tee_message;
    sinks->tee.file = tee_file;
    sinks->tee.end = tee_end;
    if (cli_json)
        cli_output_divert(&sinks->tee);
}

void cli_sinks_report(CliSinks *sinks, const BackupReportSetup &setup, std::time_t started)
{
    sinks->report_on = true;
    backup_report_begin(&sinks->report, setup, started);
    cli_output_divert(&sinks->tee);
}

void cli_sinks_port(CliSinks *sinks, const std::string &device, int baud)
{
    if (sinks->report_on)
        backup_report_port(&sinks->report, device, baud);
}

CliExit cli_sinks_end(CliSinks *sinks, CliExit status)
{
    BackupEnd end;
    if (sinks->report_on) {
        end.exit = status;
        end.verdict = backup_verdict_word(status);
        sinks->report.finished = std::time(nullptr);
        backup_report_events(&sinks->report).end(&sinks->report, end);
        std::string path, reason;
        if (backup_report_write(sinks->report, &path, &reason)) {
            BackupFile file;
            file.role = BackupFileRole::report;
            file.path = path;
            if (sinks->output.file != nullptr)
                sinks->output.file(sinks->output.context, file);
            if (!cli_json)
                cli_output_show({BackupMessageKind::note, "The report is in " + path});
        } else {
            BackupMessage message{BackupMessageKind::error,
                                  "can not write the report " + path + ": " + reason};
            if (sinks->output.message != nullptr)
                sinks->output.message(sinks->output.context, message);
            if (status == CliExit::done)
                status = CliExit::file;
        }
    }
    end.exit = status;
    end.verdict = backup_verdict_word(status);
    if (sinks->output.end != nullptr)
        sinks->output.end(sinks->output.context, end);
    cli_output_divert(nullptr);
    return status;
}

void cli_json_print(const std::string &object)
{
    // Bytes as they are: a JSON reader takes UTF-8, whatever the console's
    // code page.
    std::fputs(object.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string cli_json_port(const Rs232Port &port, const std::string &probe)
{
    Json object = Json::object();
    object["type"] = "port";
    object["path"] = report_printable(port.path);
    object["usb"] = port.usb;
    Json coms = Json::array(), indexes = Json::array(), names = Json::array();
    for (int number : port.com_numbers) {
        coms.push_back(number);
        indexes.push_back(number - 1);
    }
    for (const std::string &name : port.names)
        names.push_back(report_printable(name));
    object["com"] = coms;
    object["config_index"] = indexes;
    object["names"] = names;
    if (!probe.empty())
        object["probe"] = report_printable(probe);
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string cli_json_dat(const char *action, const DatFolderItem &item)
{
    Json object = Json::object();
    object["type"] = "dat";
    object["action"] = action;
    object["file"] = json_file_name(item.path);
    if (!item.error.empty()) {
        object["error"] = report_printable(item.error);
    } else {
        object["name"] = report_printable(item.header.name);
        object["version"] = report_printable(item.header.version);
        object["entries"] = item.entries;
    }
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string cli_json_dat_removed(const std::string &file)
{
    Json object = Json::object();
    object["type"] = "dat";
    object["action"] = "removed";
    object["file"] = report_printable(file);
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}
