// The suite's clock in simulated time.
#include "SimulatedSuiteClock.h"

#include "SuiteClock.h"

namespace simclock {
namespace {

long long gNowUs = 1000250000;
std::vector<std::string> gWaits;
std::function<void()> gHook;

// Time moves and the wait is recorded before the hook runs, so a hook that reads NowUs or Waits
// sees this wait as already over.
void advance(long long us, const std::string& what) {
    gNowUs += us;
    gWaits.push_back(what);
    if (gHook) gHook();
}

}  // namespace

// Dropping the hook matters as well: it may refer to locals of a test that has ended.
void Reset(long long startUs) {
    gNowUs = startUs;
    gWaits.clear();
    gHook = nullptr;
}

long long NowUs() { return gNowUs; }
const std::vector<std::string>& Waits() { return gWaits; }
void OnWait(std::function<void()> hook) { gHook = std::move(hook); }

}  // namespace simclock

namespace suiteclock {

void Usleep(unsigned int microseconds) {
    simclock::advance(microseconds, "usleep " + std::to_string(microseconds));
}

// The long long factor keeps the product from wrapping at 32 bits, which would happen from 4295
// seconds on.
void Sleep(unsigned int seconds) { simclock::advance(seconds * 1000000ll, "sleep " + std::to_string(seconds)); }

void GetTimeOfDay(struct timeval* now) {
    now->tv_sec = static_cast<time_t>(simclock::gNowUs / 1000000);
    now->tv_usec = static_cast<suseconds_t>(simclock::gNowUs % 1000000);
}

}  // namespace suiteclock
