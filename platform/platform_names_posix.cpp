/*
 * Passes names and text through byte for byte, without converting or checking them, so the calls
 * that return a bool always return true.
 */
#include "platform_names.h"

bool platform_names_arguments(int argc, char **argv, std::vector<std::string> *arguments,
                              std::string *)
{
    // With argc 0 both ends are argv itself, which gives an empty list.
    arguments->assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return true;
}

std::filesystem::path platform_names_path(const std::string &name)
{
    return std::filesystem::path(name);
}

bool platform_names_of_path(const std::filesystem::path &path, std::string *name)
{
    *name = path.string();
    return true;
}

void platform_names_print(std::FILE *stream, const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}
