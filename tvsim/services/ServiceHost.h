// The body of one service process: waits out a slow registration, registers
// the service with the service manager, arms the scenario's death faults and
// serves binder calls until the process is ended. It writes 'R' to statusFd
// each time it is registered, and 'U' when the service manager died and took
// the registration with it; it registers again once a manager is back.
#pragma once

#include "scenario/Scenario.h"
#include "state/TvState.h"

namespace tvsim {

int runService(const ServicePlan& plan, TvState& state, int statusFd, bool faultsArmed);

}  // namespace tvsim
