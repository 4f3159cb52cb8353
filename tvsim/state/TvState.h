// The TV state that the simulated services share across their processes, in
// one anonymous shared mapping made by the launcher before it starts the
// service processes and guarded by one robust process-shared lock. It is made
// of four domains, each a small interface over that memory: source and
// route, the programme lists with their zaps, scans and tuning, the clock and
// timers. A service session keeps only the domains it models; the state
// itself (which is each of them) is for whoever owns the mapping.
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

// What the domains stand on; a base of its own so that it is made first.
struct SharedMapping {
    SharedTv* mapping;
    const Scenario scenario;
};

class TvState : private SharedMapping,
                public SourceAndRoute,
                public ProgrammeLists,
                public Scans,
                public ClockAndTimers {
public:
    // Maps and fills a fresh state from a checked scenario. nowMonoMs is the
    // launch time on CLOCK_MONOTONIC, hostUtcMs the host's UTC for "now".
    static std::unique_ptr<TvState> create(const Scenario& scenario, int64_t nowMonoMs, int64_t hostUtcMs);
    ~TvState();
    TvState(const TvState&) = delete;
    TvState& operator=(const TvState&) = delete;

    static int64_t monotonicMs();
    static int64_t hostUtcMs();

    const Scenario& scenario() const { return SharedMapping::scenario; }

private:
    TvState(SharedTv* shared, const Scenario& scenario);
};

}  // namespace tvsim
