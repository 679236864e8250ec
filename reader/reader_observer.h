// What a front end hears of a transfer while it runs, and how it stops one.
//
// The loops that talk to the reader print nothing: the console and the
// command line each hand them an observer and show progress their own way.
// A null member is skipped; `context` is handed back to each call.  A loop
// ends before its next poll once `stop` is set (by another thread, or by the
// caller's own handler) or the process was interrupted (platform_interrupt).
#ifndef QUORVANTIL_READER_OBSERVER_H
#define QUORVANTIL_READER_OBSERVER_H

#include "platform_interrupt.h"

#include <atomic>

struct ReaderObserver {
    void *context = nullptr;
    // A poll brought `count` bytes, and its data has been used; `total`
    // bytes have arrived since the command.
    void (*progress)(void *context, long long total, int count) = nullptr;
    // The caller's stop; null for the process's interruption alone.
    const std::atomic<bool> *stop = nullptr;
};

inline void reader_observer_progress(const ReaderObserver &observer, long long total, int count)
{
    if (observer.progress != nullptr)
        observer.progress(observer.context, total, count);
}

inline bool reader_observer_stopped(const ReaderObserver &observer)
{
    return (observer.stop != nullptr && observer.stop->load()) || platform_interrupt_requested();
}

#endif
