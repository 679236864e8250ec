/*
 * Builds the report's text from uname, or a fixed one if it fails.
 */
#include "platform_system.h"

#include <sys/utsname.h>

std::string platform_system_name()
{
    utsname name;
    if (uname(&name) != 0)
        return "unknown POSIX system";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}
