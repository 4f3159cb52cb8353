// The shared TV state and its behaviour over time.
#include "TvState.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/mman.h>

namespace tvsim {

namespace {

constexpr int64_t kNever = INT64_MAX;
constexpr int32_t kAtvScanFirstKHz = 45200;  // the analogue scan range the agent asks for
constexpr int32_t kAtvScanLastKHz = 876250;
constexpr int32_t kDtvScanFirstKHz = 174000;
constexpr int32_t kDtvScanLastKHz = 858000;
constexpr int32_t kCableScanFirstKHz = 114000;  // a full cable scan without NIT or end frequency
constexpr int32_t kCableScanLastKHz = 858000;
constexpr int32_t kFineTuneToleranceKHz = 500;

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

}  // namespace

struct SharedTv {
    pthread_mutex_t mutex;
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

namespace {

// The state's lock is robust: a service process killed while it holds it
// (a fault, or a test's kill) must not wedge the others.
class Locked {
public:
    explicit Locked(SharedTv* s) : mMutex(&s->mutex) {
        if (pthread_mutex_lock(mMutex) == EOWNERDEAD) pthread_mutex_consistent(mMutex);
    }
    ~Locked() { pthread_mutex_unlock(mMutex); }

private:
    pthread_mutex_t* mMutex;
};

SharedProgramme toShared(const ProgrammeEntry& p) {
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

Programme fromShared(const SharedProgramme& s, ListKind list, int32_t position) {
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
bool listForType(int16_t programmeType, ListKind* k) {
    if (programmeType == kServiceTypeAtv) *k = ListKind::Atv;
    else if (programmeType >= kServiceTypeDtvTv && programmeType <= kServiceTypeDtvData) *k = ListKind::Dtv;
    else return false;
    return true;
}

SharedList& listOf(SharedTv* s, ListKind k) { return s->lists[static_cast<int>(k)]; }

int32_t findNumber(const SharedList& l, int32_t number) {
    for (int32_t i = 0; i < l.count; ++i)
        if (l.entries[i].number == number) return i;
    return -1;
}

int32_t shownIndex(const SharedList& l, int64_t nowMs) {
    if (l.count == 0) return -1;
    return nowMs >= l.showsAtMs ? l.current : l.shownBefore;
}

// Starts a zap to position `to`; what shows, and when, is decided here.
void zap(SharedTv* s, ListKind k, int32_t to, int64_t nowMs) {
    SharedList& l = listOf(s, k);
    if (to < 0 || to >= l.count) return;
    const int32_t shown = shownIndex(l, nowMs);
    l.previous = l.current;
    l.shownBefore = shown < 0 ? to : shown;
    l.current = to;
    l.showsAtMs = l.entries[to].zapNeverShows ? kNever : nowMs + s->zapShowsAfterMs;
    s->activeList = static_cast<int32_t>(k);
}

bool matchesLoop(const SharedProgramme& p, int32_t loopType) {
    switch (loopType) {
        case kLoopDtvTv: return p.serviceType == kServiceTypeDtvTv;
        case kLoopDtvRadio: return p.serviceType == kServiceTypeDtvRadio;
        case kLoopDtvData: return p.serviceType == kServiceTypeDtvData;
        default: return true;
    }
}

// Removes entry i, keeping the current and previous positions on the same
// programmes where they still exist.
void removeEntry(SharedList& l, int32_t i) {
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

void fillList(SharedTv* s, ListKind k, const std::vector<ProgrammeEntry>& programmes, int32_t current,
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

}  // namespace

int64_t TimerSettings::utcSeconds(int64_t nowMonoMs) const {
    const int64_t ms = utcAtBaseMs + (nowMonoMs - monoAtBaseMs);
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

int64_t TimerSettings::localSeconds(int64_t nowMonoMs) const {
    return utcSeconds(nowMonoMs) + offsetSeconds();
}

std::unique_ptr<TvState> TvState::create(const Scenario& scenario, int64_t nowMonoMs, int64_t hostUtcMs) {
    void* mem = mmap(nullptr, sizeof(SharedTv), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return nullptr;
    auto* s = static_cast<SharedTv*>(mem);  // zero-filled by the kernel

    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->mutex, &attr);
    pthread_mutexattr_destroy(&attr);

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
    s->scan.list = -1;
    s->scan.pausedAtMs = -1;

    TimerSettings& t = s->timers;
    t.utcAtBaseMs = scenario.startIsNow ? hostUtcMs : scenario.startUtc * 1000;
    t.monoAtBaseMs = nowMonoMs;
    t.timeZoneSeconds = scenario.timeZoneSeconds;
    t.daylightSaving = scenario.daylightSaving;
    t.format12Hours = scenario.format12Hours;
    return std::unique_ptr<TvState>(new TvState(s, scenario));
}

TvState::TvState(SharedTv* shared, const Scenario& scenario) : mShared(shared), mScenario(scenario) {}

TvState::~TvState() { munmap(mShared, sizeof(SharedTv)); }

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

int32_t TvState::inputSource() const {
    Locked lock(mShared);
    return mShared->inputSource;
}

bool TvState::setInputSource(int32_t source, int64_t nowMs) {
    Locked lock(mShared);
    const int32_t* first = mShared->sources;
    const int32_t* end = first + mShared->sourceCount;
    if (std::find(first, end, source) == end) return false;
    mShared->inputSource = source;
    mShared->sourceSwitchedAtMs = nowMs;
    if (source == kSourceAtv || source == kSourceDtv) {
        const ListKind k = source == kSourceAtv ? ListKind::Atv : ListKind::Dtv;
        mShared->activeList = static_cast<int32_t>(k);
        // The tuner locks afresh: the programme's stabilising delay starts again.
        SharedList& l = listOf(mShared, k);
        if (l.showsAtMs != kNever) {
            l.shownBefore = l.current;
            l.showsAtMs = nowMs;
        }
    }
    return true;
}

bool TvState::hasSource(int32_t source) const {
    Locked lock(mShared);
    const int32_t* first = mShared->sources;
    const int32_t* end = first + mShared->sourceCount;
    return std::find(first, end, source) != end;
}

int32_t TvState::route() const {
    Locked lock(mShared);
    return mShared->route;
}

bool TvState::setRoute(int32_t route, int64_t nowMs) {
    Locked lock(mShared);
    const int32_t* first = mShared->routes;
    const int32_t* end = first + mShared->routeCount;
    if (std::find(first, end, route) == end) return false;
    if (route != mShared->route) {
        mShared->route = route;
        SharedList& l = listOf(mShared, ListKind::Dtv);
        if (l.showsAtMs != kNever) l.showsAtMs = nowMs;
    }
    return true;
}

bool TvState::isSignalStable(int64_t nowMs) const {
    Locked lock(mShared);
    const int32_t source = mShared->inputSource;
    if (source != kSourceAtv && source != kSourceDtv) {
        for (int32_t i = 0; i < mShared->sourceCount; ++i)
            if (mShared->sources[i] == source) return mShared->sourceStable[i];
        return false;
    }
    const SharedList& l = listOf(mShared, source == kSourceAtv ? ListKind::Atv : ListKind::Dtv);
    if (l.count == 0 || l.showsAtMs == kNever || nowMs < l.showsAtMs) return false;
    const SharedProgramme& p = l.entries[l.current];
    return p.signalStable && nowMs - l.showsAtMs >= p.stableAfterMs;
}

ListKind TvState::activeList() const {
    Locked lock(mShared);
    return static_cast<ListKind>(mShared->activeList);
}

int32_t TvState::count(int32_t countType) const {
    Locked lock(mShared);
    const SharedList& atv = listOf(mShared, ListKind::Atv);
    const SharedList& dtv = listOf(mShared, ListKind::Dtv);
    auto dtvOf = [&](int16_t type) {
        return static_cast<int32_t>(std::count_if(dtv.entries, dtv.entries + dtv.count,
                                                  [&](const SharedProgramme& p) { return p.serviceType == type; }));
    };
    switch (countType) {
        case kCountAtvDtv: return atv.count + dtv.count;
        case kCountAtv: return atv.count;
        case kCountDtv: return dtv.count;
        case kCountDtvTv: return dtvOf(kServiceTypeDtvTv);
        case kCountDtvRadio: return dtvOf(kServiceTypeDtvRadio);
        case kCountDtvData: return dtvOf(kServiceTypeDtvData);
        default: return 0;
    }
}

bool TvState::programmeAt(ListKind list, int32_t position, Programme* out) const {
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, list);
    if (position < 0 || position >= l.count) return false;
    *out = fromShared(l.entries[position], list, position);
    return true;
}

bool TvState::shownProgramme(int64_t nowMs, Programme* out) const {
    return info(kInfoCurrent, 0, 0, 0, nowMs, out);
}

bool TvState::info(int32_t infoType, int32_t number, int32_t queryIndex, int16_t serviceType, int64_t nowMs,
                   Programme* out) const {
    Locked lock(mShared);
    const ListKind active = static_cast<ListKind>(mShared->activeList);
    const SharedList& l = listOf(mShared, active);
    int32_t at = -1;
    ListKind k = active;
    switch (infoType) {
        case kInfoCurrent: at = shownIndex(l, nowMs); break;
        case kInfoPrevious: at = l.count ? l.previous : -1; break;
        case kInfoNext: at = l.count ? (l.current + 1) % l.count : -1; break;
        case kInfoDatabaseIndex: at = queryIndex; break;
        case kInfoProgramNumber:
        case kInfoPreviousByNumber:
        case kInfoNextByNumber: {
            if (!listForType(serviceType, &k)) return false;
            const SharedList& byType = listOf(mShared, k);
            if (infoType == kInfoProgramNumber) {
                at = findNumber(byType, number);
                break;
            }
            for (int32_t i = 0; i < byType.count; ++i) {
                const int32_t n = byType.entries[i].number;
                const bool after = infoType == kInfoNextByNumber;
                if (after ? n <= number : n >= number) continue;
                if (at < 0 || (after ? n < byType.entries[at].number : n > byType.entries[at].number)) at = i;
            }
            break;
        }
        default: break;  // no channel triplets in this simulator
    }
    const SharedList& from = listOf(mShared, k);
    if (at < 0 || at >= from.count) return false;
    *out = fromShared(from.entries[at], k, at);
    return true;
}

bool TvState::findByMajorMinor(uint16_t major, uint16_t minor, Programme* out) const {
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, ListKind::Dtv);
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].majorNum == major && l.entries[i].minorNum == minor) {
            *out = fromShared(l.entries[i], ListKind::Dtv, i);
            return true;
        }
    }
    return false;
}

bool TvState::selectProgramme(int32_t number, int16_t programmeType, int64_t nowMs) {
    Locked lock(mShared);
    ListKind k;
    if (!listForType(programmeType, &k)) return false;
    const int32_t at = findNumber(listOf(mShared, k), number);
    if (at < 0) return false;
    zap(mShared, k, at, nowMs);
    return true;
}

bool TvState::selectByMajorMinor(uint16_t major, uint16_t minor, int64_t nowMs) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, ListKind::Dtv);
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].majorNum == major && l.entries[i].minorNum == minor) {
            zap(mShared, ListKind::Dtv, i, nowMs);
            return true;
        }
    }
    return false;
}

void TvState::step(int32_t loopType, bool up, int64_t nowMs) {
    Locked lock(mShared);
    ListKind k;
    switch (loopType) {
        case kLoopAll:
        case kLoopAllNoCycle: k = static_cast<ListKind>(mShared->activeList); break;
        case kLoopAtv:
        case kLoopAtvNoCycle: k = ListKind::Atv; break;
        case kLoopDtv: case kLoopDtvTv: case kLoopDtvRadio: case kLoopDtvData: case kLoopDtvNoCycle:
            k = ListKind::Dtv;
            break;
        default: return;
    }
    const bool wraps = loopType != kLoopAllNoCycle && loopType != kLoopAtvNoCycle && loopType != kLoopDtvNoCycle;
    const SharedList& l = listOf(mShared, k);
    if (l.count == 0) return;
    int32_t at = l.current;
    for (int32_t tries = 0; tries < l.count; ++tries) {
        int32_t next = at + (up ? 1 : -1);
        if (next < 0 || next >= l.count) {
            if (!wraps) return;  // already at the end of the list
            next = (next + l.count) % l.count;
        }
        at = next;
        const SharedProgramme& p = l.entries[at];
        if (!p.skipped && matchesLoop(p, loopType)) {
            zap(mShared, k, at, nowMs);
            return;
        }
    }
}

void TvState::returnToPrevious(int64_t nowMs) {
    Locked lock(mShared);
    const ListKind k = static_cast<ListKind>(mShared->activeList);
    zap(mShared, k, listOf(mShared, k).previous, nowMs);
}

bool TvState::changeToFirstService(int32_t inputType, int32_t serviceType, int64_t nowMs) {
    Locked lock(mShared);
    ListKind k;
    switch (inputType) {
        case kFirstServiceAll: k = static_cast<ListKind>(mShared->activeList); break;
        case kFirstServiceDtv: k = ListKind::Dtv; break;
        case kFirstServiceAtv: k = ListKind::Atv; break;
        default: return false;
    }
    const SharedList& l = listOf(mShared, k);
    const bool byType = k == ListKind::Dtv && serviceType >= kServiceTypeDtvTv && serviceType <= kServiceTypeDtvData;
    for (int32_t i = 0; i < l.count; ++i) {
        if (!byType || l.entries[i].serviceType == serviceType) {
            zap(mShared, k, i, nowMs);
            return true;
        }
    }
    return false;
}

bool TvState::changeToFirstOnRf(int32_t rf, int64_t nowMs) {
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, ListKind::Dtv);
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].rfChannel == rf) {
            zap(mShared, ListKind::Dtv, i, nowMs);
            return true;
        }
    }
    return false;
}

void TvState::moveProgramme(int32_t from, int32_t to) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, static_cast<ListKind>(mShared->activeList));
    if (from < 0 || from >= l.count || to < 0 || to >= l.count || from == to) return;
    auto* first = l.entries;
    if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
    else std::rotate(first + to, first + from, first + from + 1);
    // Positions follow their programmes.
    auto fix = [&](int32_t& pos) {
        if (pos == from) pos = to;
        else if (from < to && pos > from && pos <= to) --pos;
        else if (from > to && pos >= to && pos < from) ++pos;
    };
    fix(l.current);
    fix(l.previous);
    fix(l.shownBefore);
}

void TvState::swapProgrammes(int32_t progIdA, int32_t progIdB) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, static_cast<ListKind>(mShared->activeList));
    int32_t a = -1, b = -1;
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].progId == progIdA) a = i;
        if (l.entries[i].progId == progIdB) b = i;
    }
    if (a < 0 || b < 0 || a == b) return;
    std::swap(l.entries[a], l.entries[b]);
    auto fix = [&](int32_t& pos) { pos = pos == a ? b : pos == b ? a : pos; };
    fix(l.current);
    fix(l.previous);
    fix(l.shownBefore);
}

namespace {

// Longest prefix of at most kMaxServiceNameBytes that does not cut a UTF-8
// sequence in two.
std::string boundedName(const std::string& name) {
    size_t n = std::min(name.size(), kMaxServiceNameBytes);
    n = std::min(n, strnlen(name.c_str(), n));
    if (n < name.size()) {
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    return name.substr(0, n);
}

void copyName(SharedProgramme& p, const std::string& name) {
    const std::string bounded = boundedName(name);
    memcpy(p.name, bounded.data(), bounded.size());
    p.name[bounded.size()] = '\0';
}

}  // namespace

bool TvState::setName(int32_t number, int16_t programmeType, const std::string& name) {
    ListKind k;
    if (!listForType(programmeType, &k)) return false;
    Locked lock(mShared);
    SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    if (at < 0) return false;
    copyName(l.entries[at], name);
    return true;
}

bool TvState::setNameByMajorMinor(uint16_t major, uint16_t minor, const std::string& name) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, ListKind::Dtv);
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].majorNum == major && l.entries[i].minorNum == minor) {
            copyName(l.entries[i], name);
            return true;
        }
    }
    return false;
}

bool TvState::attribute(int32_t attribute, int32_t number, int16_t programmeType) const {
    ListKind k;
    if (!listForType(programmeType, &k)) return false;
    Locked lock(mShared);
    const SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    if (at < 0) return false;
    const SharedProgramme& p = l.entries[at];
    switch (attribute) {
        case kAttributeLock: return p.locked;
        case kAttributeSkip: return p.skipped;
        case kAttributeHide: return p.hidden;
        default: return false;  // a deleted programme is gone from its list
    }
}

void TvState::setAttribute(int32_t attribute, int32_t number, int16_t programmeType, bool value) {
    ListKind k;
    if (!listForType(programmeType, &k)) return;
    Locked lock(mShared);
    SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    if (at < 0) return;
    SharedProgramme& p = l.entries[at];
    switch (attribute) {
        case kAttributeDelete:
            if (value) removeEntry(l, at);
            break;
        case kAttributeLock: p.locked = value; break;
        case kAttributeSkip: p.skipped = value; break;
        case kAttributeHide: p.hidden = value; break;
        default: break;
    }
}

void TvState::setFavorite(int32_t favoriteId, int32_t number, int16_t programmeType, bool value) {
    ListKind k;
    if (favoriteId < 0 || favoriteId > 15 || !listForType(programmeType, &k)) return;
    Locked lock(mShared);
    SharedList& l = listOf(mShared, k);
    const int32_t at = findNumber(l, number);
    if (at < 0) return;
    const uint16_t bit = static_cast<uint16_t>(1u << favoriteId);
    uint16_t mask = static_cast<uint16_t>(l.entries[at].favorite);
    mask = value ? (mask | bit) : (mask & ~bit);
    l.entries[at].favorite = static_cast<int16_t>(mask);
}

void TvState::deleteList(ListKind list) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, list);
    l.count = l.current = l.previous = l.shownBefore = 0;
}

bool TvState::deleteByRf(int32_t rf) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, ListKind::Dtv);
    bool removed = false;
    for (int32_t i = l.count - 1; i >= 0; --i) {
        if (l.entries[i].rfChannel == rf) {
            removeEntry(l, i);
            removed = true;
        }
    }
    return removed;
}

namespace {

const ScanPlan& planOf(const Scenario& sc, ListKind k) { return k == ListKind::Atv ? sc.atvScan : sc.dtvScan; }

const std::vector<ProgrammeEntry>& findsOf(const Scenario& sc, const SharedScan& scan) {
    const ListKind k = static_cast<ListKind>(scan.list);
    const ScanRun& run = planOf(sc, k).run(scan.run);
    return run.findsGiven ? run.finds : (k == ListKind::Atv ? sc.atv : sc.dtv);
}

int32_t eventsOf(const Scenario& sc, const SharedScan& scan) {
    return planOf(sc, static_cast<ListKind>(scan.list)).events;
}

// What a scan has found by event e: the finds whose frequency it has passed.
// An analogue scan finds only what lies in its range; a digital one finds
// everything at its last event, whatever band a multiplex sits in.
std::vector<ProgrammeEntry> foundBy(const std::vector<ProgrammeEntry>& finds, const SharedScan& scan, int32_t e,
                                    int32_t events) {
    const bool analogue = static_cast<ListKind>(scan.list) == ListKind::Atv;
    const int64_t reached = scan.firstKHz + (static_cast<int64_t>(scan.lastKHz) - scan.firstKHz) * e / events;
    std::vector<ProgrammeEntry> out;
    for (const ProgrammeEntry& p : finds) {
        const bool passed = analogue ? p.frequencyKHz >= scan.firstKHz && p.frequencyKHz <= reached
                                     : e >= events || p.frequencyKHz <= reached;
        if (passed) out.push_back(p);
    }
    return out;
}

// The European RF channel of a frequency: VHF band III (7 MHz from 174 MHz,
// channel 5) and UHF (8 MHz from 470 MHz, channel 21); 0 outside them.
int32_t rfChannelOf(int32_t kHz) {
    if (kHz >= 470000 && kHz < 862000) return 21 + (kHz - 470000) / 8000;
    if (kHz >= 174000 && kHz < 230000) return 5 + (kHz - 174000) / 7000;
    return 0;
}

// The stations on air that manual tuning can find: the analogue list as the
// scenario has it and whatever its scans find.
std::vector<ProgrammeEntry> analogueOnAir(const Scenario& sc) {
    std::vector<ProgrammeEntry> all = sc.atv;
    all.insert(all.end(), sc.atvScan.finds.begin(), sc.atvScan.finds.end());
    for (const ScanRun& r : sc.atvScan.then) all.insert(all.end(), r.finds.begin(), r.finds.end());
    return all;
}

}  // namespace

bool TvState::startScan(const ScanRequest& request, int64_t nowMs) {
    int32_t first = request.firstKHz, last = request.lastKHz;
    if (first == 0 && last == 0) {
        if (request.kind == kScanAtvAuto) first = kAtvScanFirstKHz, last = kAtvScanLastKHz;
        else if (request.kind == kScanDtvFull) first = kCableScanFirstKHz, last = kCableScanLastKHz;
        else first = kDtvScanFirstKHz, last = kDtvScanLastKHz;
    }
    if (first <= 0 || last < first) return false;
    const ScanPlan& plan = planOf(mScenario, request.list);
    Locked lock(mShared);
    SharedScan& scan = mShared->scan;
    if (scan.list >= 0) endScanLocked(nowMs);
    const int k = static_cast<int>(request.list);
    scan.list = k;
    scan.kind = request.kind;
    scan.startMs = nowMs;
    scan.appliedUpTo = -1;
    scan.firstKHz = first;
    scan.lastKHz = last;
    scan.intervalMs = request.intervalMs > 0 ? request.intervalMs : plan.eventIntervalMs;
    scan.run = scan.started[k];
    if (scan.started[k] < INT32_MAX) ++scan.started[k];
    scan.pausedAtMs = -1;
    scan.pausedForMs = 0;
    scan.tunedKHz = 0;
    return true;
}

void TvState::startScan(ListKind list, int64_t nowMs) {
    ScanRequest r;
    r.list = list;
    r.kind = list == ListKind::Atv ? kScanAtvAuto : kScanDtvAuto;
    startScan(r, nowMs);
}

ScanProgress TvState::progressLocked(int64_t nowMs) {
    ScanProgress pr;
    SharedScan& scan = mShared->scan;
    if (scan.list < 0) return pr;
    const ListKind k = static_cast<ListKind>(scan.list);
    const ScanRun& run = planOf(mScenario, k).run(scan.run);
    const std::vector<ProgrammeEntry>& finds = findsOf(mScenario, scan);
    const int32_t events = eventsOf(mScenario, scan);
    const int64_t until = scan.pausedAtMs >= 0 ? scan.pausedAtMs : nowMs;
    const int64_t elapsed = until - scan.startMs - scan.pausedForMs;
    // A scan that never ends stays one event short of its last.
    const int32_t lastDue = run.neverEnds ? events - 1 : events;
    pr.running = true;
    pr.paused = scan.pausedAtMs >= 0;
    pr.kind = scan.kind;
    pr.list = k;
    pr.events = events;
    pr.event = static_cast<int32_t>(std::min<int64_t>(lastDue, std::max<int64_t>(0, elapsed / scan.intervalMs)));
    pr.finished = pr.event >= events;
    pr.percent = pr.event * 100 / events;
    pr.frequencyKHz =
        static_cast<int32_t>(scan.firstKHz + (static_cast<int64_t>(scan.lastKHz) - scan.firstKHz) * pr.event / events);
    const std::vector<ProgrammeEntry> found = foundBy(finds, scan, pr.event, events);
    pr.found = static_cast<int32_t>(found.size());
    for (const ProgrammeEntry& p : found) {
        pr.foundTv += p.serviceType == kServiceTypeDtvTv;
        pr.foundRadio += p.serviceType == kServiceTypeDtvRadio;
        pr.foundData += p.serviceType == kServiceTypeDtvData;
    }
    pr.status = pr.finished ? kScanStatusEnd : kScanStatusProgress;
    pr.rfChannel = rfChannelOf(pr.frequencyKHz);
    // A multiplex passed in this step shows a good signal, empty steps none.
    const bool lockedHere = found.size() > foundBy(finds, scan, pr.event - 1, events).size();
    pr.signalQuality = lockedHere ? 80 : 0;
    pr.signalStrength = lockedHere ? 72 : 10;
    if (pr.finished && scan.appliedUpTo < 0) {
        fillList(mShared, k, found, 0, mScenario.zapNeverShows, nowMs);
        scan.appliedUpTo = pr.found;
    }
    return pr;
}

ScanProgress TvState::scanProgress(int64_t nowMs) {
    Locked lock(mShared);
    return progressLocked(nowMs);
}

// Stopped early, the set keeps what the scan found so far.
void TvState::endScanLocked(int64_t nowMs) {
    const ScanProgress pr = progressLocked(nowMs);
    SharedScan& scan = mShared->scan;
    if (scan.appliedUpTo < 0) {
        const std::vector<ProgrammeEntry> partial =
            foundBy(findsOf(mScenario, scan), scan, pr.event, eventsOf(mScenario, scan));
        fillList(mShared, pr.list, partial, 0, mScenario.zapNeverShows, nowMs);
    }
    scan.list = -1;
}

void TvState::stopScan(int64_t nowMs) {
    Locked lock(mShared);
    if (mShared->scan.list >= 0) endScanLocked(nowMs);
}

bool TvState::stopScan(ListKind list, int64_t nowMs) {
    Locked lock(mShared);
    if (mShared->scan.list != static_cast<int32_t>(list)) return false;
    endScanLocked(nowMs);
    return true;
}

bool TvState::pauseScan(ListKind list, int64_t nowMs) {
    Locked lock(mShared);
    SharedScan& scan = mShared->scan;
    if (scan.list != static_cast<int32_t>(list) || scan.pausedAtMs >= 0 || progressLocked(nowMs).finished)
        return false;
    scan.pausedAtMs = nowMs;
    return true;
}

bool TvState::resumeScan(ListKind list, int64_t nowMs) {
    Locked lock(mShared);
    SharedScan& scan = mShared->scan;
    if (scan.list != static_cast<int32_t>(list) || scan.pausedAtMs < 0) return false;
    scan.pausedForMs += std::max<int64_t>(0, nowMs - scan.pausedAtMs);
    scan.pausedAtMs = -1;
    return true;
}

bool TvState::manualTune(int32_t frequencyKHz, int32_t mode, int64_t nowMs, Programme* found) {
    const std::vector<ProgrammeEntry> onAir = analogueOnAir(mScenario);
    const ProgrammeEntry* best = nullptr;
    for (const ProgrammeEntry& p : onAir) {
        const int32_t f = p.frequencyKHz;
        if (mode == kManualSearchUp) {
            if (f >= frequencyKHz && (!best || f < best->frequencyKHz)) best = &p;
        } else if (mode == kManualSearchDown) {
            if (f <= frequencyKHz && (!best || f > best->frequencyKHz)) best = &p;
        } else if (std::abs(f - frequencyKHz) <= kFineTuneToleranceKHz) {
            best = &p;
            break;
        }
    }
    Locked lock(mShared);
    if (mShared->scan.list >= 0) return false;  // the tuner is busy scanning
    if (best == nullptr) {
        if (mode != kManualSearchUp && mode != kManualSearchDown) mShared->scan.tunedKHz = frequencyKHz;
        return false;
    }
    mShared->scan.tunedKHz = mode == kManualSearchUp || mode == kManualSearchDown ? best->frequencyKHz : frequencyKHz;
    SharedList& l = listOf(mShared, ListKind::Atv);
    int32_t at = -1, highest = 0;
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entries[i].frequencyKHz == best->frequencyKHz) at = i;
        highest = std::max(highest, l.entries[i].number);
    }
    if (at < 0 && l.count < static_cast<int32_t>(kMaxProgrammesPerList)) {
        ProgrammeEntry added = *best;
        added.number = highest + 1;
        at = l.count++;
        l.entries[at] = toShared(added);
    }
    if (at < 0) return false;
    zap(mShared, ListKind::Atv, at, nowMs);
    if (found) *found = fromShared(l.entries[at], ListKind::Atv, at);
    return true;
}

void TvState::endManualTuning() {
    Locked lock(mShared);
    mShared->scan.tunedKHz = 0;
}

int32_t TvState::currentFrequencyKHz(int64_t nowMs) {
    Locked lock(mShared);
    if (mShared->scan.list >= 0) return progressLocked(nowMs).frequencyKHz;
    if (mShared->scan.tunedKHz > 0) return mShared->scan.tunedKHz;
    const SharedList& l = listOf(mShared, static_cast<ListKind>(mShared->activeList));
    const int32_t shown = shownIndex(l, nowMs);
    return shown >= 0 ? l.entries[shown].frequencyKHz : 0;
}

void TvState::setCableScanParams(const CableScanParams& params) {
    Locked lock(mShared);
    mShared->scan.cable = params;
}

CableScanParams TvState::cableScanParams() const {
    Locked lock(mShared);
    return mShared->scan.cable;
}

bool TvState::editProgramme(ListKind list, int32_t number, const std::function<void(ProgrammeEntry&)>& edit) {
    Locked lock(mShared);
    SharedList& l = listOf(mShared, list);
    const int32_t i = findNumber(l, number);
    if (i < 0) return false;
    ProgrammeEntry p = fromShared(l.entries[i], list, i);
    edit(p);
    const bool neverShows = l.entries[i].zapNeverShows;
    l.entries[i] = toShared(p);
    l.entries[i].zapNeverShows = neverShows;
    return true;
}

TimerSettings TvState::timers() const {
    Locked lock(mShared);
    return mShared->timers;
}

void TvState::editTimers(const std::function<void(TimerSettings&)>& edit) {
    Locked lock(mShared);
    edit(mShared->timers);
}

ClockTime clockTimeFromSeconds(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm b;
    gmtime_r(&t, &b);
    ClockTime c;
    c.year = static_cast<uint16_t>(b.tm_year + 1900);
    c.month = static_cast<uint8_t>(b.tm_mon + 1);
    c.day = static_cast<uint8_t>(b.tm_mday);
    c.hour = static_cast<uint8_t>(b.tm_hour);
    c.minute = static_cast<uint8_t>(b.tm_min);
    c.second = static_cast<uint8_t>(b.tm_sec);
    return c;
}

int64_t secondsFromClockTime(const ClockTime& c) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (c.year < 1970 || c.year > 2105 || c.month < 1 || c.month > 12 || c.day < 1 || c.hour > 23 ||
        c.minute > 59 || c.second > 59)
        return -1;
    const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
    if (c.day > kDays[c.month - 1] + (c.month == 2 && leap ? 1 : 0)) return -1;
    struct tm b = {};
    b.tm_year = c.year - 1900;
    b.tm_mon = c.month - 1;
    b.tm_mday = c.day;
    b.tm_hour = c.hour;
    b.tm_min = c.minute;
    b.tm_sec = c.second;
    return static_cast<int64_t>(timegm(&b));
}

}  // namespace tvsim
