#include "client_state.h"

#include "platform_clock.h"
#include "platform_interrupt.h"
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
void client_port_release()
{
    RS232_CloseComport(cport_nr);
    platform_run_end();
}

} // namespace

int read_one_letter()
{
    // A prompt without a line end must be on the console before we wait.
    std::fflush(stdout);
    // No fine timer while the user thinks: the next pause takes it again.
    platform_clock_idle();
    // The wait on the user cannot look at the interrupt flag: an
    // interruption during it releases the port and ends the program there.
    platform_interrupt_wait_begin(client_port_release, client_interrupted_text);
    int held = std::getchar();
    int last = held;
    if (held != '\n' && held != EOF) {
        do {
            last = std::getchar();
        } while (last != '\n' && last != EOF);
    }
    // Ctrl-C at a Windows console ends the read before its handler runs.
    if (last == EOF)
        platform_interrupt_wait_eof();
    platform_interrupt_wait_end();
    return held;
}

void transfer_filename_set(const char *extension)
{
    transfer_name_make(gametitle, extension, transfer_name_windows_rules, filename);
}
