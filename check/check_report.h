// The checker's output: one line per check on standard output, in the form
//   PATH: CHECK: STATUS DETAIL
// with STATUS one of OK, BAD, WARN, INFO, SKIP or ERROR, and one closing
// "PATH: result: ..." line per file.  WARN is a fault that stronger evidence
// outweighs: it is counted in the result line but fails nothing.  The program-wide tally behind it gives
// the exit status: 2 when any file could not be checked (ERROR), else 1 when
// any check failed (BAD), else 0.  INFO and SKIP lines never fail a run.
// Every line is printed with its control characters as \xNN (report_printable),
// so a file name or a DAT entry holding a line feed cannot make two lines.
#ifndef QUORVANTIL_CHECK_REPORT_H
#define QUORVANTIL_CHECK_REPORT_H

#include <cstddef>
#include <string>

enum class CheckStatus { ok, bad, warn, info, skip, error };

constexpr int exit_all_passed = 0;
constexpr int exit_check_failed = 1;
constexpr int exit_unreadable = 2;

void report_file_begin(const std::string &path);
void report_check(const char *check, CheckStatus status, const std::string &detail);
// Prints the file's result line.
void report_file_end();
int report_exit_status();
// The status the last file ended with alone, in the same terms.
int report_file_status();

// "1 byte", "65536 bytes".
std::string report_byte_count(std::size_t count);
// "0x" and `digits` upper-case hex digits, as header values are shown.
std::string report_hex(unsigned value, int digits);
// Lower-case hex, two digits per byte, as digest tools print them.
std::string report_digest_hex(const unsigned char *bytes, std::size_t size);
// The text with each control character (below 0x20, 0x7F, and the C1 range
// U+0080-U+009F written in UTF-8) as \xNN; every other byte as it is, so
// paths keep their backslashes and UTF-8 names stay readable.
std::string report_printable(const std::string &text);
// Raw header bytes made safe for one line: in double quotes, with quotes,
// backslashes and bytes outside printable ASCII as \xNN.
std::string report_quoted(const std::string &raw);

#endif
