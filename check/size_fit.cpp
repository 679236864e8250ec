/*
 * Compares byte counts alone and words the outcome for the report. Since a size cannot show what
 * the extra bytes hold, over_read is never the result of size_fit_compare; a caller that knows the
 * tail repeats has to pass it to the wording functions itself.
 */
#include "size_fit.h"

#include "check_report.h"

namespace {

constexpr int type_mbc3_timer_battery = 0x0F;
constexpr int type_mbc3_timer_ram_battery = 0x10;
// The emulators' real-time-clock footers: the clock's registers and a
// timestamp, the older form with a 32-bit one.
constexpr std::size_t clock_footer_sizes[] = {44, 48};

} // namespace

SizeFit size_fit_compare(std::size_t actual, std::size_t expected)
{
    if (actual < expected)
        return SizeFit::short_of;
    return actual == expected ? SizeFit::exact : SizeFit::long_of;
}

const char *size_fit_word(SizeFit fit)
{
    switch (fit) {
    case SizeFit::exact:
        return "exact";
    case SizeFit::short_of:
        return "short";
    case SizeFit::long_of:
        return "long";
    case SizeFit::over_read:
        return "over-read";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string size_fit_detail(SizeFit fit, std::size_t actual, std::size_t expected,
                            const std::string &source)
{
    return std::string(size_fit_word(fit)) + " " + report_byte_count(actual) + ", expected " +
           std::to_string(expected) + " (" + source + ")";
}

std::size_t size_fit_clock_footer(int cartridge_type, std::size_t actual, std::size_t expected)
{
    if (cartridge_type != type_mbc3_timer_battery && cartridge_type != type_mbc3_timer_ram_battery)
        return 0;
    // The match must be exact: with 32768 expected, 32816 bytes give 48, while 32800 give 0.
    for (std::size_t footer : clock_footer_sizes)
        if (actual == expected + footer)
            return footer;
    return 0;
}
