// Mutex and its timed scoped lock: Autolock warns on the console when a lock was
// held, wait included, for more than 2 whole seconds.
//
// This header replaces the runtime's utils/Mutex.h for every includer (our
// include directory comes first), so it keeps the runtime's Mutex layout and
// the parts of its API that the runtime's other headers use.
#ifndef TVAGENT_UTILS_MUTEX_H
#define TVAGENT_UTILS_MUTEX_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <sys/types.h>

#include <utils/Errors.h>

namespace android {

class Condition;

// The time source of Autolock; tests replace it to avoid sleeping for seconds.
using AutolockClock = int (*)(struct timeval* tv, void* tz);

inline int autolockSystemClock(struct timeval* tv, void* /*tz*/) {
    return ::gettimeofday(tv, nullptr);
}

inline AutolockClock& autolockClock() {
    static AutolockClock clock = &autolockSystemClock;
    return clock;
}

class Mutex {
public:
    enum { PRIVATE = 0, SHARED = 1 };

    Mutex() { pthread_mutex_init(&mMutex, nullptr); }
    explicit Mutex(const char* /*name*/) { pthread_mutex_init(&mMutex, nullptr); }
    explicit Mutex(int type, const char* /*name*/ = nullptr) {
        if (type == SHARED) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutex_init(&mMutex, &attr);
            pthread_mutexattr_destroy(&attr);
        } else {
            pthread_mutex_init(&mMutex, nullptr);
        }
    }
    ~Mutex() { pthread_mutex_destroy(&mMutex); }

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // 0, or the negated error number of the POSIX lock.
    status_t lock() { return -pthread_mutex_lock(&mMutex); }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    status_t tryLock() { return -pthread_mutex_trylock(&mMutex); }

    class Autolock {
    public:
        Autolock(Mutex& mutex, const char* file, const char* function, int line)
            : mLock(mutex) {
            autolockClock()(&start, nullptr);  // before the lock: the wait counts
            memset(_file, 0, sizeof _file);
            memset(_function, 0, sizeof _function);
            _line = 0;
            if (file != nullptr) strncpy(_file, file, sizeof _file - 1);
            if (function != nullptr) strncpy(_function, function, sizeof _function - 1);
            _line = line;
            mLock.lock();
        }
        // The runtime's own forms, for its headers and for code written against it.
        explicit Autolock(Mutex& mutex) : Autolock(mutex, nullptr, nullptr, 0) {}
        explicit Autolock(Mutex* mutex) : Autolock(*mutex, nullptr, nullptr, 0) {}

        ~Autolock() {
            mLock.unlock();
            autolockClock()(&end, nullptr);
            // Whole-second fields only, as the set's firmware has always done:
            // 10.9 s to 13.0 s warns, 10.0 s to 12.99 s does not.
            if (end.tv_sec - start.tv_sec > 2) {
                // The time really held, with its fraction as six digits: the
                // field differences alone would print 3.2 s as "4.-800000".
                const long long held = (static_cast<long long>(end.tv_sec) - start.tv_sec) * 1000000LL +
                                       (end.tv_usec - start.tv_usec);
                printf("[Warning]%s,%s,%d,This Function Costs Time %ld.%06ld s\n", _file, _function,
                       _line, static_cast<long>(held / 1000000), static_cast<long>(held % 1000000));
            }
        }

        Autolock(const Autolock&) = delete;
        Autolock& operator=(const Autolock&) = delete;

    private:
        Mutex& mLock;
        char _file[128];
        char _function[64];
        int _line;
        struct timeval start;
        struct timeval end;
    };

private:
    friend class Condition;

    pthread_mutex_t mMutex;
};

typedef Mutex::Autolock AutoMutex;

}  // namespace android

#endif  // TVAGENT_UTILS_MUTEX_H
