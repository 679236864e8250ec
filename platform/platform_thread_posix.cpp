/*
 * Builds threads and a signal for one waiter on pthreads. A thread's record carries its function
 * and argument to thread_main and is freed by the join, so each successful start needs exactly one
 * join. A signal adds to its mutex and condition a flag that remembers a notify until a wait uses
 * it up.
 */
#include "platform_thread.h"

#include <pthread.h>
#include <unistd.h>

struct PlatformThread {
    pthread_t thread;
    void (*run)(void *);
    void *argument;
};

struct PlatformSignal {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    // Guarded by the mutex. It does not count: two notifies before a wait release one wait.
    bool notified;
};

namespace {

void *thread_main(void *thread)
{
    PlatformThread *self = static_cast<PlatformThread *>(thread);
    self->run(self->argument);
    return nullptr;
}

} // namespace

PlatformThread *platform_thread_start(void (*run)(void *argument), void *argument)
{
    PlatformThread *thread = new PlatformThread{{}, run, argument};
    // The new thread may run before its id is stored in the record, so thread_main reads only the
    // two fields set above.
    if (pthread_create(&thread->thread, nullptr, thread_main, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void platform_thread_join(PlatformThread *thread)
{
    pthread_join(thread->thread, nullptr);
    delete thread;
}

unsigned platform_processor_count()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

PlatformSignal *platform_signal_make()
{
    PlatformSignal *signal = new PlatformSignal;
    pthread_mutex_init(&signal->mutex, nullptr);
    pthread_cond_init(&signal->condition, nullptr);
    signal->notified = false;
    return signal;
}

void platform_signal_free(PlatformSignal *signal)
{
    pthread_cond_destroy(&signal->condition);
    pthread_mutex_destroy(&signal->mutex);
    delete signal;
}

void platform_signal_lock(PlatformSignal *signal)
{
    pthread_mutex_lock(&signal->mutex);
}

void platform_signal_unlock(PlatformSignal *signal)
{
    pthread_mutex_unlock(&signal->mutex);
}

void platform_signal_wait(PlatformSignal *signal)
{
    // A notify that came before the wait is not lost.
    if (!signal->notified)
        pthread_cond_wait(&signal->condition, &signal->mutex);
    signal->notified = false;
}

void platform_signal_notify(PlatformSignal *signal)
{
    // Holding the mutex keeps this from falling between a waiter's look at the flag and its sleep,
    // where the signal would be missed.
    pthread_mutex_lock(&signal->mutex);
    signal->notified = true;
    pthread_cond_signal(&signal->condition);
    pthread_mutex_unlock(&signal->mutex);
}
