#include "port_config.h"

#include <cstdio>
#include <cstdlib>

int port_config_read(const char *path, int fallback)
{
    FILE *config = std::fopen(path, "rb");
    if (config == nullptr)
        return fallback;
    char text[3] = {0, 0, 0};
    std::size_t count = std::fread(text, 1, 2, config);
    text[count] = '\0';
    std::fclose(config);
    return std::atoi(text);
}
