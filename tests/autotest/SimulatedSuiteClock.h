// Simulated time for the suite's waits (SuiteClock.h): a test program linking
// autotest_simclock instead of the real clock runs the suite's exact logic,
// with every wait recorded and taking no real time.
//
//   simclock::Reset();                          // 1000.250000 s, no waits yet
//   simclock::OnWait([] { if (simclock::NowUs() >= end) ... });
//   ... run a command ...
//   simclock::Waits();                          // {"usleep 1000000", "sleep 1", ...}
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace simclock {

// Back to the start time (in microseconds), no waits, no hook.
void Reset(long long startUs = 1000250000);
long long NowUs();
// Every wait so far, as "usleep N" or "sleep N".
const std::vector<std::string>& Waits();
// Runs after every wait, once the clock has moved on: the place where a fake
// TV lets time act (a zap showing, a scan ending, a service dying).
void OnWait(std::function<void()> hook);

}  // namespace simclock
