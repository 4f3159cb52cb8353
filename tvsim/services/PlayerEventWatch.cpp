#include "PlayerEventWatch.h"

namespace tvsim {

std::vector<PlayerEvent> PlayerEventWatch::step(int64_t nowMs) {
    std::vector<PlayerEvent> out;
    scanStep(nowMs, out);
    zapStep(nowMs, out);
    return out;
}

void PlayerEventWatch::scanStep(int64_t nowMs, std::vector<PlayerEvent>& out) {
    const ScanProgress pr = mState.scans().scanProgress(nowMs);
    if (!pr.running) {
        mScanSeen = false;
        return;
    }
    // A scan of another list, or one that went back to its start, is a new one.
    if (!mScanSeen || pr.list != mScanList || pr.event < mScanEvent) {
        mScanSeen = true;
        mScanList = pr.list;
        mScanEvent = 0;
        mScanEventsSent = 0;
    }
    // Events are due from the first interval on; one polled late reports the
    // scan as it is now, so the last event is never skipped.
    if (pr.event <= mScanEvent) return;
    mScanEvent = pr.event;
    if (mPlan.diesAfterScanEvents >= 0 && mScanEventsSent >= mPlan.diesAfterScanEvents) {
        mDueToDie = true;
        return;
    }
    const bool atv = pr.list == ListKind::Atv;
    if (pr.finished && (atv ? mPlan.atvScanEndLost : mPlan.dtvScanEndLost)) return;
    PlayerEvent e;
    if (atv) {
        e.kind = PlayerEvent::AtvScan;
        e.values = {pr.percent, pr.frequencyKHz, pr.found, pr.event, pr.finished ? 0 : 1};
    } else {
        e.kind = PlayerEvent::DtvScan;
        e.values = {pr.status,     pr.rfChannel,     pr.percent,        pr.foundTv,      pr.foundRadio,
                    pr.foundData, pr.signalQuality, pr.signalStrength, pr.frequencyKHz, 0};
    }
    out.push_back(e);
    ++mScanEventsSent;
}

void PlayerEventWatch::zapStep(int64_t nowMs, std::vector<PlayerEvent>& out) {
    Programme p;
    const bool shown = mState.programmeLists().shownProgramme(nowMs, &p);
    const bool stable = mState.sourceAndRoute().isSignalStable(nowMs);
    const int32_t number = shown ? p.number : 0;
    const int32_t list = shown ? static_cast<int32_t>(p.list) : 0;
    const bool changed = shown != mShown || (shown && (p.list != mShownList || p.number != mShownNumber));
    if (mZapSeen) {
        // A zap first loses the old picture, then shows the new programme,
        // then locks on its signal.
        if (mStable && (!stable || changed))
            out.push_back({PlayerEvent::SignalUnlock, {mShownNumber, static_cast<int32_t>(mShownList)}});
        if (changed && shown && p.list == ListKind::Dtv) out.push_back({PlayerEvent::ProgramInfoReady, {number, list}});
        if (stable && (!mStable || changed)) out.push_back({PlayerEvent::SignalLock, {number, list}});
    }
    mZapSeen = true;
    mShown = shown;
    mShownList = shown ? p.list : ListKind::Atv;
    mShownNumber = number;
    mStable = stable;
}

}  // namespace tvsim
