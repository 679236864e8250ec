/*
 * Turns job events, serial ports and DAT folder results into single-line JSON objects.
 * backup_json_events fills a job's callbacks with small functions that all go through
 * json_hand_on, which picks the backup_json overload for the event and passes the line with its
 * type to the sink. Fields are printed in the order they are assigned, so moving an assignment
 * changes the output. Text that comes from outside, such as titles, paths and details, goes
 * through json_text before it enters an object.
 */
#include "backup_json.h"

#include "cart_codes.h"
#include "check_report.h"
#include "dat_folder.h"
#include "rs232_ports.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// Ordered, so that `type` comes first, where a reader of the line looks.
using Json = nlohmann::ordered_json;

// The text as the text sinks show it, so that the dump below never meets
// a byte that is not UTF-8.
std::string json_text(const std::string &text)
{
    return report_printable(text);
}

// The indent of -1 keeps the object on one line, and a line feed inside a string would come out
// escaped, so one call gives exactly one line.
std::string json_line(const Json &object)
{
    // The replacement is never needed after json_text; it keeps a line
    // coming should a string ever skip it.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char *json_progress_state(BackupProgress::Step state)
{
    switch (state) {
    case BackupProgress::begin: return "begin";
    case BackupProgress::step: return "step";
    case BackupProgress::end: return "end";
    }
    return "step";
}

// The cast is unchecked: `context` must be the BackupJsonSink that backup_json_events stored.
BackupJsonSink *json_sink(void *context)
{
    return static_cast<BackupJsonSink *>(context);
}

// The Event type selects the overload, so a new kind of event needs its own backup_json. `type` is
// given by hand and must equal the "type" that overload writes. With no `object` callback the JSON
// is not built at all.
template <typename Event> void json_hand_on(void *context, const char *type, const Event &event)
{
    BackupJsonSink *sink = json_sink(context);
    if (sink->object != nullptr)
        sink->object(sink->context, type, backup_json(event));
}

void json_progress(void *context, const BackupProgress &progress)
{
    json_hand_on(context, "progress", progress);
}

void json_header(void *context, const ReaderHeader &header)
{
    json_hand_on(context, "header", header);
}

void json_check_line(void *context, const CheckLine &line)
{
    json_hand_on(context, "line", line);
}

void json_message(void *context, const BackupMessage &message)
{
    json_hand_on(context, "message", message);
}

void json_file(void *context, const BackupFile &file)
{
    json_hand_on(context, "file", file);
}

void json_end(void *context, const BackupEnd &end)
{
    json_hand_on(context, "end", end);
}

} // namespace

// Seconds are rounded through whole milliseconds: 1.23456 becomes 1234.56, then 1235, and goes out
// as 1.235. An unknown expected size goes out as 0, not as a missing field.
std::string backup_json(const BackupProgress &progress)
{
    Json object = Json::object();
    object["type"] = "progress";
    object["phase"] = backup_phase_name(progress.phase);
    object["state"] = json_progress_state(progress.state);
    object["done"] = progress.done;
    object["expected"] = progress.expected;
    object["read"] = progress.read;
    object["reads"] = progress.reads;
    // Milliseconds are all a reader's pace shows; more digits are noise.
    object["seconds"] = std::round(progress.seconds * 1000.0) / 1000.0;
    return json_line(object);
}

std::string backup_json(const ReaderHeader &header)
{
    bool known = false;
    Json object = Json::object();
    object["type"] = "header";
    object["title"] = json_text(header.title);
    object["cartridge_type"] = header.type_code;
    object["cartridge_type_name"] = json_text(cart_type_text(header.type_code));
    object["rom_code"] = header.rom_code;
    object["rom_bytes"] = static_cast<long long>(cart_rom_size_bytes(header.rom_code));
    object["ram_code"] = header.ram_code;
    // The RAM size is looked up from the cartridge type as well as the RAM code. `known` only
    // receives the call's answer and is not sent.
    object["ram_bytes"] =
        static_cast<long long>(cart_ram_size_bytes(header.ram_code, header.type_code, &known));
    return json_line(object);
}

std::string backup_json(const CheckLine &line)
{
    Json object = Json::object();
    object["type"] = "line";
    object["file"] = json_text(line.file);
    object["check"] = json_text(line.check);
    object["status"] = report_status_name(line.status);
    object["detail"] = json_text(line.detail);
    return json_line(object);
}

std::string backup_json(const BackupMessage &message)
{
    Json object = Json::object();
    object["type"] = "message";
    object["kind"] = backup_message_kind_name(message.kind);
    object["text"] = json_text(message.text);
    return json_line(object);
}

std::string backup_json(const BackupFile &file)
{
    Json object = Json::object();
    object["type"] = "file";
    object["role"] = backup_file_role_name(file.role);
    object["path"] = json_text(file.path);
    // The key is left out when there is no detail, so a consumer must treat it as optional.
    if (!file.detail.empty())
        object["detail"] = json_text(file.detail);
    return json_line(object);
}

std::string backup_json(const BackupEnd &end)
{
    Json object = Json::object();
    object["type"] = "end";
    // usage, port and file all go out as 2, since they share that value; the verdict beside it is
    // then "error".
    object["exit"] = static_cast<int>(end.exit);
    object["verdict"] = json_text(end.verdict);
    return json_line(object);
}

// The events keep the pointer, not a copy, so the sink must outlive every job that reports through
// them. Its members are read at each event, so a callback changed later takes effect from the next
// one.
BackupEvents backup_json_events(BackupJsonSink *sink)
{
    BackupEvents events;
    events.context = sink;
    events.progress = json_progress;
    events.header = json_header;
    events.line = json_check_line;
    events.message = json_message;
    events.file = json_file;
    events.end = json_end;
    return events;
}

std::string backup_json_port(const Rs232Port &port, const std::string &probe)
{
    Json object = Json::object();
    object["type"] = "port";
    object["path"] = json_text(port.path);
    object["usb"] = port.usb;
    // Made as arrays from the start, because a default Json is null and a port without numbers or
    // names would print null instead of [].
    Json coms = Json::array(), indexes = Json::array(), names = Json::array();
    // Both arrays grow together, so equal positions belong to the same port: COM number 5 has
    // config index 4.
    for (int number : port.com_numbers) {
        coms.push_back(number);
        indexes.push_back(number - 1);
    }
    for (const std::string &name : port.names)
        names.push_back(json_text(name));
    object["com"] = coms;
    object["config_index"] = indexes;
    object["names"] = names;
    if (!probe.empty())
        object["probe"] = json_text(probe);
    return json_line(object);
}

std::string backup_json_dat(const char *action, const DatFolderItem &item)
{
    // Cuts after the last separator of either kind: in "dats/X.dat" it is at 4, so the name starts
    // at 5. A path without one is used whole.
    const std::size_t slash = item.path.find_last_of("/\\");
    Json object = Json::object();
    object["type"] = "dat";
    object["action"] = action;
    object["file"] = json_text(slash == std::string::npos ? item.path : item.path.substr(slash + 1));
    // An item carries either its error or its name, version and entry count, so a consumer can
    // tell them apart by the "error" key.
    if (!item.error.empty()) {
        object["error"] = json_text(item.error);
    } else {
        object["name"] = json_text(item.header.name);
        object["version"] = json_text(item.header.version);
        object["entries"] = item.entries;
    }
    return json_line(object);
}

// Unlike backup_json_dat, this cuts no folder off, so the caller passes the name as it should be
// shown.
std::string backup_json_dat_removed(const std::string &file)
{
    Json object = Json::object();
    object["type"] = "dat";
    object["action"] = "removed";
    object["file"] = json_text(file);
    return json_line(object);
}
