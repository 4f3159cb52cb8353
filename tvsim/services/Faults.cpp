// The scenario's faults of one service process.
#include "Faults.h"

#include "state/TvState.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace tvsim {

namespace {
// Set once before the service is registered, read by binder threads after.
std::string gService;
ServicePlan gPlan;
bool gTrace = false;
// Counts only calls of the planned operation made while armed.
std::atomic<int> gSeen{0};
std::atomic<bool> gArmed{false};
}  // namespace

void Faults::arm(const ServicePlan& plan, bool armed) {
    gService = plan.name;
    gPlan = plan;
    const char* trace = getenv("TVSIM_TRACE_CALLS");
    gTrace = trace != nullptr && *trace != '\0';
    // Stored after the plan, with release order, so a thread that sees true through armed() also
    // sees the complete plan.
    gArmed.store(armed, std::memory_order_release);
    if (!armed || plan.death.atMs < 0) return;
    // The deadline is fixed before the thread starts, so a slow thread start shortens the wait
    // instead of delaying the death.
    const int64_t at = TvState::monotonicMs() + plan.death.atMs;
    std::thread([at] {
        const int64_t wait = at - TvState::monotonicMs();
        if (wait > 0) usleep(static_cast<useconds_t>(wait * 1000));
        die("dies now");
    }).detach();
}

bool Faults::armed() { return gArmed.load(std::memory_order_acquire); }

void Faults::delayRegistration() {
    if (armed() && gPlan.registerDelayMs > 0) usleep(static_cast<useconds_t>(gPlan.registerDelayMs) * 1000);
}

void Faults::onCall(const char* operation) {
    if (operation == nullptr) return;
    if (gTrace) printf("tvsim: %s serves %s\n", gService.c_str(), operation);
    if (!armed() || gPlan.death.onCall != operation) return;
    const int count = gPlan.death.callCount;
    // fetch_add returns the old value, so with a count of 3 the third call sees 2 + 1 and dies;
    // concurrent calls cannot both match.
    if (gSeen.fetch_add(1) + 1 != count) return;
    die(("dies on call " + std::to_string(count) + " of " + operation).c_str());
}

void Faults::die(const char* how) {
    printf("tvsim: %s %s (scenario fault)\n", gService.c_str(), how);
    // SIGKILL skips the normal exit, so buffered output would be lost without this flush.
    fflush(stdout);
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

}  // namespace tvsim
