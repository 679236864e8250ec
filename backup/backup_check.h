// check: the checker on one file, as quorvantil-check checks it when it is
// the only file named: a ROM image's header, size and digests, a save's size
// against its ROM image beside it, each member of a .zip; with `dats`, the
// DAT entry it is, if any.  Every line, each file's result line too, is a
// `line` event, in the checker's order.  Returns done when every file
// passed, failed when a check failed, file when a file could not be read
// (an ERROR line), interrupted when stopped before it began.
#ifndef QUORVANTIL_BACKUP_CHECK_H
#define QUORVANTIL_BACKUP_CHECK_H

#include "backup_job.h"
#include "dat_index.h"

#include <string>

// `dats` null: no DAT is asked (quorvantil-check --no-dat); else the DATs
// loaded, which may be none.  They are given back as they were.
BackupExit backup_check_file(const BackupJob &job, const std::string &path, DatIndex *dats);

#endif
