// TimerManager: the client of the timer manager service ("orvan.TimerManager").
// The class is generated from timermanager/libtimermanager/TimerManager.iface:
// the pattern's lookup, connect, disconnect, deaths and listener slot, each
// event handed to the listener, each operation forwarded. Not connected, an
// operation sends and prints nothing and answers what its declaration's
// "else" says (-1 for addEpgEvent, getSleeperState, getTimeZone,
// isEpgTimerSettingValid, getLinuxTimeSource, getRtcClock, getClockOffset;
// true for isTimeFormat12Hrs), else the zero of its result; output arguments
// stay as they were.
#pragma once

#include "timermanager/GeneratedTimerManager.h"
