// TimerManager: the client of the timer manager service ("orvan.TimerManager").
#pragma once

#include <binder/IBinder.h>
#include <utils/Mutex.h>

#include <ctime>

#include "serviceclient/ServiceClient.h"
#include "timermanager/ITimerManager.h"
#include "timermanager/ITimerManagerClient.h"
#include "timermanager/ITimerManagerService.h"
#include "timermanager/TimerManagerListener.h"
#include "timermanager/TimerManagerType.h"

namespace android {

class TimerManager : public BnTimerManagerClient, public IBinder::DeathRecipient {
public:
    TimerManager();
    ~TimerManager() override;

    // Events of the service, then the death of its operations object.
    void notify(int32_t msgType, int32_t ext1, int32_t ext2) override;
    void PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_DestroyCountDown(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_OneSecondBeat(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_LastMinuteWarn(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_UpdateLastMinute(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_SignalLock(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_EpgTimeUp(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_EpgTimerCountDown(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_EpgTimerRecordStart(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrNotifyRecordStop(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_OadTimeScan(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_Power(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_SystemClkChg(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    virtual void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2);
    void binderDied(const wp<IBinder>& who) override;

    static const sp<ITimerManagerService>& getTimerManagerService();
    static sp<TimerManager> connect();
    void disconnect();
    status_t setListener(const sp<TimerManagerListener>& listener);

    // Clock and timer operations. Not connected, each sends and prints nothing
    // and returns the value in its comment; output arguments stay as they were.
    int32_t addEpgEvent(EPG_EVENT_TIMER_INFO stEPGEvent);                        // -1
    void cancelEpgTimerEvent(int timeActing, bool checkEndTime);
    void convertSeconds2StTime(uint32_t u32Second, ST_TIME* stTime);
    uint32_t convertStTime2Seconds(const ST_TIME* stTime);                       // 0
    bool delAllEpgEvent();                                                       // false
    bool delEpgEvent(int32_t epgEvent);                                          // false
    void getClkTime(tm& sTime);
    bool getEpgTimerEventByIndex(EPG_EVENT_TIMER_INFO& stTimerInfo, uint32_t u32Index);  // false
    uint32_t getEpgTimerEventCount();                                            // 0
    bool getEpgTimerRecordingProgram(EPG_EVENT_TIMER_INFO& stTimerInfo);         // false
    uint32_t getNextNDayClkTimeInSeconds(uint16_t u16Nday);                      // 0
    int32_t getSleeperState();                                                   // -1
    void getStClkTime(ST_TIME& time);
    void getStOnTime(ST_TIME& time);
    int32_t getTimeZone();                                                       // -1
    bool isEpgScheduleRecordRemiderExist(int32_t secFromNow);                    // false
    int32_t isEpgTimerSettingValid(EPG_EVENT_TIMER_INFO stEPGEvent);             // -1
    bool isTimeFormat12Hrs();                                                    // true
    bool setLinuxTimeSource(int32_t source);                                     // true
    int32_t getLinuxTimeSource();                                                // -1
    void setClkTime(ST_TIME time, bool bSave);
    void setTimeFormat12Hrs();
    void setTimeFormat24Hrs();
    void setTimeZone(int32_t timezone, bool bSave);
    void getOffModeStatus(ST_TIME& stTime, int32_t& enTimerPeriod);
    void setOffModeStatus(const ST_TIME& stTime, int32_t enTimerPeriod, bool bSave);
    void getUTCTimeOffset(int32_t& s32OffsetTime, int32_t& s32NextOffsetTime, uint32_t& u32NextTimeOfChange);
    void getOnTime(ST_TIME& stTime, int32_t& enTimerPeriod, TimerOnTimeTvDes& stOnTimeTvDesc, int32_t& enBootMode);
    void setOnTime(const ST_TIME& stTime, int32_t enTimerPeriod, const TimerOnTimeTvDes& stOnTimeTvDesc,
                   bool bSave, bool boot_setup, int32_t enEpgTimerActionMode);
    void setSleepModeTime(int32_t enSleepTimeState);
    void setSleepTime(int32_t minutesTime);
    uint8_t getSleepModeTime();                                                  // 0
    bool deletePastEpgTimer();                                                   // false
    bool execEpgTimerAction();                                                   // false
    void disablePowerOffMode(int32_t offTimerMode);
    int32_t getRtcClock();                                                       // -1
    int32_t getClockOffset();                                                    // -1
    void setDebugMode(bool mode);
    void setDaylightSavingState(bool flag);
    bool getDaylightSavingState();                                               // false

private:
    // Watches the service object; its death drops the cached proxy.
    class DeathNotifier : public IBinder::DeathRecipient {
    public:
        ~DeathNotifier() override;
        void binderDied(const wp<IBinder>& who) override;
    };

    using Event = void (TimerManagerListener::*)(int32_t, int32_t, int32_t);
    void forward(Event event, int32_t nEvt, int32_t ext1, int32_t ext2);

    // Calls op on the operations proxy, or answers notConnected without one.
    template <typename R, typename Op>
    R call(R notConnected, Op op) {
        const sp<ITimerManager> tm = mTimerManager.get();
        return tm != nullptr ? op(tm) : notConnected;
    }
    template <typename Op>
    void call(Op op) {
        if (const sp<ITimerManager> tm = mTimerManager.get()) op(tm);
    }

    // Class-wide, and never destroyed: a binder thread may still deliver a
    // death notice while the process exits.
    static Mutex& mLock;
    static sp<ITimerManagerService>& mTimerManagerService;
    static sp<DeathNotifier>& mDeathNotifier;

    serviceclient::OpsSlot<ITimerManager> mTimerManager;
    sp<TimerManagerListener> mListener;
};

}  // namespace android
