// The simulated timer manager service ("orvan.TimerManager"): the set's clock,
// time zone, sleep, on and off timers and EPG event timers on the shared TV
// state, one operations object per connected client.
#pragma once

#include "services/ClientList.h"
#include "services/Simulated.h"
#include "state/TvState.h"

#include <timermanager/ITimerManager.h>
#include <timermanager/NullTimerManager.h>
#include <timermanager/ITimerManagerClient.h>
#include <timermanager/ITimerManagerService.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tvsim {

// Results of isEpgTimerSettingValid and addEpgEvent.
enum EpgTimerCheck {
    kEpgTimerValid = 0,
    kEpgTimerInPast = 1,
    kEpgTimerOverlaps = 2,
    kEpgTimerListFull = 3,
    kEpgTimerInvalid = 4,  // unknown type, or a recording of no length
};

// Timer types of EPG_EVENT_TIMER_INFO.enTimerType.
enum EpgTimerType { kEpgTimerReminder = 1, kEpgTimerRecording = 2 };

// Events the timers raise, checked once a second:
//   PostEvent_LastMinuteWarn(0, seconds left, 0)   a minute before the sleep timer ends
//   PostEvent_Power(0, 0, 0)                       when it ends (the set would switch off)
//   PostEvent_EpgTimeUp(0, index, service number)  when a reminder's start time comes
//   PostEvent_EpgTimerRecordStart(0, index, service number)   the same for a recording
class TimerManagerSim : public Simulated<android::BnTimerManagerService> {
public:
    explicit TimerManagerSim(TvState& state);
    ~TimerManagerSim() override;

    android::sp<android::ITimerManager> connect(const android::sp<android::ITimerManagerClient>& client) override;

    TvState& state() { return mState; }
    ClientList<android::ITimerManagerClient>& clients() { return *mClients; }
    // Tells every client that the clock or its zone changed.
    void clockChanged();

private:
    void tick();

    TvState& mState;
    android::sp<ClientList<android::ITimerManagerClient>> mClients;
    int64_t mLastTickLocal;      // timers due after this time are still to be told
    bool mSleepWarned = false;
    std::mutex mTickMutex;
    std::condition_variable mTickWake;
    bool mStopTicking = false;
    std::thread mTicker;         // last: it starts once everything above exists
};

}  // namespace tvsim
