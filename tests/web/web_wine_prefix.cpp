// A Wine prefix for the web server's case under Wine, made and ended from
// the Python tests with the Wine support the other Wine cases use:
//   web_wine_prefix make PREFIX DEVICE   a copy of the template, COM1 = DEVICE;
//                                        prints the environment, one a line
//   web_wine_prefix stop PREFIX          ends the prefix's server and programs
// Exit 77 when Wine cannot run here (no wine, no template).
#include "wine_support.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "stop") {
        wine_server_stop(argv[2]);
        return 0;
    }
    if (argc != 4 || std::string(argv[1]) != "make") {
        std::fprintf(stderr, "usage: web_wine_prefix make PREFIX DEVICE | stop PREFIX\n");
        return 2;
    }
    if (program_find("wine").empty()) {
        std::printf("no wine on PATH\n");
        return 77;
    }
    std::string failure = wine_template_ensure();
    if (failure.empty()) {
        std::filesystem::create_directories(argv[2]);
        failure = wine_prefix_make(argv[2]);
    }
    if (failure.empty())
        failure = wine_ports_map(argv[2], {{1, argv[3]}});
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    for (const std::string &entry : wine_env(argv[2]))
        std::printf("%s\n", entry.c_str());
    return 0;
}
