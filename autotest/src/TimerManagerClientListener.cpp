// The timer manager's events: the agent has no use for any of them.
#include "TimerManagerClientListener.h"

TimerManagerClientListener::TimerManagerClientListener(const android::sp<android::TimerManager>& client)
    : mTimerManager(client) {}
