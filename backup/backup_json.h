// A job's events as JSON: one object a line, each naming its kind in
// `type`, for the command line's --json and the web server's event stream
// alike (docs/json.md lists every field):
//   {"type":"progress","phase":"ROM","state":"step","done":N,"expected":N,
//    "read":N,"reads":N,"seconds":X}
//   {"type":"header","title":"...","cartridge_type":N,"cartridge_type_name":"...",
//    "rom_code":N,"rom_bytes":N,"ram_code":N,"ram_bytes":N}
//   {"type":"line","file":"...","check":"...","status":"OK","detail":"..."}
//   {"type":"message","kind":"note"|"error"|"hint","text":"..."}
//   {"type":"file","role":"image","path":"..."}
//   {"type":"end","exit":0,"verdict":"OK"}
// Every string is shown as the text sinks show it (report_printable): a
// control byte or a byte that is not UTF-8 becomes the four characters
// \xNN, so a line is always valid UTF-8 and never holds a raw line feed.
#ifndef QUORVANTIL_BACKUP_JSON_H
#define QUORVANTIL_BACKUP_JSON_H

#include "backup_job.h"

#include <string>

// Each returns the object on one line, without a line end.
std::string backup_json(const BackupProgress &progress);
std::string backup_json(const ReaderHeader &header);
std::string backup_json(const CheckLine &line);
std::string backup_json(const BackupMessage &message);
std::string backup_json(const BackupFile &file);
std::string backup_json(const BackupEnd &end);

// Events turned into JSON lines and handed on: `type` is the object's type
// ("progress", "header" ...), `json` the object.
struct BackupJsonSink {
    void *context = nullptr;
    void (*object)(void *context, const char *type, const std::string &json) = nullptr;
};
BackupEvents backup_json_events(BackupJsonSink *sink);

#endif
