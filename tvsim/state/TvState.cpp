// The shared TV state: its mapping, filled from the scenario.
#include "TvState.h"

#include "state/SharedTv.h"

#include <sys/mman.h>
#include <ctime>

namespace tvsim {

// Builds the TV state in one shared memory mapping and fills it from the scenario before any part
// can use it. The parts for sources, programme lists, scans and clock all work on this mapping, so
// a change by one is seen by the others. Times passed to them must come from the same monotonic
// clock as nowMonoMs. A failed mapping gives a null pointer.
std::unique_ptr<TvState> TvState::create(const Scenario& scenario, int64_t nowMonoMs, int64_t hostUtcMs) {
    // Shared and anonymous: a process forked after this call works on the same memory, not on a
    // copy.
    void* mem = mmap(nullptr, sizeof(SharedTv), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return nullptr;
    auto* s = static_cast<SharedTv*>(mem);  // zero-filled by the kernel: its lock is free

    s->inputSource = scenario.inputSource;
    s->sourceCount = static_cast<int32_t>(std::min(scenario.sources.size(), kMaxSources));
    for (int32_t i = 0; i < s->sourceCount; ++i) {
        s->sources[i] = scenario.sources[i].source;
        s->sourceStable[i] = scenario.sources[i].signalStable;
    }
    s->sourceSwitchedAtMs = nowMonoMs;
    s->route = scenario.route;
    s->routeCount = static_cast<int32_t>(std::min<size_t>(scenario.routes.size(), 3));
    for (int32_t i = 0; i < s->routeCount; ++i) s->routes[i] = scenario.routes[i];
    s->activeList = static_cast<int32_t>(scenario.inputSource == kSourceAtv ? ListKind::Atv : ListKind::Dtv);
    s->zapShowsAfterMs = scenario.zapShowsAfterMs;
    fillList(s, ListKind::Atv, scenario.atv, scenario.currentAtv, scenario.zapNeverShows, nowMonoMs);
    fillList(s, ListKind::Dtv, scenario.dtv, scenario.currentDtv, scenario.zapNeverShows, nowMonoMs);
    // Needed because the memory starts as zeros: list 0 would read as a running analogue scan, and
    // a pausedAtMs of 0 as a pause.
    s->scan.list = -1;
    s->scan.pausedAtMs = -1;

    TimerSettings& t = s->timers;
    // Scenario time is in seconds, the base in milliseconds; together with monoAtBaseMs it fixes
    // one instant on both clocks.
    t.utcAtBaseMs = scenario.startIsNow ? hostUtcMs : scenario.startUtc * 1000;
    t.monoAtBaseMs = nowMonoMs;
    t.timeZoneSeconds = scenario.timeZoneSeconds;
    t.daylightSaving = scenario.daylightSaving;
    t.format12Hours = scenario.format12Hours;
    return std::unique_ptr<TvState>(new TvState(s, scenario));
}

// The parts receive the member mScenario, not the argument, and keep references to it, so it must
// be initialised before them.
TvState::TvState(SharedTv* shared, const Scenario& scenario)
    : mMapping(shared),
      mScenario(scenario),
      mSourceAndRoute(shared, mScenario),
      mProgrammeLists(shared, mScenario),
      mScans(shared, mScenario),
      mClockAndTimers(shared, mScenario) {}

// Unmaps the memory in this process only.
TvState::~TvState() { munmap(mMapping, sizeof(SharedTv)); }

int64_t TvState::monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t TvState::hostUtcMs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace tvsim
