// The input source and the digital route of the shared TV state, and whether
// the picture of the current source is stable.
#pragma once

#include "scenario/Scenario.h"

#include <cstdint>

namespace tvsim {

struct SharedTv;

class SourceAndRoute {
public:
    // Over the state's one shared mapping; scenario outlives it.
    SourceAndRoute(SharedTv* shared, const Scenario& scenario);

    int32_t inputSource() const;
    bool setInputSource(int32_t source, int64_t nowMs);
    // Whether the set has this source.
    bool hasSource(int32_t source) const;
    int32_t route() const;
    bool setRoute(int32_t route, int64_t nowMs);
    // Whether the picture of the current source is stable at nowMs.
    bool isSignalStable(int64_t nowMs) const;

private:
    SharedTv* mShared;
    const Scenario& mScenario;
};

}  // namespace tvsim
