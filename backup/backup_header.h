// The header every command starts with: asked of the reader once and
// decoded into its four fields, with the signs of an empty slot.
#ifndef QUORVANTIL_BACKUP_HEADER_H
#define QUORVANTIL_BACKUP_HEADER_H

#include "backup_job.h"
#include "reader_header.h"

#include <cstddef>
#include <string>

// What a user is told when the slot seems empty or a contact is dirty.
extern const char backup_header_no_cartridge_hint[];

// Queries the header on the job's port and reports it as a `header` event.
// Failed, after saying why, when the reader did not answer, no cartridge
// seems to be there, or the reply lacked the four lines.
BackupExit backup_header_query(const BackupJob &job, ReaderHeader *header);

// The title as the checker shows it: on colour-aware cartridges the 16th
// byte is the colour flag (0x80 or 0xC0), not the title's.
std::string backup_header_title_shown(const std::string &title);

// Bytes the header promises; 0 when the code is unknown.
long long backup_header_rom_bytes(const ReaderHeader &header);
// `known` false when the RAM code is unknown.
long long backup_header_ram_bytes(const ReaderHeader &header, bool *known);

#endif
