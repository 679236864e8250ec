/*
 * Runs the console session: a loop turns each one-letter answer into a header query, a dump, a
 * save upload or the exit. Both transfers take their file name from the title kept in the client
 * state, which is why the header query comes first. The port must be open on entry, and it is
 * closed before the loop returns.
 */
#include "menu.h"

#include "client_state.h"
#include "console_title.h"
#include "header_query.h"
#include "platform_interrupt.h"
#include "reader_protocol.h"
#include "rs232.h"
#include "transfer.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char menu_text[] =
    "\nSelect an option below\n0. Read Header\n1. Dump ROM\n2. Save RAM\n3. Write RAM\n4. Exit";

// A transfer that an interruption stopped has cleaned up and said so; the
// port goes back and the program ends.  An interruption at any other time
// is seen at the next prompt.
void menu_transfer_end(bool transferred)
{
    // A transfer that failed for another reason goes back to the menu with the port still open.
    if (!transferred && platform_interrupt_requested()) {
        RS232_CloseComport(cport_nr);
        platform_interrupt_exit();
    }
}

void menu_dump(const char *memory, const char *extension, const char *command)
{
    // The printed name can differ from the file's: a title byte of 0x80 shows as '?' here, while
    // transfer_filename_set applies its own rules.
    std::printf("\nDumping %s to %s%s... ", memory, console_title_make(transfer_title()).c_str(),
                extension);
    transfer_filename_set(extension);
    bool dumped = write_to_file(filename, command);
    // write_to_file has already printed the reason for a failure.
    if (dumped)
        std::puts("\nFinished");
    menu_transfer_end(dumped);
}

void menu_write_save()
{
    const std::string title = console_title_make(transfer_title());
    std::printf("\nGoing to write to RAM from %s.sav...", title.c_str());
    std::printf("\n*** This will erase the save game from your Gameboy Cartridge ***");
    std::printf("\nPress y to continue or any other key to abort.");
    std::printf("\n>");
    // Only a lower-case y goes on: 'Y', an empty line and the end of input all abort before
    // anything is sent.
    if (read_one_letter() != 'y') {
        std::puts("\nAborted");
        return;
    }
    std::printf("\nWriting to RAM from %s.sav... ", title.c_str());
    transfer_filename_set(".sav");
    bool written = read_from_file(filename, reader_cmd_write_ram);
    if (written)
        std::puts("\nFinished");
    menu_transfer_end(written);
}

} // namespace

int menu_loop()
{
    // The first pass skips the prompt, so this value is what selects the header query.
    int option = '0';
    for (;;) {
        if (firstStart == 0) {
            std::puts(menu_text);
            std::putchar('>');
            int letter = read_one_letter();
            // Nobody is left to answer: leave as Exit does rather than
            // report an unknown option forever.
            if (letter == EOF)
                option = '4';
            else
                option = letter & 0xFF;
        }
        firstStart = 0;

        switch (option) {
        case '0':
            header_query();
            break;
        case '1':
            menu_dump("ROM", ".gb", reader_cmd_read_rom);
            break;
        case '2':
            menu_dump("RAM", ".sav", reader_cmd_read_ram);
            break;
        case '3':
            menu_write_save();
            break;
        case '4':
            RS232_CloseComport(cport_nr);
            return 0;
        // An empty line arrives as its line feed and ends up here.
        default:
            std::puts("\nOption not recognised, please try again.");
            break;
        }
    }
}
