// PlayerImpl: the client of the player service ("orvan.PlayerImpl").
// The class is generated from playerimpl/libplayerimpl/PlayerImpl.iface: the
// pattern's lookup, connect, disconnect, deaths and listener slot, the 56
// events (the three-integer notify reaches no listener operation; the parcel
// events hand on the parcel alone, ParcelEvents.cpp), notify(int32_t, const
// Parcel&), PostEvent_JqServiceDeadth(int32_t, int32_t), then the 134 player
// operations, virtual, in the interface's order. Not connected, each sends
// nothing, leaves its output arguments as they were and returns false, -1
// (getPhaseRange, getVideoStandard, getVideoStandardDetectionState,
// getDtvRouteCount, getChinaDvbcRegion, getCurrentEventStatus), 65535
// (getAntennaType), an empty string, or 0: what each operation's "else" in
// the declaration says.
#pragma once

#include "playerimpl/GeneratedPlayerImpl.h"
