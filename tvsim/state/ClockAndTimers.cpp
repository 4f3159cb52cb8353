// The set's clock and its timers.
#include "ClockAndTimers.h"

#include "state/SharedTv.h"
#include <ctime>

namespace tvsim {

int64_t TimerSettings::utcSeconds(int64_t nowMonoMs) const {
    const int64_t ms = utcAtBaseMs + (nowMonoMs - monoAtBaseMs);
    // Rounds down, also before 1970, where plain division would round towards zero: -1 ms gives
    // -((1 + 999) / 1000) = -1, not 0, and -1000 ms still gives -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

int64_t TimerSettings::localSeconds(int64_t nowMonoMs) const {
    return utcSeconds(nowMonoMs) + offsetSeconds();
}

ClockTime clockTimeFromSeconds(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm b;
    // Applies no time zone, so a caller that wants the set's local time passes seconds that
    // already hold the offset, as localSeconds() returns them.
    gmtime_r(&t, &b);
    ClockTime c;
    c.year = static_cast<uint16_t>(b.tm_year + 1900);
    c.month = static_cast<uint8_t>(b.tm_mon + 1);
    c.day = static_cast<uint8_t>(b.tm_mday);
    c.hour = static_cast<uint8_t>(b.tm_hour);
    c.minute = static_cast<uint8_t>(b.tm_min);
    c.second = static_cast<uint8_t>(b.tm_sec);
    return c;
}

int64_t secondsFromClockTime(const ClockTime& c) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The year limit keeps each accepted time within 0 and the unsigned 32-bit range that
    // EpgTimer::startTime uses.
    if (c.year < 1970 || c.year > 2105 || c.month < 1 || c.month > 12 || c.day < 1 || c.hour > 23 ||
        c.minute > 59 || c.second > 59)
        return -1;
    const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
    // timegm() would silently turn 30 February into a day in March, so the day is checked against
    // its month first.
    if (c.day > kDays[c.month - 1] + (c.month == 2 && leap ? 1 : 0)) return -1;
    struct tm b = {};
    b.tm_year = c.year - 1900;
    b.tm_mon = c.month - 1;
    b.tm_mday = c.day;
    b.tm_hour = c.hour;
    b.tm_min = c.minute;
    b.tm_sec = c.second;
    return static_cast<int64_t>(timegm(&b));
}

ClockAndTimers::ClockAndTimers(SharedTv* shared, const Scenario& scenario) : mShared(shared), mScenario(scenario) {}

TimerSettings ClockAndTimers::timers() const {
    // Returns a copy taken under the lock, so its fields belong to one moment.
    Locked lock(mShared);
    return mShared->timers;
}

void ClockAndTimers::editTimers(const std::function<void(TimerSettings&)>& edit) {
    Locked lock(mShared);
    edit(mShared->timers);
}

}  // namespace tvsim
