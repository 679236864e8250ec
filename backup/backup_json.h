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
#include "dat_folder.h"
#include "rs232_ports.h"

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

// The results of listing the serial ports and of the DAT folder's commands,
// which are no job's events, one object each in the same way:
//   {"type":"port","path":"/dev/ttyUSB0","usb":true,"com":[5],"config_index":[4],
//    "names":["..."],"probe":"the reader (TITLE)"}     `probe` only when not ""
//   {"type":"dat","action":"added"|"listed"|"removed","file":"X.dat","name":"...",
//    "version":"...","entries":N,"error":"..."}
// (a DAT's file by its name alone; `error` instead of its name, version and
// entries for one that cannot be used; `file` alone once removed).
std::string backup_json_port(const Rs232Port &port, const std::string &probe);
std::string backup_json_dat(const char *action, const DatFolderItem &item);
std::string backup_json_dat_removed(const std::string &file);

#endif
