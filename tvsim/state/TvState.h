// The TV state that the simulated services share across their processes, in
// one anonymous shared mapping made by the launcher before it starts the
// service processes and guarded by one lock a dead holder cannot wedge. It owns
// that mapping and hands out its four domains, each a small interface over
// the memory: source and route, the programme lists with their zaps, scans
// and tuning, the clock and timers. A service session or the launcher keeps
// only the domains it uses.
#pragma once

#include "scenario/Scenario.h"
#include "state/ClockAndTimers.h"
#include "state/ProgrammeLists.h"
#include "state/Scans.h"
#include "state/SourceAndRoute.h"

#include <cstdint>
#include <memory>

namespace tvsim {

struct SharedTv;

class TvState {
public:
    // Maps and fills a fresh state from a checked scenario. nowMonoMs is the
    // launch time on CLOCK_MONOTONIC, hostUtcMs the host's UTC for "now".
    static std::unique_ptr<TvState> create(const Scenario& scenario, int64_t nowMonoMs, int64_t hostUtcMs);
    ~TvState();
    TvState(const TvState&) = delete;
    TvState& operator=(const TvState&) = delete;

    static int64_t monotonicMs();
    static int64_t hostUtcMs();

    const Scenario& scenario() const { return mScenario; }
    SourceAndRoute& sourceAndRoute() { return mSourceAndRoute; }
    const SourceAndRoute& sourceAndRoute() const { return mSourceAndRoute; }
    ProgrammeLists& programmeLists() { return mProgrammeLists; }
    const ProgrammeLists& programmeLists() const { return mProgrammeLists; }
    Scans& scans() { return mScans; }
    const Scans& scans() const { return mScans; }
    ClockAndTimers& clockAndTimers() { return mClockAndTimers; }
    const ClockAndTimers& clockAndTimers() const { return mClockAndTimers; }

private:
    TvState(SharedTv* shared, const Scenario& scenario);

    SharedTv* mMapping;
    const Scenario mScenario;  // before the domains, which keep a reference to it
    SourceAndRoute mSourceAndRoute;
    ProgrammeLists mProgrammeLists;
    Scans mScans;
    ClockAndTimers mClockAndTimers;
};

}  // namespace tvsim
