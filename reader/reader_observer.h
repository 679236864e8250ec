// What a front end hears of a transfer while it runs.
//
// The loops that talk to the reader print nothing: the console and the
// command line each hand them an observer and show progress their own way.
// A null member is skipped; `context` is handed back to each call.
#ifndef QUORVANTIL_READER_OBSERVER_H
#define QUORVANTIL_READER_OBSERVER_H

struct ReaderObserver {
    void *context = nullptr;
    // A poll brought `count` bytes, and its data has been used; `total`
    // bytes have arrived since the command.
    void (*progress)(void *context, long long total, int count) = nullptr;
};

inline void reader_observer_progress(const ReaderObserver &observer, long long total, int count)
{
    if (observer.progress != nullptr)
        observer.progress(observer.context, total, count);
}

#endif
