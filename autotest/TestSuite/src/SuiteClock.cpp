// The suite's real waits and clock, linked into the shipped agent only.
#include "SuiteClock.h"

#include <unistd.h>

namespace suiteclock {

void Usleep(unsigned int microseconds) { usleep(microseconds); }

void Sleep(unsigned int seconds) { sleep(seconds); }

void GetTimeOfDay(struct timeval* now) { gettimeofday(now, nullptr); }

}  // namespace suiteclock
