// quorvantil: reads and writes Game Boy cartridges through a cartridge reader
// on a serial port.
#include "client_state.h"
#include "menu.h"
#include "platform_interrupt.h"
#include "platform_run.h"
#include "platform_sleep.h"
#include "reader_protocol.h"
#include "rs232.h"

#include <cstdio>

int main()
{
    // Nothing is held back: every prompt and progress mark is on the
    // console, pipe or terminal, the moment it is printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Fine pauses and a console that cannot stall a dump, until exit.
    platform_run_begin();
    // From here on an interruption ends the program only after the port,
    // and any dump's temporary file, are cleaned up.
    platform_interrupt_install();
    platform_interrupt_end_line(stdout, client_interrupted_text);

    read_config();
    std::puts("Quorvantil v1.5 by tamberlyWicks");
    std::puts("################################\n");
    std::printf("Opening COM PORT %d...\n\n", cport_nr + 1);
    if (RS232_OpenComport(cport_nr, bdrate) != 0) {
        std::puts("Can not open comport");
        return 0;
    }
    platform_sleep_ms(reader_settle_ms);
    return menu_loop();
}
