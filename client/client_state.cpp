#include "client_state.h"

#include "platform_interrupt.h"
#include "platform_run.h"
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
char filename[FILENAME_MAX_LEN + 1] = "";

namespace {

#if defined(_WIN32)
constexpr bool platform_windows_rules = true;
#else
constexpr bool platform_windows_rules = false;
#endif


// The two characters that count, from the bytes at the start of the file:
// past a UTF-8 byte order mark, and from a UTF-16 file (as Windows editors
// and PowerShell write it) the characters, not its bytes.  Any other file's
// first two bytes count as they are.
void config_digits_take(const unsigned char *bytes, std::size_t count, char *text)
{
    static const unsigned char utf8_mark[] = {0xEF, 0xBB, 0xBF};
    std::size_t kept = 0;
    if (count >= 3 && std::memcmp(bytes, utf8_mark, 3) == 0) {
        for (std::size_t at = 3; at < count && kept < 2; ++at)
            text[kept++] = static_cast<char>(bytes[at]);
    } else if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                              (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        bool little_endian = bytes[0] == 0xFF;
        // A character beyond ASCII ends the text, as any non-digit would.
        for (std::size_t at = 2; at + 1 < count && kept < 2; at += 2) {
            unsigned char low = bytes[little_endian ? at : at + 1];
            unsigned char high = bytes[little_endian ? at + 1 : at];
            if (high != 0 || low == 0)
                break;
            text[kept++] = static_cast<char>(low);
        }
    } else {
        for (std::size_t at = 0; at < count && kept < 2; ++at)
            text[kept++] = static_cast<char>(bytes[at]);
    }
    text[kept] = '\0';
}

} // namespace

void read_config()
{
    FILE *config = std::fopen("config.ini", "rb");
    if (config == nullptr)
        return;
    // A byte order mark and two UTF-16 characters: 2 + 2 * 2 bytes.
    unsigned char bytes[6];
    std::size_t count = std::fread(bytes, 1, sizeof bytes, config);
    char text[3];
    config_digits_take(bytes, count, text);
    cport_nr = std::atoi(text);
    std::fclose(config);
}

// Runs where the program ends without its atexit handlers, so it gives back
// the run's console mode and timer resolution itself.
void client_port_release()
{
    RS232_CloseComport(cport_nr);
    platform_run_end();
}

int read_one_letter()
{
    // A prompt without a line end must be on the console before we wait.
    std::fflush(stdout);
    // The wait on the user cannot look at the interrupt flag: an
    // interruption during it releases the port and ends the program there.
    platform_interrupt_wait_begin(client_port_release, client_interrupted_text);
    int held = std::getchar();
    if (held != '\n' && held != EOF) {
        int discarded;
        do {
            discarded = std::getchar();
        } while (discarded != '\n' && discarded != EOF);
    }
    platform_interrupt_wait_end();
    return held;
}

void transfer_filename_set(const char *extension)
{
    transfer_name_make(gametitle, extension, platform_windows_rules, filename);
}
