// The system a program runs on, in a few words for a report: the kernel's
// name, release and machine ("Linux 6.1.0-18-amd64 x86_64"), or Windows's
// version and service pack ("Windows 5.1.2600 Service Pack 3"), with the
// Wine that runs it where one does.
#ifndef QUORVANTIL_PLATFORM_SYSTEM_H
#define QUORVANTIL_PLATFORM_SYSTEM_H

#include <string>

std::string platform_system_name();

#endif
