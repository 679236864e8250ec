#include "cli_output.h"

#include "check_report.h"
#include "platform_names.h"

#include <cstdio>

namespace {

void output_print(const char *prefix, const std::string &text)
{
    // Results on stdout and messages on stderr interleave in the order
    // they were made when both go to one terminal or file.
    std::fflush(stdout);
    // Names and titles in a message come from files and the reader: made
    // printable as the checker's lines are, so no byte of theirs reaches the
    // terminal raw.
    platform_names_print(stderr, prefix + cli_shown(text) + "\n");
    std::fflush(stderr);
}

} // namespace

void cli_output_show(const BackupMessage &message, bool quiet)
{
    if (message.kind == BackupMessageKind::note) {
        if (!quiet)
            output_print("", message.text);
    } else {
        output_print("quorvantil-cli: ", message.text);
    }
}

std::string cli_shown(const std::string &text)
{
    return report_printable(text);
}
