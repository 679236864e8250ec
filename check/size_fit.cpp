#include "size_fit.h"

#include "check_report.h"

#include <cstring>

SizeFit size_fit_compare(std::size_t actual, std::size_t expected)
{
    if (actual < expected)
        return SizeFit::short_of;
    return actual == expected ? SizeFit::exact : SizeFit::long_of;
}

SizeFit size_fit_rom(const std::vector<unsigned char> &image, std::size_t expected)
{
    const SizeFit fit = size_fit_compare(image.size(), expected);
    // Comparing the tail with the start at a distance of `expected` also
    // covers a reader that wrapped more than once.
    if (fit == SizeFit::long_of && expected > 0 &&
        std::memcmp(image.data() + expected, image.data(), image.size() - expected) == 0)
        return SizeFit::over_read;
    return fit;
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
