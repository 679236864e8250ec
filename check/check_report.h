// The checker's output: one line per check on standard output, in the form
//   PATH: CHECK: STATUS DETAIL
// with STATUS one of OK, BAD, WARN, INFO, SKIP or ERROR, and one closing
// "PATH: result: ..." line per file.  WARN is a fault that stronger evidence
// outweighs: it is counted in the result line but fails nothing.  Each file's
// tally is a CheckReport its caller holds, and its result line gives the
// file's verdict: unreadable when a check could not run at all (ERROR), else
// failed when a check failed (BAD), else passed.  INFO and SKIP lines never
// fail a file.  quorvantil-check ends with its worst file's verdict.
// Every line is printed with its control characters and any byte that is not
// UTF-8 as \xNN (report_printable), so a file name or a DAT entry holding a
// line feed cannot make two lines, nor make grep take the output for binary.
#ifndef QUORVANTIL_CHECK_REPORT_H
#define QUORVANTIL_CHECK_REPORT_H

#include <cstddef>
#include <string>
#include <vector>

enum class CheckStatus { ok, bad, warn, info, skip, error };

// A file's verdict, the worse the later: a run's is its worst file's.
enum class CheckVerdict { passed, failed, unreadable };

// quorvantil-check's exit statuses, as its manual's EXIT STATUS lists them.
enum class CheckExit : int { passed = 0, failed = 1, unreadable = 2, usage = 2 };

// One line of a report, as data.
struct CheckLine {
    std::string file;
    std::string check;
    CheckStatus status;
    std::string detail;
};

// One file's tally, from its first line to its result line.  A held report
// keeps its lines, for its caller to print (report_lines_print) once the
// files checked before it are printed: files checked side by side still
// print in their order.  Otherwise each line is printed as it comes.
struct CheckReport {
    std::string path;
    int failed = 0;
    int skipped = 0;
    int warned = 0;
    bool unreadable = false;
    bool held = false;
    std::vector<CheckLine> lines = {}; // a held report's, the result line last
};

// Prints (or holds) the check's line for the report's file and counts it.
void report_check(CheckReport *report, const char *check, CheckStatus status,
                  const std::string &detail);
// The verdict of the lines so far.
CheckVerdict report_verdict(const CheckReport &report);
// Prints (or holds) the file's result line; returns its verdict.
CheckVerdict report_file_end(const CheckReport &report);
CheckVerdict report_file_end(CheckReport *report);
// Prints the lines a held report keeps.
void report_lines_print(const CheckReport &report);
// Prints one line as every line is printed: "FILE: CHECK: STATUS DETAIL".
void report_line_show(const CheckLine &line);
// "OK", "BAD", "WARN", "INFO", "SKIP", "ERROR".
const char *report_status_name(CheckStatus status);
// The worse of two verdicts.
CheckVerdict report_worse(CheckVerdict a, CheckVerdict b);
// The exit status a run with this worst verdict ends with.
CheckExit report_exit_of(CheckVerdict worst);

// "1 byte", "65536 bytes".
std::string report_byte_count(std::size_t count);
// "0x" and `digits` upper-case hex digits, as header values are shown.
std::string report_hex(unsigned value, int digits);
// Lower-case hex, two digits per byte, as digest tools print them.
std::string report_digest_hex(const unsigned char *bytes, std::size_t size);
// The text with each control character (below 0x20, 0x7F, and the C1 range
// U+0080-U+009F written in UTF-8) and each byte that is not part of
// well-formed UTF-8 as \xNN; every other byte as it is, so paths keep their
// backslashes and UTF-8 names stay readable.
std::string report_printable(const std::string &text);
// Raw header bytes made safe for one line: in double quotes, with quotes,
// backslashes and bytes outside printable ASCII as \xNN.
std::string report_quoted(const std::string &raw);
// A name (a DAT's game, a value it holds) in double quotes, so that a quote
// of its own cannot end it: its quotes and backslashes as \xNN, the rest
// left for report_printable, so UTF-8 stays readable.
std::string report_quoted_name(const std::string &name);

#endif
