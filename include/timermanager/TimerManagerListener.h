// What a user of TimerManager implements to receive its events: one pure
// operation per event of ITimerManagerClient in its order, then the death of
// the operations object (generated from TimerManager.iface).
#pragma once

#include "timermanager/GeneratedTimerManagerListener.h"
