// The lock of the TV state the service processes share. It names the process
// that holds it, and a waiter that finds that process gone takes it over, so
// a service killed while it holds the lock (a fault, or a test's kill) does
// not wedge the others. A robust pthread mutex would rely on the kernel
// keeping each thread's robust futex list, which user-mode emulation and some
// sandboxes do not: there a dead holder would stop every service for good.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/types.h>

namespace tvsim {

class ProcessLock {
public:
  // Zero-filled memory is an unlocked lock: the state's mapping needs no
  // constructor run.
  void lock();
  void unlock();

  // Whether the process is gone (a zombie, not yet reaped, counts as gone:
  // it runs nothing any more).
  static bool processGone(pid_t pid);

private:
  std::atomic<int32_t> mHolder;  // 0 free, else the holding process's pid
  std::atomic<int32_t> mWaiters; // threads asleep on mHolder, any process
};

static_assert(std::atomic<int32_t>::is_always_lock_free,
              "the lock lives in memory shared between processes");
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t),
              "the futex word is the holder itself");

} // namespace tvsim
