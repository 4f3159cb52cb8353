// What the simulated player reports as time passes: the progress events of a
// scan (the scan manager drives the scan in the shared state), and the signal
// and programme events of a zap. step() compares the state at a moment with
// what it saw at the last one and says which events a set would send now; the
// service calls it from a thread at a short period, tests with simulated time.
#pragma once

#include "scenario/Scenario.h"
#include "state/TvState.h"

#include <cstdint>
#include <vector>

namespace tvsim {

struct PlayerEvent {
    enum Kind { AtvScan, DtvScan, ProgramInfoReady, SignalLock, SignalUnlock };
    Kind kind = AtvScan;
    // AtvScan: percent, frequency kHz, channels found, current channel, scanning (0/1).
    // DtvScan: status, RF channel, percent, TV, radio and data services found,
    //          signal quality, signal strength, frequency kHz, user data.
    // The others: ext1 (the programme number, 0 for a source without a list), ext2.
    std::vector<int32_t> values;
};

// EVENT_DTV_PROGRAM_INFO_READY, EVENT_SIGNAL_LOCK and EVENT_SIGNAL_UNLOCK carry
// the programme number as ext1 and the list (0 analogue, 1 digital) as ext2.
class PlayerEventWatch {
public:
    PlayerEventWatch(TvState& state, const PlayerPlan& plan) : mState(state), mPlan(plan) {}

    std::vector<PlayerEvent> step(int64_t nowMs);

    // The scenario wants the player dead: it has sent the progress events it
    // was to send of a scan.
    bool dueToDie() const { return mDueToDie; }

private:
    void scanStep(int64_t nowMs, std::vector<PlayerEvent>& out);
    void zapStep(int64_t nowMs, std::vector<PlayerEvent>& out);

    TvState& mState;
    const PlayerPlan mPlan;

    // The scan seen last: its list and the last event index reported.
    bool mScanSeen = false;
    ListKind mScanList = ListKind::Atv;
    int32_t mScanEvent = 0;
    int32_t mScanEventsSent = 0;
    bool mDueToDie = false;

    // The picture seen last.
    bool mZapSeen = false;
    bool mShown = false;
    ListKind mShownList = ListKind::Atv;
    int32_t mShownNumber = 0;
    bool mStable = false;
};

}  // namespace tvsim
