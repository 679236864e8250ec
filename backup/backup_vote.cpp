/*
 * Makes one image out of several reads by a vote on each byte, and works out from the bytes that
 * differ which contact is the likely cause. backup_vote fills a BackupVote: vote_byte extends the
 * image and, where the reads differ, counts the byte by data bit, address line and bank. Those
 * counts are then held against the whole image's, and the diagnosis, advice and report put the
 * outcome into words. backup_vote_agreement works apart from this, comparing reads as wholes, and
 * the report's verdict rests on it rather than on the number of unstable bytes.
 */
#include "backup_vote.h"

#include "check_report.h"
#include "line_scan.h"

#include <algorithm>
#include <cmath>

namespace {

// How far a line's share among the unstable bytes may stray from its share
// of the ROM by chance, in standard deviations: past `whole` a line that
// every unstable byte has (or none) stands out, past `partial` any line.
constexpr double stray_whole = 3.0;
// For a line set in half of the ROM, `whole` takes 9 unstable bytes: (9 - 4.5) / 1.5 = 3.0, where
// 8 give only 2.83. With 100 unstable bytes, `partial` takes 75 with the line set: (75 - 50) / 5 =
// 5.0.
constexpr double stray_partial = 5.0;

// The byte at `offset` by vote, counted into *vote.
void vote_byte(const std::vector<BackupBytes> &reads, std::size_t offset, BackupVote *vote)
{
    // The array below has no bounds check of its own: backup_vote has already refused more than
    // backup_vote_reads_max reads. It also stops at a size that more than half of the reads reach,
    // so at least one value is present.
    const int count = static_cast<int>(reads.size());
    int values[backup_vote_reads_max];
    int present = 0;
    for (const BackupBytes &read : reads)
        if (offset < read.size())
            values[present++] = read[offset];
    // A read that ends before this offset makes the byte unstable even when the others agree. Such
    // a byte adds to the line and bank counts but to no data bit, as `differing` stays 0.
    bool same = present == count;
    for (int i = 1; same && i < present; ++i)
        same = values[i] == values[0];
    if (same) {
        vote->image.push_back(static_cast<unsigned char>(values[0]));
        return;
    }
    // The value most reads hold, the lowest on a tie.
    int best = -1, best_votes = 0;
    for (int i = 0; i < present; ++i) {
        int votes = 0;
        for (int j = 0; j < present; ++j)
            votes += values[j] == values[i];
        if (votes > best_votes || (votes == best_votes && values[i] < best)) {
            best = values[i];
            best_votes = votes;
        }
    }
    vote->image.push_back(static_cast<unsigned char>(best));
    ++vote->unstable;
    // The majority is of all reads, not just of those that reach this offset. With 5 reads split
    // 2, 2 and 1, the winner has 2 votes and 4 <= 5 counts as no majority; with 3 votes, 6 > 5 is
    // one.
    if (best_votes * 2 <= count) {
        if (vote->no_majority == 0)
            vote->first_no_majority = static_cast<long long>(offset);
        ++vote->no_majority;
    }
    // A bit counts once for an unstable byte however many reads flipped it, so flips[bit] never
    // exceeds `unstable`, while one byte may count for several bits.
    int differing = 0;
    for (int i = 0; i < present; ++i)
        differing |= values[i] ^ best;
    for (int bit = 0; bit < 8; ++bit)
        vote->flips[bit] += (differing >> bit) & 1;
    const unsigned address = backup_vote_rom_address(offset);
    for (int line = 0; line < backup_vote_address_lines; ++line)
        vote->lines_set[line] += (address >> line) & 1;
    ++vote->bank_unstable[offset / backup_vote_bank_bytes];
}

std::string vote_percent(long long part, long long whole)
{
    // Rounds to the nearest percent in whole numbers: 2 of 3 is (400 + 3) / 6 = 67. A share below
    // half a percent shows as 0%.
    const long long percent = whole == 0 ? 0 : (part * 200 + whole) / (whole * 2);
    return std::to_string(percent) + "%";
}

// Standard deviations between `set` of `n` unstable bytes and the share
// `rom_set` of `rom` bytes; 0 where the ROM's bytes leave no choice.
double vote_stray(long long set, long long n, long long rom_set, long long rom)
{
    // A line that is set in none or all of the ROM's bytes says nothing about the unstable ones,
    // and its spread would be 0, a division by zero below.
    if (n == 0 || rom_set == 0 || rom_set == rom)
        return 0;
    const double p = static_cast<double>(rom_set) / static_cast<double>(rom);
    // The spread of a binomial count, as if the unstable bytes were drawn at random from the ROM.
    // The result is positive when more of them have the line set than its share, negative when
    // fewer.
    const double spread = std::sqrt(static_cast<double>(n) * p * (1 - p));
    return (static_cast<double>(set) - static_cast<double>(n) * p) / spread;
}

bool vote_line_stands_out(const BackupVote &vote, int line)
{
    const long long set = vote.lines_set[line];
    const double stray = std::fabs(vote_stray(set, vote.unstable, vote.rom_lines_set[line],
                                              static_cast<long long>(vote.image.size())));
    const bool whole = set == 0 || set == vote.unstable;
    return stray >= (whole ? stray_whole : stray_partial);
}

// The address line whose share strays furthest, -1 when none stands out.
int vote_line_outstanding(const BackupVote &vote)
{
    int found = -1;
    double furthest = 0;
    for (int line = 0; line < backup_vote_address_lines; ++line) {
        const double stray =
            std::fabs(vote_stray(vote.lines_set[line], vote.unstable, vote.rom_lines_set[line],
                                 static_cast<long long>(vote.image.size())));
        // The test comes before the comparison because the limits differ: a whole line at 3.5
        // stands out where a partial one at 4.5 does not. On equal strays the lowest line is kept.
        if (vote_line_stands_out(vote, line) && stray > furthest) {
            found = line;
            furthest = stray;
        }
    }
    return found;
}

// The data bit with the most flips; *alone when no other bit flipped.
int vote_bit_outstanding(const BackupVote &vote, bool *alone)
{
    int top = 0;
    for (int bit = 1; bit < 8; ++bit)
        if (vote.flips[bit] > vote.flips[top])
            top = bit;
    long long others = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (bit != top)
            others = std::max(others, vote.flips[bit]);
    *alone = vote.flips[top] > 0 && others == 0;
    // Most: three in four unstable bytes, and four times any other bit.
    const bool most = vote.flips[top] * 4 >= vote.unstable * 3 && others * 4 <= vote.flips[top];
    // With 100 unstable bytes and 76 flips on the top bit, another bit may have up to 19. When the
    // bytes are unstable only because some reads are short, no bit has a flip and the result is
    // -1.
    return *alone || most ? top : -1;
}

std::string vote_line_words(const BackupVote &vote, int line)
{
    const std::string name = "address line A" + std::to_string(line);
    const std::string rom_share =
        vote_percent(vote.rom_lines_set[line], static_cast<long long>(vote.image.size()));
    const long long set = vote.lines_set[line];
    if (set == vote.unstable)
        return "every unstable byte has " + name + " set, against " + rom_share +
               " of the ROM's bytes";
    if (set == 0)
        return "no unstable byte has " + name + " set, against " + rom_share +
               " of the ROM's bytes";
    return std::to_string(set) + " of the " + std::to_string(vote.unstable) +
           " unstable bytes have " + name + " set, against " + rom_share + " of the ROM's bytes";
}

std::string vote_count(long long count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string vote_lengths(const BackupVote &vote)
{
    if (vote.shortest == vote.longest)
        return "";
    return "; the reads' lengths differ, " + std::to_string(vote.shortest) + " to " +
           std::to_string(vote.longest) + " bytes";
}

std::string vote_data_lines(const BackupVote &vote)
{
    std::string text = "flips among the unstable bytes:";
    for (int bit = 0; bit < 8; ++bit)
        text += std::string(bit == 0 ? " " : ", ") + "D" + std::to_string(bit) + " " +
                std::to_string(vote.flips[bit]);
    return text;
}

std::string vote_address_lines(const BackupVote &vote)
{
    std::string text = "unstable bytes with the line set (the whole ROM's in brackets):";
    const long long rom = static_cast<long long>(vote.image.size());
    for (int line = 0; line < backup_vote_address_lines; ++line) {
        text += std::string(line == 0 ? " " : ", ") + "A" + std::to_string(line) + " " +
                vote_percent(vote.lines_set[line], vote.unstable) + " (" +
                vote_percent(vote.rom_lines_set[line], rom) + ")";
        // vote_line_stands_out drops the sign, so the direction is found again here. The shares
        // set / unstable and rom_set / rom are compared by cross-multiplying, which stays in whole
        // numbers.
        if (vote_line_stands_out(vote, line))
            text += vote.lines_set[line] * rom > vote.rom_lines_set[line] * vote.unstable
                        ? " far more"
                        : " far less";
    }
    return text;
}

std::string vote_banks(const BackupVote &vote)
{
    const std::size_t banks = vote.bank_unstable.size();
    std::size_t touched = 0, top = 0;
    for (std::size_t bank = 0; bank < banks; ++bank) {
        touched += vote.bank_unstable[bank] > 0;
        if (vote.bank_unstable[bank] > vote.bank_unstable[top])
            top = bank;
    }
    // The last bank of an image that is no whole number of banks is short.
    const long long rom = static_cast<long long>(vote.image.size());
    const long long top_bytes =
        std::min<long long>(backup_vote_bank_bytes, rom - static_cast<long long>(top * backup_vote_bank_bytes));
    std::string text = "unstable bytes in " + std::to_string(touched) + " of " +
                       vote_count(static_cast<long long>(banks), "bank", "banks") +
                       "; the most in bank " + std::to_string(top) + ": " +
                       std::to_string(vote.bank_unstable[top]) + " (" +
                       vote_percent(vote.bank_unstable[top], vote.unstable) +
                       ", the bank being " + vote_percent(top_bytes, rom) + " of the ROM)";
    // When the one bank is the entire image, vote_stray gives 0, so a single-bank image is never
    // said to have more than its share.
    if (vote_stray(vote.bank_unstable[top], vote.unstable, top_bytes, rom) >= stray_partial)
        text += ", far more than its share";
    return text;
}

} // namespace

// Every bank after the first lands on the same range of addresses, so bytes at the same place in
// banks 1 and 5 get the same address and the bank number never shows in the address lines. The OR
// acts as an addition only while the bank size is a power of two.
unsigned backup_vote_rom_address(std::size_t offset)
{
    if (offset < backup_vote_bank_bytes)
        return static_cast<unsigned>(offset);
    return static_cast<unsigned>(backup_vote_bank_bytes | (offset % backup_vote_bank_bytes));
}

BackupVote backup_vote(const std::vector<BackupBytes> &reads)
{
    BackupVote vote;
    vote.reads = static_cast<int>(reads.size());
    // A refused count leaves the image empty, which backup_vote_report shows as a bad vote;
    // `reads` still holds the number given.
    if (reads.empty() || reads.size() > static_cast<std::size_t>(backup_vote_reads_max))
        return vote;
    std::vector<std::size_t> lengths;
    for (const BackupBytes &read : reads)
        lengths.push_back(read.size());
    // Longest first, so the middle entry is a length that more than half of the reads reach: for
    // 8, 8, 6 and 4 it is 6, which three reads have. Bytes past it are left out of the image.
    std::sort(lengths.begin(), lengths.end(), std::greater<std::size_t>());
    vote.longest = lengths.front();
    vote.shortest = lengths.back();
    // More than half of the reads reach this far.
    const std::size_t size = lengths[lengths.size() / 2];
    vote.image.reserve(size);
    // Rounded up, so a partial last bank has an entry too; vote_byte indexes this vector
    // unchecked.
    vote.bank_unstable.assign((size + backup_vote_bank_bytes - 1) / backup_vote_bank_bytes, 0);
    for (std::size_t offset = 0; offset < size; ++offset) {
        vote_byte(reads, offset, &vote);
        // Counts every byte of the image, stable or not. This is the share that vote_stray
        // measures the unstable bytes against.
        const unsigned address = backup_vote_rom_address(offset);
        for (int line = 0; line < backup_vote_address_lines; ++line)
            vote.rom_lines_set[line] += (address >> line) & 1;
    }
    return vote;
}

std::string backup_vote_diagnosis(const BackupVote &vote)
{
    if (vote.unstable == 0)
        return "";
    const std::string head = "unstable: " + vote_count(vote.unstable, "byte", "bytes") + "; ";
    bool alone = false;
    const int bit = vote_bit_outstanding(vote, &alone);
    const int line = vote_line_outstanding(vote);
    // A line is whole when the unstable bytes all lie on one side of it. Such a line goes ahead of
    // a bit that has most of the flips, but not of a bit that alone has flips.
    const bool line_whole =
        line >= 0 && (vote.lines_set[line] == 0 || vote.lines_set[line] == vote.unstable);
    const std::string advice = ": clean the cartridge's contacts (";
    // A bit that alone flips is the surest sign, a line every unstable byte
    // shares the next.
    if (bit >= 0 && (alone || !line_whole)) {
        const std::string pin = "D" + std::to_string(bit);
        const std::string where = pin + ", pin " + std::to_string(backup_vote_data_pin(bit));
        const std::string words =
            alone ? "every flip is on data line " + pin
                  : "most flips (" + std::to_string(vote.flips[bit]) + " of the " +
                        std::to_string(vote.unstable) + " unstable bytes) are on data line " + pin;
        return head + words + advice + where + ")";
    }
    if (line >= 0)
        return head + vote_line_words(vote, line) + advice + "A" + std::to_string(line) +
               ", pin " + std::to_string(backup_vote_address_pin(line)) + ")";
    return head + "no one data or address line stands out: clean the cartridge's contacts "
                  "and read it again";
}

int backup_vote_data_pin(int line)
{
    return line_scan_data_pin(line);
}

int backup_vote_address_pin(int line)
{
    return line_scan_address_pin(line);
}

bool backup_vote_whole(const BackupBytes &read, long long expected)
{
    // With no expected size to compare against, a read counts as whole as soon as it holds a byte.
    if (expected <= 0)
        return !read.empty();
    return static_cast<long long>(read.size()) == expected;
}

int backup_vote_equal(const std::vector<BackupBytes> &reads, const BackupBytes &image)
{
    int equal = 0;
    for (const BackupBytes &read : reads)
        equal += read == image;
    return equal;
}

// Counts each group of equal reads at its first member. A, A, B gives best 2 and second 1, so
// count is 2; A, A, B, B ties at 2 and 2, so count is 0. `first` is set either way and names an
// agreed image only when count is not 0.
BackupAgreement backup_vote_agreement(const std::vector<BackupBytes> &whole)
{
    BackupAgreement agreement;
    agreement.whole = static_cast<int>(whole.size());
    int best = 0, second = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        int same = 0;
        bool first_of_group = true;
        for (std::size_t j = 0; j < whole.size(); ++j) {
            if (whole[j] != whole[i])
                continue;
            ++same;
            first_of_group = first_of_group && j >= i;
        }
        // A later member adds nothing: its group is already counted, and its distance to any read
        // after it was taken from the first member.
        if (!first_of_group)
            continue;
        if (same > best) {
            second = best;
            best = same;
            agreement.first = i;
        } else if (same > second) {
            second = same;
        }
        for (std::size_t j = i + 1; j < whole.size(); ++j) {
            const long long apart = backup_bytes_compare(whole[i], whole[j]).count;
            // A negative `closest` means that no pair has been compared yet.
            if (agreement.closest < 0 || apart < agreement.closest)
                agreement.closest = apart;
        }
    }
    agreement.count = best >= 2 && best > second ? best : 0;
    return agreement;
}

std::string backup_vote_advice(const BackupVote &vote)
{
    bool alone = false;
    const int bit = vote_bit_outstanding(vote, &alone);
    const int line = vote_line_outstanding(vote);
    const std::string again = " and read again with --reads 9";
    if (bit >= 0)
        return "clean data line D" + std::to_string(bit) + " (pin " +
               std::to_string(backup_vote_data_pin(bit)) + ")" + again;
    if (line >= 0)
        return "clean address line A" + std::to_string(line) + " (pin " +
               std::to_string(backup_vote_address_pin(line)) + ")" + again;
    return "clean the cartridge's contacts" + again;
}

// Agreement alone gives ok, however many bytes another read made unstable. The text then calls the
// agreeing reads the image, so the caller has to write one of those and not vote.image, which can
// differ from them.
void backup_vote_report(CheckReport *report, const BackupVote &vote, const BackupAgreement &agreement,
                     bool dat_confirmed)
{
    const std::string reads = std::to_string(vote.reads) + " reads, " +
                              std::to_string(agreement.whole) + " whole, ";
    if (vote.image.empty()) {
        report_check(report, "vote", CheckStatus::bad, reads + "none held a byte");
        return;
    }
    const std::string unstable = vote_count(vote.unstable, "unstable byte", "unstable bytes");
    if (agreement.count >= 2) {
        report_check(report, "vote", CheckStatus::ok,
                     reads + unstable + "; " + std::to_string(agreement.count) +
                         " whole reads are the image byte for byte" + vote_lengths(vote));
    } else {
        const std::string apart =
            "no two whole reads are the same, the closest two " +
            vote_count(agreement.closest, "byte", "bytes") + " apart";
        if (dat_confirmed)
            report_check(report, "vote", CheckStatus::warn,
                         reads + unstable + "; " + apart + ", but the DAT confirms the image");
        else
            report_check(report, "vote", CheckStatus::bad,
                         reads + unstable + "; " + apart + vote_lengths(vote) +
                             ": the image is unverified; " + backup_vote_advice(vote));
    }
    // The lines that follow give shares of the unstable bytes and name a bank with the most of
    // them, which means nothing when there are none.
    if (vote.unstable == 0)
        return;
    report_check(report, "data-lines", CheckStatus::info, vote_data_lines(vote));
    report_check(report, "address-lines", CheckStatus::info, vote_address_lines(vote));
    report_check(report, "banks", CheckStatus::info, vote_banks(vote));
    report_check(report, "diagnosis", CheckStatus::info, backup_vote_diagnosis(vote));
}
