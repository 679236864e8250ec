/*
 * Runs the dat command's actions on the user's DAT folder. cli_dat_run finds the folder, hands add
 * and list to their helpers and takes any other action as remove, so the caller must have checked
 * the action word. Results are printed as text or JSON, notes and errors go through the job, and a
 * failure ends as CliExit::file.
 */
#include "cli_dat.h"

#include "cli_sinks.h"
#include "dat_folder.h"

#include <cstdio>

namespace {

// "FILE: NAME, version V, N entries", as list and add print a DAT.
std::string cli_dat_line(const DatFolderItem &item)
{
    std::string file = item.path;
    // Cuts at the last separator of either kind, so dats/gb.dat prints as gb.dat; a bare name
    // stays whole.
    const std::size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos)
        file.erase(0, slash + 1);
    // An unusable DAT still gets its line, with the reason in place of name and entries.
    if (!item.error.empty())
        return cli_shown(file) + ": cannot be used: " + cli_shown(item.error);
    return cli_shown(file) + ": " + cli_shown(item.header.name) +
           (item.header.version.empty() ? "" : ", version " + cli_shown(item.header.version)) +
           ", " + std::to_string(item.entries) + (item.entries == 1 ? " entry" : " entries");
}

// Skipped entries are notes and leave the status alone.
void cli_dat_skipped(const BackupJob &job, const std::string &path, const std::vector<std::string> &skipped)
{
    for (const std::string &entry : skipped)
        backup_note(job, "the DAT %s: %s", cli_shown(path).c_str(), cli_shown(entry).c_str());
}

// One file that fails does not stop the rest, but its status stays: with a bad first file and a
// good second, the second is added and the result is still CliExit::file.
CliExit cli_dat_add(const BackupJob &job, const std::string &folder, const std::vector<std::string> &files,
                    bool json)
{
    CliExit status = CliExit::done;
    for (const std::string &file : files) {
        DatFolderItem added;
        std::vector<std::string> replaced;
        std::string reason;
        const bool done = dat_folder_add(folder, file, &added, &replaced, &reason);
        // Told before the result is tested, so skipped entries show even when the DAT is refused.
        cli_dat_skipped(job, file, added.skipped);
        if (!done) {
            backup_error(job, "can not add the DAT %s: %s", cli_shown(file).c_str(),
                      cli_shown(reason).c_str());
            status = CliExit::file;
            continue;
        }
        for (const std::string &old : replaced)
            backup_note(job, "replaced %s", cli_shown(old).c_str());
        if (json)
            cli_json_print(backup_json_dat("added", added));
        else
            std::printf("added %s\n", cli_dat_line(added).c_str());
    }
    return status;
}

CliExit cli_dat_list(const BackupJob &job, const std::string &folder, bool json)
{
    std::vector<DatFolderItem> items;
    std::string reason;
    if (!dat_folder_list(folder, &items, &reason)) {
        backup_error(job, "%s", cli_shown(reason).c_str());
        return CliExit::file;
    }
    // An empty folder is no error: the status is still done.
    if (items.empty())
        backup_note(job, "no DAT in %s; add one with: quorvantil-cli dat add FILE", cli_shown(folder).c_str());
    for (const DatFolderItem &item : items)
        if (json)
            cli_json_print(backup_json_dat("listed", item));
        else
            std::printf("%s\n", cli_dat_line(item).c_str());
    return CliExit::done;
}

} // namespace

CliExit cli_dat_run(const BackupJob &job, const CliDatOptions &options)
{
    std::string folder, reason;
    if (!dat_folder_path(&folder, &reason)) {
        backup_error(job, "%s", reason.c_str());
        return CliExit::file;
    }
    if (options.action == "add")
        return cli_dat_add(job, folder, options.words, options.json);
    if (options.action == "list")
        return cli_dat_list(job, folder, options.json);
    std::vector<std::string> removed;
    // words.front() needs at least one word, so remove must come with its NAME.
    if (!dat_folder_remove(folder, options.words.front(), &removed, &reason)) {
        backup_error(job, "%s", cli_shown(reason).c_str());
        return CliExit::file;
    }
    // One name can match several DATs; each gets its own line.
    for (const std::string &file : removed)
        if (options.json)
            cli_json_print(backup_json_dat_removed(file));
        else
            std::printf("removed %s\n", cli_shown(file).c_str());
    return CliExit::done;
}
