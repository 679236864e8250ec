#include "size_fit.h"

#include "check_report.h"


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
    return "";
}

std::string size_fit_detail(SizeFit fit, std::size_t actual, std::size_t expected,
                            const std::string &source)
{
    return std::string(size_fit_word(fit)) + " " + report_byte_count(actual) + ", expected " +
           std::to_string(expected) + " (" + source + ")";
}
