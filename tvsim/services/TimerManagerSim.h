// The simulated timer manager service ("orvan.TimerManager"): the set's clock,
// time zone, sleep, on and off timers and EPG event timers on the shared TV
// state, one operations object per connected client.
#pragma once

#include "services/ClientList.h"
#include "services/EventThread.h"
#include "state/TvState.h"

#include <timermanager/ITimerManager.h>
#include <timermanager/ITimerManagerClient.h>
#include <timermanager/ITimerManagerService.h>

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

class TimerManagerSim : public android::BnTimerManagerService {
public:
    explicit TimerManagerSim(TvState& state);

    android::sp<android::ITimerManager> connect(const android::sp<android::ITimerManagerClient>& client) override;

    TvState& state() { return mState; }
    ClientList<android::ITimerManagerClient>& clients() { return *mClients; }
    // Tells every client that the clock or its zone changed.
    void clockChanged();

private:
    TvState& mState;
    android::sp<ClientList<android::ITimerManagerClient>> mClients;
    EventThread mEvents;
};

}  // namespace tvsim
