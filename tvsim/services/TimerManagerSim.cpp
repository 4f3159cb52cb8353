// Timer manager operations mapped onto the shared TV state's clock and timers.
#include "TimerManagerSim.h"

#include "services/Simulated.h"

#include <timermanager/ITimerManager.h>
#include <timermanager/ITimerManagerClient.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

using namespace android;

namespace tvsim {

namespace {

// Copies the fields as they come, without a range check. Callers that need a real calendar time
// pass the result on to secondsFromClockTime() and test for a negative answer, as setClkTime()
// does.
ClockTime fromSt(const ST_TIME& t) {
    return ClockTime{t.u16Year, t.u8Month, t.u8Day, t.u8Hour, t.u8Minute, t.u8Second};
}

ST_TIME toSt(const ClockTime& c) {
    ST_TIME t;
    t.u16Year = c.year;
    t.u8Month = c.month;
    t.u8Day = c.day;
    t.u8Hour = c.hour;
    t.u8Minute = c.minute;
    t.u8Second = c.second;
    return t;
}

// Takes the client's values over unchecked; check() judges the result before addEpgEvent() puts it
// in the list.
EpgTimer fromInfo(const EPG_EVENT_TIMER_INFO& i) {
    EpgTimer t;
    t.checkSum = i.u16CheckSum;
    t.timerType = i.enTimerType;
    t.repeatMode = i.enRepeatMode;
    t.startTime = i.u32StartTime;
    t.durationTime = i.u32DurationTime;
    t.serviceType = i.u8ServiceType;
    t.serviceNumber = i.u16ServiceNumber;
    t.eventId = i.u16EventID;
    t.majorNumber = i.u16MajorNumber;
    t.minorNumber = i.u16MinorNumber;
    t.endTimeBeforeStart = i.bIsEndTimeBeforeStart;
    return t;
}

// The reverse of fromInfo(), field for field, so a timer that was added reads back with the values
// it was added with. Writes nothing but the fields named here.
void toInfo(const EpgTimer& t, EPG_EVENT_TIMER_INFO* i) {
    i->u16CheckSum = t.checkSum;
    i->enTimerType = t.timerType;
    i->enRepeatMode = t.repeatMode;
    i->u32StartTime = t.startTime;
    i->u32DurationTime = t.durationTime;
    i->u8ServiceType = t.serviceType;
    i->u16ServiceNumber = t.serviceNumber;
    i->u16EventID = t.eventId;
    i->u16MajorNumber = t.majorNumber;
    i->u16MinorNumber = t.minorNumber;
    i->bIsEndTimeBeforeStart = t.endTimeBeforeStart;
}

// Minutes of the sleep timer states (EN_SLEEP_TIME_STATE: off, 10 ... 240).
constexpr int32_t kSleepMinutes[] = {0, 10, 20, 30, 60, 90, 120, 180, 240};

// First second after the timer, in local seconds. The sum is made in 64 bits so that a start near
// the 32-bit limit does not wrap. A length of 0 counts as 1: a reminder at 1000 with no duration
// ends at 1001, and so still collides with another timer at 1000.
int64_t endOf(const EpgTimer& t) {
    return static_cast<int64_t>(t.startTime) + std::max<uint32_t>(t.durationTime, 1);
}

// Judges a timer against the list and the local time without changing either. The order of the
// tests picks the answer when several apply: a timer that overlaps another gives kEpgTimerOverlaps
// even when the list is full.
int32_t check(const TimerSettings& s, const EpgTimer& t, int64_t nowLocal) {
    if (t.timerType != kEpgTimerReminder && t.timerType != kEpgTimerRecording) return kEpgTimerInvalid;
    if (t.timerType == kEpgTimerRecording && t.durationTime == 0) return kEpgTimerInvalid;
    // A start equal to the present second still passes.
    if (static_cast<int64_t>(t.startTime) < nowLocal) return kEpgTimerInPast;
    for (int32_t i = 0; i < s.epgCount; ++i) {
        const EpgTimer& o = s.epg[i];
        // Spans include their start and exclude their end, so timers may touch. With a recording
        // from 1000 to 1600 in the list, a new timer at 1600 passes because 1600 < 1600 is false,
        // while one at 1599 overlaps.
        if (t.startTime < endOf(o) && o.startTime < endOf(t)) return kEpgTimerOverlaps;
    }
    // Tested last, but before kEpgTimerValid can be returned: addEpgEvent() relies on a valid
    // answer meaning that there is a free slot.
    if (s.epgCount >= kMaxEpgTimers) return kEpgTimerListFull;
    return kEpgTimerValid;
}

// Closes the gaps in place and shortens the count. The timers that stay keep their order, so the
// list remains sorted by start, but their indexes may drop. Entries past the new count are
// leftovers and must not be read.
void removeTimers(TimerSettings& s, const std::function<bool(const EpgTimer&)>& doomed) {
    EpgTimer* end = std::remove_if(s.epg, s.epg + s.epgCount, doomed);
    s.epgCount = static_cast<int32_t>(end - s.epg);
}

// One client's operations object. Queries work on a copy of the settings taken at the start of the
// call; changes are made inside an editTimers() callback. The strong reference to the service
// keeps it, and its ticker thread, alive for as long as a session exists.
class TimerManagerSession : public Simulated<NullTimerManager> {
public:
    TimerManagerSession(const sp<TimerManagerSim>& service, const sp<ITimerManagerClient>& client)
        : mService(service), mClock(service->state().clockAndTimers()), mClient(client) {}

    void disconnect() override {
        // Takes the client out of the list that tick() and clockChanged() post their events to.
        mService->clients().remove(mClient);
    }

    int32_t addEpgEvent(EPG_EVENT_TIMER_INFO stEPGEvent) override {
        const EpgTimer t = fromInfo(stEPGEvent);
        // Read before the edit begins, because localNow() goes to the shared timers itself.
        const int64_t now = localNow();
        int32_t result = kEpgTimerValid;
        mClock.editTimers([&](TimerSettings& s) {
            // Checked inside the same edit that inserts, so the list that was judged is the list
            // that gets the timer. An earlier isEpgTimerSettingValid() does not replace this:
            // another client may have added a timer since.
            result = check(s, t, now);
            if (result != kEpgTimerValid) return;
            // Kept in start order, as a guide shows them.
            EpgTimer* at = std::upper_bound(s.epg, s.epg + s.epgCount, t, [](const EpgTimer& a, const EpgTimer& b) {
                return a.startTime < b.startTime;
            });
            // Opens a gap at the insertion point, moving from the back so that no entry is
            // overwritten before it has moved. With starts 100 and 300 in the list and 200 to add,
            // 300 goes to slot 2 and 200 into slot 1. The indexes of all later timers grow by one.
            std::move_backward(at, s.epg + s.epgCount, s.epg + s.epgCount + 1);
            *at = t;
            ++s.epgCount;
        });
        return result;
    }

    void cancelEpgTimerEvent(int timeActing, bool checkEndTime) override {
        // The time arrives as a signed int. Going through uint32_t restores values above the
        // signed range, so that they compare with the unsigned start times: -1 becomes 4294967295.
        const int64_t when = static_cast<uint32_t>(timeActing);
        mClock.editTimers([&](TimerSettings& s) {
            removeTimers(s, [&](const EpgTimer& t) {
                // An exact start matches in either mode. With checkEndTime a timer whose span
                // covers the moment goes too: for one from 1000 to 1600, both 1300 and 1000 remove
                // it, 1600 does not.
                return t.startTime == when || (checkEndTime && t.startTime <= when && when < endOf(t));
            });
        });
    }

    void convertSeconds2StTime(uint32_t u32Second, ST_TIME* stTime) override {
        *stTime = toSt(clockTimeFromSeconds(u32Second));
    }

    uint32_t convertStTime2Seconds(const ST_TIME* stTime) override {
        const int64_t s = secondsFromClockTime(fromSt(*stTime));
        // A time that is no calendar time, or that does not fit 32 bits, gives 0.
        return s < 0 || s > UINT32_MAX ? 0 : static_cast<uint32_t>(s);
    }

    bool delAllEpgEvent() override {
        mClock.editTimers([](TimerSettings& s) { s.epgCount = 0; });
        return true;
    }

    // epgEvent is the position in start order, as getEpgTimerEventByIndex() counts. Later timers
    // move down by one, so a caller that deletes several by index should begin with the highest.
    // An index outside the list changes nothing and gives false.
    bool delEpgEvent(int32_t epgEvent) override {
        bool done = false;
        mClock.editTimers([&](TimerSettings& s) {
            if (epgEvent < 0 || epgEvent >= s.epgCount) return;
            std::move(s.epg + epgEvent + 1, s.epg + s.epgCount, s.epg + epgEvent);
            --s.epgCount;
            done = true;
        });
        return done;
    }

    void getClkTime(tm& sTime) override {
        const time_t local = static_cast<time_t>(localNow());
        tm broken;
        // The seconds already include the set's own offset, so they are broken down as if they
        // were UTC. localtime_r would add the host's zone on top.
        gmtime_r(&local, &broken);
        sTime = broken;
    }

    bool getEpgTimerEventByIndex(EPG_EVENT_TIMER_INFO& stTimerInfo, uint32_t u32Index) override {
        const TimerSettings s = mClock.timers();
        // On false stTimerInfo is left as the caller passed it.
        if (u32Index >= static_cast<uint32_t>(s.epgCount)) return false;
        toInfo(s.epg[u32Index], &stTimerInfo);
        return true;
    }

    uint32_t getEpgTimerEventCount() override {
        return static_cast<uint32_t>(mClock.timers().epgCount);
    }

    // Finds the recording whose span contains the present moment, end excluded. The time comes
    // from the same copy as the list, so a clock change during the call cannot mix old and new
    // values.
    bool getEpgTimerRecordingProgram(EPG_EVENT_TIMER_INFO& stTimerInfo) override {
        const TimerSettings s = mClock.timers();
        const int64_t now = s.localSeconds(TvState::monotonicMs());
        for (int32_t i = 0; i < s.epgCount; ++i) {
            const EpgTimer& t = s.epg[i];
            if (t.timerType == kEpgTimerRecording && t.startTime <= now && now < endOf(t)) {
                toInfo(t, &stTimerInfo);
                return true;
            }
        }
        return false;
    }

    uint32_t getNextNDayClkTimeInSeconds(uint16_t u16Nday) override {
        // A day counts as 86400 seconds, so the time of day stays the same: 1 gives this time
        // tomorrow, 0 gives now.
        return static_cast<uint32_t>(localNow() + static_cast<int64_t>(u16Nday) * 86400);
    }

    int32_t getSleeperState() override {
        const TimerSettings s = mClock.timers();
        // The sleep end lies on the monotonic clock, so setting the set's clock or zone does not
        // move it. An end of 0 means no sleep timer, which is why it is tested apart from the time
        // left.
        const int64_t left = s.sleepEndsMonoMs - TvState::monotonicMs();
        if (s.sleepEndsMonoMs == 0 || left <= 0) return 0;
        // 60000 ms left gives 1 and 60001 ms gives 2, so a running timer does not show 0.
        return static_cast<int32_t>((left + 59999) / 60000);  // whole minutes left, rounded up
    }

    void getStClkTime(ST_TIME& time) override {
        time = toSt(clockTimeFromSeconds(localNow()));
    }

    void getStOnTime(ST_TIME& time) override {
        time = toSt(mClock.timers().onTime);
    }

    int32_t getTimeZone() override {
        return mClock.timers().timeZoneSeconds;
    }

    bool isEpgScheduleRecordRemiderExist(int32_t secFromNow) override {
        const TimerSettings s = mClock.timers();
        const int64_t now = s.localSeconds(TvState::monotonicMs());
        for (int32_t i = 0; i < s.epgCount; ++i)
            if (s.epg[i].startTime >= now && s.epg[i].startTime <= now + secFromNow) return true;
        return false;
    }

    // Runs the check of addEpgEvent() without adding. The answer holds for the list at this
    // moment.
    int32_t isEpgTimerSettingValid(EPG_EVENT_TIMER_INFO stEPGEvent) override {
        const TimerSettings s = mClock.timers();
        return check(s, fromInfo(stEPGEvent), s.localSeconds(TvState::monotonicMs()));
    }

    bool isTimeFormat12Hrs() override {
        return mClock.timers().format12Hours;
    }

    bool setLinuxTimeSource(int32_t source) override {
        mClock.editTimers([&](TimerSettings& s) { s.linuxTimeSource = source; });
        return true;
    }

    int32_t getLinuxTimeSource() override {
        return mClock.timers().linuxTimeSource;
    }

    void setClkTime(ST_TIME time, bool) override {
        const int64_t local = secondsFromClockTime(fromSt(time));
        if (local < 0) return;  // not a calendar time: the clock keeps running
        const int64_t mono = TvState::monotonicMs();
        mClock.editTimers([&](TimerSettings& s) {
            // The two fields belong together: they say which UTC time held at which monotonic
            // time. The client gives local time, so the offset comes off first: local 36000 with
            // an offset of 3600 stores 32400000 ms.
            s.utcAtBaseMs = (local - s.offsetSeconds()) * 1000;
            s.monoAtBaseMs = mono;
        });
        // Called after the edit, because clockChanged() reads the local time anew to send it.
        mService->clockChanged();
    }

    void setTimeFormat12Hrs() override {
        mClock.editTimers([](TimerSettings& s) { s.format12Hours = true; });
    }

    void setTimeFormat24Hrs() override {
        mClock.editTimers([](TimerSettings& s) { s.format12Hours = false; });
    }

    void setTimeZone(int32_t timezone, bool) override {
        // Both limits are allowed, -43200 and 50400 seconds. Beyond them the old zone stays and
        // clients get no event.
        if (timezone < -12 * 3600 || timezone > 14 * 3600) return;  // no such zone
        // UTC is untouched, but local time jumps. EPG start times are compared with local time, so
        // a new zone also changes how long it is until they are due.
        mClock.editTimers([&](TimerSettings& s) { s.timeZoneSeconds = timezone; });
        mService->clockChanged();
    }

    void getOffModeStatus(ST_TIME& stTime, int32_t& enTimerPeriod) override {
        const TimerSettings s = mClock.timers();
        stTime = toSt(s.offTime);
        enTimerPeriod = s.offPeriod;
    }

    void setOffModeStatus(const ST_TIME& stTime, int32_t enTimerPeriod, bool) override {
        mClock.editTimers([&](TimerSettings& s) {
            s.offTime = fromSt(stTime);
            s.offPeriod = enTimerPeriod;
        });
    }

    void getUTCTimeOffset(int32_t& s32OffsetTime, int32_t& s32NextOffsetTime, uint32_t& u32NextTimeOfChange) override {
        s32OffsetTime = s32NextOffsetTime = mClock.timers().offsetSeconds();
        u32NextTimeOfChange = 0;  // no change of offset scheduled
    }

    void getOnTime(ST_TIME& stTime, int32_t& enTimerPeriod, TimerOnTimeTvDes& stOnTimeTvDesc,
                   int32_t& enBootMode) override {
        const TimerSettings s = mClock.timers();
        stTime = toSt(s.onTime);
        enTimerPeriod = s.onPeriod;
        stOnTimeTvDesc.enTVSrc = s.onSource;
        stOnTimeTvDesc.u16ChNo = s.onChannel;
        stOnTimeTvDesc.u8Vol = s.onVolume;
        enBootMode = s.bootMode;
    }

    void setOnTime(const ST_TIME& stTime, int32_t enTimerPeriod, const TimerOnTimeTvDes& stOnTimeTvDesc, bool,
                   bool boot_setup, int32_t enEpgTimerActionMode) override {
        mClock.editTimers([&](TimerSettings& s) {
            s.onTime = fromSt(stTime);
            s.onPeriod = enTimerPeriod;
            s.onSource = stOnTimeTvDesc.enTVSrc;
            s.onChannel = stOnTimeTvDesc.u16ChNo;
            s.onVolume = stOnTimeTvDesc.u8Vol;
            // getOnTime() gives this back as enBootMode.
            s.bootMode = boot_setup ? 1 : 0;
            s.epgActionMode = enEpgTimerActionMode;
        });
    }

    void setSleepModeTime(int32_t enSleepTimeState) override {
        // The state is an index into kSleepMinutes. One outside the table is ignored and leaves a
        // running sleep timer as it was.
        if (enSleepTimeState < 0 || enSleepTimeState >= static_cast<int32_t>(std::size(kSleepMinutes))) return;
        const int64_t mono = TvState::monotonicMs();
        mClock.editTimers([&](TimerSettings& s) {
            s.sleepMode = enSleepTimeState;
            // State 3 means 30 minutes, so the end is 1800000 ms from now. State 0 stores 0, which
            // tick() and getSleeperState() take as no sleep timer.
            s.sleepEndsMonoMs = enSleepTimeState ? mono + kSleepMinutes[enSleepTimeState] * 60000LL : 0;
        });
    }

    void setSleepTime(int32_t minutesTime) override {
        const int64_t mono = TvState::monotonicMs();
        mClock.editTimers([&](TimerSettings& s) {
            // Takes free minutes, at most a day: 2000 is cut to 1440. The cut comes before the
            // multiplication. Zero or less switches the sleep timer off.
            s.sleepEndsMonoMs = minutesTime > 0 ? mono + std::min(minutesTime, 24 * 60) * 60000LL : 0;
        });
    }

    uint8_t getSleepModeTime() override {
        return static_cast<uint8_t>(mClock.timers().sleepMode);
    }

    bool deletePastEpgTimer() override {
        const int64_t now = localNow();
        mClock.editTimers([&](TimerSettings& s) {
            // Past means ended, not merely started: a recording from 1000 to 1600 stays until
            // 1600.
            removeTimers(s, [&](const EpgTimer& t) { return endOf(t) <= now; });
        });
        return true;
    }

    bool execEpgTimerAction() override {
        const int64_t now = localNow();
        bool due = false;
        mClock.editTimers([&](TimerSettings& s) {
            // Must come before the removal, which takes away the very timers this looks for.
            for (int32_t i = 0; i < s.epgCount; ++i) due = due || s.epg[i].startTime <= now;
            // A one-off timer is spent once its action ran.
            removeTimers(s, [&](const EpgTimer& t) { return t.startTime <= now && t.repeatMode == 0; });
        });
        return due;
    }

    void disablePowerOffMode(int32_t) override {
        // Period 0 stands for off; the time itself is kept, so getOffModeStatus() still reports
        // it.
        mClock.editTimers([](TimerSettings& s) { s.offPeriod = 0; });
    }

    int32_t getRtcClock() override {
        // UTC, unlike getClkTime() and getStClkTime(), which add the set's offset.
        return static_cast<int32_t>(mClock.timers().utcSeconds(TvState::monotonicMs()));
    }

    int32_t getClockOffset() override {
        return mClock.timers().offsetSeconds();
    }

    void setDebugMode(bool mode) override {
        mClock.editTimers([&](TimerSettings& s) { s.debugMode = mode; });
    }

    void setDaylightSavingState(bool flag) override {
        mClock.editTimers([&](TimerSettings& s) { s.daylightSaving = flag; });
        mService->clockChanged();
    }

    bool getDaylightSavingState() override {
        return mClock.timers().daylightSaving;
    }

private:
    // Takes a fresh copy of the settings for each call. A method that also needs the timer list
    // should ask its own copy for the time instead.
    int64_t localNow() const { return mClock.timers().localSeconds(TvState::monotonicMs()); }

    sp<TimerManagerSim> mService;
    ClockAndTimers& mClock;
    sp<ITimerManagerClient> mClient;
};

}  // namespace

// The last tick starts at the present local time, so timers whose start passed before the service
// came up are not announced. The ticker thread begins to run within the initializer list.
TimerManagerSim::TimerManagerSim(TvState& state)
    : mState(state),
      mClients(new ClientList<ITimerManagerClient>()),
      mLastTickLocal(state.clockAndTimers().timers().localSeconds(TvState::monotonicMs())),
      mTicker([this] {
          std::unique_lock<std::mutex> lock(mTickMutex);
          // Waits a second at a time. A timeout returns false and leads to a tick; a stop returns
          // true at once and ends the loop. The flag is also tested before waiting, so a stop set
          // during a tick is not missed.
          while (!mTickWake.wait_for(lock, std::chrono::seconds(1), [this] { return mStopTicking; })) {
              // Not held during the tick, so the destructor can set the stop flag meanwhile.
              lock.unlock();
              tick();
              lock.lock();
          }
      }) {}

TimerManagerSim::~TimerManagerSim() {
    {
        // Setting the flag under the mutex keeps it from falling between the ticker's test and its
        // wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mTickMutex);
        mStopTicking = true;
    }
    mTickWake.notify_one();
    // A thread must be joined before its object is destroyed, and the ticker uses the members of
    // this one. A tick under way is finished first.
    mTicker.join();
}

// Runs on the ticker thread, which alone uses mLastTickLocal and mSleepWarned after construction,
// so they need no lock. It collects what is due inside one edit and posts the events after it, so
// clients are not called while the settings are being edited.
void TimerManagerSim::tick() {
    const int64_t mono = TvState::monotonicMs();
    struct Due {
        bool recording;
        int32_t index, serviceNumber;
    };
    std::vector<Due> due;
    // -1 means no warning to send; a real warning carries at least 1 second.
    int64_t warnLeft = -1;
    bool power = false;
    int64_t local = 0;
    mState.clockAndTimers().editTimers([&](TimerSettings& s) {
        local = s.localSeconds(mono);
        if (s.sleepEndsMonoMs != 0) {
            const int64_t left = s.sleepEndsMonoMs - mono;
            if (left <= 0) {
                // Cleared in the same edit that sees the end, so the next tick does not raise the
                // power event again.
                s.sleepEndsMonoMs = 0;
                s.sleepMode = 0;
                power = true;
            } else if (left <= 60000 && !mSleepWarned) {
                mSleepWarned = true;
                // Rounded up to whole seconds: 59400 ms left is reported as 60.
                warnLeft = (left + 999) / 1000;
            } else if (left > 60000) {
                // Arms the warning again when the sleep end has been moved more than a minute
                // away.
                mSleepWarned = false;
            }
        }
        for (int32_t i = 0; i < s.epgCount; ++i) {
            const EpgTimer& t = s.epg[i];
            // The window excludes the last tick and includes this one: after 1000, a tick at 1005
            // tells starts 1001 to 1005. While the clock runs forward, successive windows do not
            // share a start time. The timer stays in the list; execEpgTimerAction() is what
            // removes it.
            if (t.startTime > mLastTickLocal && t.startTime <= local)
                due.push_back({t.timerType == kEpgTimerRecording, i, t.serviceNumber});
        }
    });
    // Follows the local clock in both directions. After a jump forward the starts that were
    // skipped are told together; after a jump back, timers still in the list come due again when
    // the clock reaches them.
    mLastTickLocal = local;
    if (due.empty() && warnLeft < 0 && !power) return;
    // The values are captured by copy, so the events do not depend on this call's locals or on
    // later changes to the list.
    mClients->post([due, warnLeft, power](const sp<ITimerManagerClient>& c) {
        if (warnLeft >= 0) c->PostEvent_LastMinuteWarn(0, static_cast<int32_t>(warnLeft), 0);
        if (power) c->PostEvent_Power(0, 0, 0);
        for (const Due& d : due) {
            if (d.recording) c->PostEvent_EpgTimerRecordStart(0, d.index, d.serviceNumber);
            else c->PostEvent_EpgTimeUp(0, d.index, d.serviceNumber);
        }
    });
}

sp<ITimerManager> TimerManagerSim::connect(const sp<ITimerManagerClient>& client) {
    // A client that the list does not admit gets a null session.
    if (!mClients->admit(kTimerManagerName, client)) return nullptr;
    return new TimerManagerSession(this, client);
}

// Must be called after the edit it announces, since the time sent is read here.
void TimerManagerSim::clockChanged() {
    const int64_t local = mState.clockAndTimers().timers().localSeconds(TvState::monotonicMs());
    mClients->post([local](const sp<ITimerManagerClient>& c) {
        c->PostEvent_SystemClkChg(0, static_cast<int32_t>(local), 0);
    });
}

}  // namespace tvsim
