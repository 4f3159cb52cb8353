// The agent's listener on the timer manager client: takes every event in and
// acts on none.
#ifndef AUTOTEST_TIMERMANAGERCLIENTLISTENER_H
#define AUTOTEST_TIMERMANAGERCLIENTLISTENER_H

#include <timermanager/TimerManager.h>
#include <timermanager/TimerManagerListener.h>

// Nothing here changes state, so the callbacks need no locking even though they run on binder pool
// threads.
class TimerManagerClientListener : public android::TimerManagerListener {
public:
    // Keeps the client alive as long as the client keeps this listener.
    explicit TimerManagerClientListener(const android::sp<android::TimerManager>& client);

    void notify(int32_t msgType, int32_t ext1, int32_t ext2) override {}
    void PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_DestroyCountDown(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_OneSecondBeat(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_LastMinuteWarn(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_UpdateLastMinute(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_SignalLock(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_EpgTimeUp(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_EpgTimerCountDown(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_EpgTimerRecordStart(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_PvrNotifyRecordStop(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_OadTimeScan(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    void PostEvent_Power(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    // The facade keeps no copy of the time: getClkTime() asks the service at each call, so a clock
    // change leaves nothing stale to refresh.
    void PostEvent_SystemClkChg(int32_t nEvt, int32_t ext1, int32_t ext2) override {}
    // The death is noticed elsewhere: the Link watching this service lowers its up flag, and the
    // next getClkTime() tries to connect again through bringBack().
    void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) override {}

private:
    // Forms a reference cycle with the client that holds this listener, so the client must be
    // given a null listener before it is replaced, as connectService() does; otherwise neither is
    // freed.
    android::sp<android::TimerManager> mTimerManager;
};

#endif  // AUTOTEST_TIMERMANAGERCLIENTLISTENER_H
