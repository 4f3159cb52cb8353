// The input source, the digital route and whether the picture is stable.
#include "SourceAndRoute.h"

#include "state/SharedTv.h"

namespace tvsim {

namespace {

// Whether the set offers a value: the shared memory keeps its sources and
// routes as counted arrays.
bool offers(const int32_t* values, int32_t count, int32_t value) {
    // With a count of 0 both ends coincide, so nothing is offered.
    return std::find(values, values + count, value) != values + count;
}

}  // namespace

SourceAndRoute::SourceAndRoute(SharedTv* shared, const Scenario& scenario) : mShared(shared), mScenario(scenario) {}

int32_t SourceAndRoute::inputSource() const {
    Locked lock(mShared);
    return mShared->inputSource;
}

bool SourceAndRoute::setInputSource(int32_t source, int64_t nowMs) {
    Locked lock(mShared);
    // An unknown source is refused before anything changes.
    if (!offers(mShared->sources, mShared->sourceCount, source)) return false;
    mShared->inputSource = source;
    mShared->sourceSwitchedAtMs = nowMs;
    // Other sources leave the active list as it was, so it remains that of the last TV source or
    // selection.
    if (source == kSourceAtv || source == kSourceDtv) {
        const ListKind k = source == kSourceAtv ? ListKind::Atv : ListKind::Dtv;
        mShared->activeList = static_cast<int32_t>(k);
        // The tuner locks afresh: the programme's stabilising delay starts again.
        SharedList& l = listOf(mShared, k);
        // A pending zap is completed at once: its target becomes the programme shown from now. One
        // that never shows keeps kNever, or switching sources would make it appear.
        if (l.showsAtMs != kNever) {
            l.shownBefore = l.current;
            l.showsAtMs = nowMs;
        }
    }
    return true;
}

bool SourceAndRoute::hasSource(int32_t source) const {
    Locked lock(mShared);
    return offers(mShared->sources, mShared->sourceCount, source);
}

int32_t SourceAndRoute::route() const {
    Locked lock(mShared);
    return mShared->route;
}

bool SourceAndRoute::setRoute(int32_t route, int64_t nowMs) {
    Locked lock(mShared);
    if (!offers(mShared->routes, mShared->routeCount, route)) return false;
    // Setting the current route again succeeds without restarting the stabilising delay. A real
    // change restarts it for the digital list, even while another source is on screen.
    if (route != mShared->route) {
        mShared->route = route;
        SharedList& l = listOf(mShared, ListKind::Dtv);
        if (l.showsAtMs != kNever) l.showsAtMs = nowMs;
    }
    return true;
}

bool SourceAndRoute::isSignalStable(int64_t nowMs) const {
    Locked lock(mShared);
    const int32_t source = mShared->inputSource;
    // Sources without programmes have a fixed stability taken from the scenario, independent of
    // time.
    if (source != kSourceAtv && source != kSourceDtv) {
        for (int32_t i = 0; i < mShared->sourceCount; ++i)
            if (mShared->sources[i] == source) return mShared->sourceStable[i];
        return false;
    }
    const SharedList& l = listOf(mShared, source == kSourceAtv ? ListKind::Atv : ListKind::Dtv);
    // The empty check must precede the read of entries[current], which is 0 even in an empty list.
    if (l.count == 0 || l.showsAtMs == kNever || nowMs < l.showsAtMs) return false;
    const SharedProgramme& p = l.entries[l.current];
    // The delay runs from when the programme shows, not from the zap: shown at 10000 ms with a
    // delay of 1500, it is stable from 11500.
    return p.signalStable && nowMs - l.showsAtMs >= p.stableAfterMs;
}

}  // namespace tvsim
