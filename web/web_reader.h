// The reader's side of the server's jobs, on the core's job functions: the
// port opened and settled once, the header, and each job's work.  Called on
// the reader's thread alone.
#ifndef QUORVANTIL_WEB_READER_H
#define QUORVANTIL_WEB_READER_H

#include "backup_job.h"
#include "web_jobs.h"

#include <string>

// Opens the port the choice names and waits for the reader to start: the
// driver's index, or -1 with *failure.
int web_reader_open(const BackupJob &job, const WebReaderChoice &choice, BackupExit *failure);
// Drops what the reader still sends after a job that stopped mid-transfer,
// until the line is quiet; false when it never falls quiet.
bool web_reader_drain(const BackupJob &job, int index, const WebReaderChoice &choice);
void web_reader_close(int index);
// The device the port index opens.
std::string web_reader_device(int index, const WebReaderChoice &choice);
// Whether the device is there to open (a USB reader pulled out is not).
bool web_reader_present(const std::string &device);

// A check, and a Camera export of an uploaded save, need no reader.
bool web_reader_needs_port(const WebJobRequest &request);
BackupExit web_reader_alone(const BackupJob &job, const WebJobRequest &request);

BackupExit web_reader_header(const BackupJob &job, int index, ReaderHeader *header);
// The job's work after the header: the exit status (the caller ends it).
BackupExit web_reader_run(const BackupJob &job, int index, const ReaderHeader &header,
                          const WebJobRequest &request);

#endif
