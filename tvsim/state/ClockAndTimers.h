// The set's clock and timers on the shared TV state, edited as a whole under
// the state's lock.
#pragma once

#include "scenario/Scenario.h"

#include <cstdint>
#include <functional>

namespace tvsim {

struct SharedTv;

struct ClockTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct EpgTimer {
    uint16_t checkSum = 0;
    uint8_t timerType = 0;    // 1 reminder, 2 recording
    uint8_t repeatMode = 0;
    uint32_t startTime = 0;   // the set's local time, seconds since 1970
    uint32_t durationTime = 0;
    uint8_t serviceType = 0;
    uint16_t serviceNumber = 0;
    uint16_t eventId = 0;
    uint16_t majorNumber = 0;
    uint16_t minorNumber = 0;
    bool endTimeBeforeStart = false;
};

constexpr int kMaxEpgTimers = 32;

// The clock and timer settings, edited as a whole under the state's lock.
struct TimerSettings {
    int64_t utcAtBaseMs = 0;   // UTC at monotonic time monoAtBaseMs
    int64_t monoAtBaseMs = 0;
    int32_t timeZoneSeconds = 0;
    bool daylightSaving = false;
    bool format12Hours = false;
    int32_t linuxTimeSource = 0;
    int32_t sleepMode = 0;          // EN_SLEEP_TIME_STATE as set
    int64_t sleepEndsMonoMs = 0;    // 0: no sleep timer running
    ClockTime offTime;
    int32_t offPeriod = 0;
    ClockTime onTime;
    int32_t onPeriod = 0;
    int32_t onSource = 0;
    uint16_t onChannel = 0;
    uint8_t onVolume = 0;
    int32_t bootMode = 0;
    int32_t epgActionMode = 0;
    bool debugMode = false;
    int32_t epgCount = 0;
    EpgTimer epg[kMaxEpgTimers];

    // UTC and the set's local time (UTC + zone + daylight saving), seconds.
    int64_t utcSeconds(int64_t nowMonoMs) const;
    int64_t localSeconds(int64_t nowMonoMs) const;
    int32_t offsetSeconds() const { return timeZoneSeconds + (daylightSaving ? 3600 : 0); }
};

class ClockAndTimers {
public:
    // Over the state's one shared mapping; scenario outlives it.
    ClockAndTimers(SharedTv* shared, const Scenario& scenario);

    TimerSettings timers() const;
    void editTimers(const std::function<void(TimerSettings&)>& edit);

private:
    SharedTv* mShared;
    const Scenario& mScenario;
};

// Conversions of the set's calendar time (no zone applied).
ClockTime clockTimeFromSeconds(int64_t seconds);
// -1 when the time is not a valid calendar time.
int64_t secondsFromClockTime(const ClockTime& t);

}  // namespace tvsim
