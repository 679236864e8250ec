#include "client_state.h"

#include "platform_answer.h"
#include "platform_run.h"
#include "port_config.h"
#include "rs232.h"
#include "transfer_name.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int cport_nr = 0;
int bdrate = 57600;
int firstStart = 1;
char gametitle[GAMETITLE_MAX + 1] = "";
int cartridgeType = 255;
int headercounter = 0;
char filename[TRANSFER_NAME_MAX_LEN + 1] = "";

void read_config()
{
    cport_nr = port_config_read(port_config_file, cport_nr);
}

namespace {

// Runs where the program ends without its atexit handlers, so it gives back
// the run's console mode and timer resolution itself.
void client_port_release(void *)
{
    RS232_CloseComport(cport_nr);
    platform_run_end();
}

} // namespace

int read_one_letter()
{
    return platform_answer_letter(client_port_release, nullptr, client_interrupted_text);
}

const char *transfer_title()
{
    return transfer_name_untitled(gametitle) ? TRANSFER_NAME_UNTITLED : gametitle;
}

void transfer_filename_set(const char *extension)
{
    transfer_name_make(transfer_title(), extension, transfer_name_windows_rules, filename);
}
