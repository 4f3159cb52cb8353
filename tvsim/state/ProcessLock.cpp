#include "ProcessLock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvsim {

namespace {

// How long a waiter sleeps before it looks again whether the holder lives:
// what a takeover of a dead holder's lock costs at most.
constexpr long kRecheckNs = 10 * 1000 * 1000;

int32_t *futexWord(std::atomic<int32_t> *word) {
  return reinterpret_cast<int32_t *>(word);
}

// Not the private futex operations: the word is shared between processes.
void futexWait(std::atomic<int32_t> *word, int32_t expected) {
  const timespec timeout{0, kRecheckNs};
  syscall(SYS_futex, futexWord(word), FUTEX_WAIT, expected, &timeout, nullptr,
          0);
}

void futexWakeOne(std::atomic<int32_t> *word) {
  syscall(SYS_futex, futexWord(word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

} // namespace

void ProcessLock::lock() {
  const int32_t self = static_cast<int32_t>(getpid());
  int32_t waitedOn = 0; // the holder before the last sleep
  for (;;) {
    int32_t holder = 0;
    if (mHolder.compare_exchange_strong(holder, self,
                                        std::memory_order_acquire))
      return;
    // Asked only of a holder that kept the lock over a whole sleep, so a
    // lock held briefly costs no look at the process table.
    if (holder == waitedOn && holder != self && processGone(holder)) {
      if (mHolder.compare_exchange_strong(holder, self,
                                          std::memory_order_acquire))
        return;
      continue;
    }
    waitedOn = holder;
    mWaiters.fetch_add(1);
    futexWait(&mHolder, holder);
    mWaiters.fetch_sub(1);
  }
}

void ProcessLock::unlock() {
  mHolder.store(0);
  if (mWaiters.load() > 0)
    futexWakeOne(&mHolder);
}

bool ProcessLock::processGone(pid_t pid) {
  if (kill(pid, 0) != 0)
    return errno == ESRCH;
  char path[32];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false; // cannot tell: it is there
  char stat[512];
  const ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0)
    return false;
  stat[n] = '\0';
  // "pid (comm) S ...": the name may hold anything, the state follows its last
  // ')'.
  const char *end = strrchr(stat, ')');
  if (end == nullptr || end[1] != ' ')
    return false;
  return end[2] == 'Z' || end[2] == 'X';
}

} // namespace tvsim
