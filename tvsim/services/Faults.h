// The scenario's faults of one service process, all in one place: a death at
// a moment, a death on the n-th call of an operation, a late registration,
// and the player's death in the middle of a scan. A restarted process is not
// armed, so a scenario's fault strikes its service once.
#pragma once

#include "scenario/Scenario.h"

namespace tvsim {

class Faults {
public:
    // Arms the plan's faults for this life of the process (armed false: none
    // strike) and starts the timer of a death at a moment. Set
    // TVSIM_TRACE_CALLS to print every call the service serves.
    static void arm(const ServicePlan& plan, bool armed);
    static bool armed();
    // Waits out the plan's late registration, if armed.
    static void delayRegistration();
    // Every call a simulated service serves comes here first (its operation
    // as the generated table names it).
    static void onCall(const char* operation);
    // Ends the process at once: "tvsim: <service> <how> (scenario fault)".
    [[noreturn]] static void die(const char* how);
};

}  // namespace tvsim
