// The user's answer to a menu or a question: one line of standard input,
// of which only the first character counts.
//
// The prompt is on the console (stdout flushed) before the read blocks, and
// the run's fine timer is given back while the user thinks.  A blocking
// read cannot look at the interrupt flag, so the read is a wait on the user
// (platform_interrupt.h): an interruption during it, or one that came
// before, calls `release` with `context`, prints `interrupted_text` and ends
// the program there.  `release` runs in the interrupt handler and must be
// safe there; `context` is the caller's own (the port it holds, say).
//
// The library names the clock and the interrupt calls but does not link
// them: each program links the real ones, the logic tests their fakes.
#ifndef QUORVANTIL_PLATFORM_ANSWER_H
#define QUORVANTIL_PLATFORM_ANSWER_H

// Reads one line and returns its first character (the line feed for an
// empty line), or EOF when input has ended; the rest of the line is read
// and dropped.
int platform_answer_letter(void (*release)(void *context), void *context,
                           const char *interrupted_text);

#endif
