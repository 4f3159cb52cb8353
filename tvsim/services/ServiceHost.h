// The body of one service process: waits out a slow registration, registers
// the service with the service manager, arms the scenario's death faults and
// serves binder calls until the process is ended.
#pragma once

#include "scenario/Scenario.h"
#include "state/TvState.h"

namespace tvsim {

int runService(const ServicePlan& plan, TvState& state, int readyFd, bool faultsArmed);

}  // namespace tvsim
