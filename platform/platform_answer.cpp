#include "platform_answer.h"

#include "platform_clock.h"
#include "platform_interrupt.h"

#include <cstdio>

int platform_answer_letter(void (*release)(void *context), void *context,
                           const char *interrupted_text)
{
    // A prompt without a line end must be on the console before we wait.
    std::fflush(stdout);
    // No fine timer while the user thinks: the next pause takes it again.
    platform_clock_idle();
    platform_interrupt_wait_begin(release, context, interrupted_text);
    int held = std::getchar();
    int last = held;
    while (last != '\n' && last != EOF)
        last = std::getchar();
    // Ctrl-C at a Windows console ends the read before its handler runs.
    if (last == EOF)
        platform_interrupt_wait_eof();
    platform_interrupt_wait_end();
    return held;
}
