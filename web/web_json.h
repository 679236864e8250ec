// Each event of a job as one line of JSON, as the event stream and the
// API's answers carry it.
#ifndef QUORVANTIL_WEB_JSON_H
#define QUORVANTIL_WEB_JSON_H

#include "backup_job.h"

#include <string>

std::string web_json_progress(const BackupProgress &progress);
std::string web_json_header(const ReaderHeader &header);
std::string web_json_line(const CheckLine &line);
std::string web_json_message(const BackupMessage &message);
std::string web_json_file(const BackupFile &file);
std::string web_json_end(const BackupEnd &end);

#endif
