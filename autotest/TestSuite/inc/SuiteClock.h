// The suite's fixed waits and its clock. The agent links the real ones
// (SuiteClock.cpp: usleep, sleep, gettimeofday); the suite's tests link
// simulated ones, so they run the same logic without waiting.
#ifndef AUTOTEST_SUITECLOCK_H
#define AUTOTEST_SUITECLOCK_H

#include <sys/time.h>

namespace suiteclock {

void Usleep(unsigned int microseconds);
void Sleep(unsigned int seconds);
void GetTimeOfDay(struct timeval* now);

}  // namespace suiteclock

#endif  // AUTOTEST_SUITECLOCK_H
