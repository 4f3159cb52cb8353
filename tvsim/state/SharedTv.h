// The layout of the shared TV state and what every part of it uses: the
// lock that a dead holder cannot wedge and the list helpers. Only the state's own
// units include it; the services see the domain interfaces.
#pragma once

#include "state/ProcessLock.h"
#include "state/TvState.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tvsim {

constexpr int64_t kNever = INT64_MAX;

struct SharedProgramme {
    int32_t number, frequencyKHz, stableAfterMs, progId, serviceId, transportStreamId, antennaType;
    int16_t serviceType, rfChannel, favorite;
    uint16_t majorNum, minorNum;
    bool scrambled, signalStable, locked, skipped, hidden, zapNeverShows;
    char name[kMaxServiceNameBytes + 1];
};

struct SharedList {
    int32_t count;
    int32_t current;     // zap target
    int32_t previous;    // programme before the latest zap
    int32_t shownBefore; // on screen until the zap shows
    int64_t showsAtMs;   // when the zap shows (kNever: it never does)
    SharedProgramme entries[kMaxProgrammesPerList];
};

struct SharedScan {
    int32_t list;  // -1: no scan
    int32_t kind;
    int64_t startMs;
    int32_t appliedUpTo;  // programmes of the finds already in the list
    int32_t firstKHz, lastKHz, intervalMs;
    int32_t run;          // which of the scenario's runs this scan is
    int64_t pausedAtMs;   // -1: not paused
    int64_t pausedForMs;  // paused so far, before pausedAtMs
    int32_t started[2];   // scans started per list, for the next run
    int32_t tunedKHz;     // manual tuning: 0 when none
    CableScanParams cable;
};

struct SharedTv {
    ProcessLock lock;
    int32_t inputSource;
    int32_t route;
    int32_t activeList;
    int32_t sourceCount;
    int32_t sources[kMaxSources];
    bool sourceStable[kMaxSources];
    int64_t sourceSwitchedAtMs;
    int32_t routeCount;
    int32_t routes[3];
    int32_t zapShowsAfterMs;
    SharedList lists[2];
    SharedScan scan;
    TimerSettings timers;
};

// Holds the state's lock for a scope.
class Locked {
public:
    explicit Locked(SharedTv* s) : mLock(&s->lock) { mLock->lock(); }
    ~Locked() { mLock->unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    ProcessLock* mLock;
};

inline SharedProgramme toShared(const ProgrammeEntry& p) {
    SharedProgramme s{};
    s.number = p.number;
    s.frequencyKHz = p.frequencyKHz;
    s.stableAfterMs = p.stableAfterMs;
    s.progId = p.progId;
    s.serviceId = p.serviceId;
    s.transportStreamId = p.transportStreamId;
    s.antennaType = p.antennaType;
    s.serviceType = p.serviceType;
    s.rfChannel = p.rfChannel;
    s.favorite = p.favorite;
    s.majorNum = p.majorNum;
    s.minorNum = p.minorNum;
    s.scrambled = p.scrambled;
    s.signalStable = p.signalStable;
    s.locked = p.locked;
    s.skipped = p.skipped;
    s.hidden = p.hidden;
    const size_t n = std::min(p.name.size(), kMaxServiceNameBytes);
    memcpy(s.name, p.name.data(), n);
    s.name[n] = '\0';
    return s;
}

inline Programme fromShared(const SharedProgramme& s, ListKind list, int32_t position) {
    Programme p;
    p.number = s.number;
    p.frequencyKHz = s.frequencyKHz;
    p.stableAfterMs = s.stableAfterMs;
    p.progId = s.progId;
    p.serviceId = s.serviceId;
    p.transportStreamId = s.transportStreamId;
    p.antennaType = s.antennaType;
    p.serviceType = s.serviceType;
    p.rfChannel = s.rfChannel;
    p.favorite = s.favorite;
    p.majorNum = s.majorNum;
    p.minorNum = s.minorNum;
    p.scrambled = s.scrambled;
    p.signalStable = s.signalStable;
    p.locked = s.locked;
    p.skipped = s.skipped;
    p.hidden = s.hidden;
    p.name.assign(s.name, strnlen(s.name, sizeof s.name));
    p.list = list;
    p.position = position;
    return p;
}

// The list a service type belongs to; false for a type no list holds.
inline bool listForType(int16_t programmeType, ListKind* k) {
    if (programmeType == kServiceTypeAtv) *k = ListKind::Atv;
    else if (programmeType >= kServiceTypeDtvTv && programmeType <= kServiceTypeDtvData) *k = ListKind::Dtv;
    else return false;
    return true;
}

inline SharedList& listOf(SharedTv* s, ListKind k) { return s->lists[static_cast<int>(k)]; }

inline int32_t findNumber(const SharedList& l, int32_t number) {
    for (int32_t i = 0; i < l.count; ++i)
        if (l.entries[i].number == number) return i;
    return -1;
}

inline int32_t shownIndex(const SharedList& l, int64_t nowMs) {
    if (l.count == 0) return -1;
    return nowMs >= l.showsAtMs ? l.current : l.shownBefore;
}

// Starts a zap to position `to`; what shows, and when, is decided here.
inline void zap(SharedTv* s, ListKind k, int32_t to, int64_t nowMs) {
    SharedList& l = listOf(s, k);
    if (to < 0 || to >= l.count) return;
    const int32_t shown = shownIndex(l, nowMs);
    l.previous = l.current;
    l.shownBefore = shown < 0 ? to : shown;
    l.current = to;
    l.showsAtMs = l.entries[to].zapNeverShows ? kNever : nowMs + s->zapShowsAfterMs;
    s->activeList = static_cast<int32_t>(k);
}

inline bool matchesLoop(const SharedProgramme& p, int32_t loopType) {
    switch (loopType) {
        case kLoopDtvTv: return p.serviceType == kServiceTypeDtvTv;
        case kLoopDtvRadio: return p.serviceType == kServiceTypeDtvRadio;
        case kLoopDtvData: return p.serviceType == kServiceTypeDtvData;
        default: return true;
    }
}

// Removes entry i, keeping the current and previous positions on the same
// programmes where they still exist.
inline void removeEntry(SharedList& l, int32_t i) {
    std::memmove(&l.entries[i], &l.entries[i + 1], sizeof(SharedProgramme) * (l.count - i - 1));
    --l.count;
    auto fix = [&](int32_t& pos) {
        if (pos > i) --pos;
        else if (pos == i) pos = std::min(i, l.count - 1);
        if (pos < 0) pos = 0;
    };
    fix(l.current);
    fix(l.previous);
    fix(l.shownBefore);
}

inline void fillList(SharedTv* s, ListKind k, const std::vector<ProgrammeEntry>& programmes, int32_t current,
              const std::vector<std::pair<ListKind, int32_t>>& neverShows, int64_t nowMs) {
    SharedList& l = listOf(s, k);
    l.count = static_cast<int32_t>(std::min(programmes.size(), kMaxProgrammesPerList));
    for (int32_t i = 0; i < l.count; ++i) {
        l.entries[i] = toShared(programmes[i]);
        for (const auto& [list, number] : neverShows)
            if (list == k && number == programmes[i].number) l.entries[i].zapNeverShows = true;
    }
    l.current = l.previous = l.shownBefore = l.count ? std::min(current, l.count - 1) : 0;
    l.showsAtMs = nowMs;
}

}  // namespace tvsim
