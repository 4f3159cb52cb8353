// Scans and manual tuning over time, and what they leave in the lists.
#include "Scans.h"

#include "state/SharedTv.h"
#include <cstdlib>
#include <vector>

namespace tvsim {

namespace {

// Models scans and manual tuning as arithmetic on time, with nothing running in the background.
// startScan records a band, a start time and a pace in the shared memory, and each later query
// works out the event, frequency and finds due by then. The finds replace the programme list once:
// at the first query that sees the last event, or at a stop with whatever was passed so far.
// progressLocked and endScanLocked expect the caller to hold the shared lock. A scan occupies the
// tuner until it is stopped, even after its last event, and manualTune is refused meanwhile.
constexpr int32_t kAtvScanFirstKHz = 45200;  // the analogue scan range the agent asks for
constexpr int32_t kAtvScanLastKHz = 876250;
constexpr int32_t kDtvScanFirstKHz = 174000;
constexpr int32_t kDtvScanLastKHz = 858000;
constexpr int32_t kCableScanFirstKHz = 114000;  // a full cable scan without NIT or end frequency
constexpr int32_t kCableScanLastKHz = 858000;
constexpr int32_t kFineTuneToleranceKHz = 500;

const ScanPlan& planOf(const Scenario& sc, ListKind k) { return k == ListKind::Atv ? sc.atvScan : sc.dtvScan; }

const std::vector<ProgrammeEntry>& findsOf(const Scenario& sc, const SharedScan& scan) {
    const ListKind k = static_cast<ListKind>(scan.list);
    const ScanRun& run = planOf(sc, k).run(scan.run);
    // A run without finds of its own finds the scenario's list again, so edits made to the shared
    // list are lost when the scan fills it.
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
    // The span is widened to 64 bits before multiplying: 831050 kHz times an event number above
    // 2584 no longer fits in 32 bits.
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
    // The division rounds down, so any frequency inside a channel gives its number: 618000 kHz is
    // 21 + 148000 / 8000 = 39.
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

Scans::Scans(SharedTv* shared, const Scenario& scenario) : mShared(shared), mScenario(scenario) {}

bool Scans::startScan(const ScanRequest& request, int64_t nowMs) {
    int32_t first = request.firstKHz, last = request.lastKHz;
    // Only a request with both ends 0 gets the band of its kind; one with a single 0 goes to the
    // range check as it is.
    if (first == 0 && last == 0) {
        if (request.kind == kScanAtvAuto) first = kAtvScanFirstKHz, last = kAtvScanLastKHz;
        else if (request.kind == kScanDtvFull) first = kCableScanFirstKHz, last = kCableScanLastKHz;
        else first = kDtvScanFirstKHz, last = kDtvScanLastKHz;
    }
    // Checked before shared state is touched, so a bad range leaves a running scan going. Equal
    // ends are accepted.
    if (first <= 0 || last < first) return false;
    const ScanPlan& plan = planOf(mScenario, request.list);
    Locked lock(mShared);
    SharedScan& scan = mShared->scan;
    // The old scan must hand over its finds before its fields are overwritten below, because
    // endScanLocked reads them.
    if (scan.list >= 0) endScanLocked(nowMs);
    const int k = static_cast<int>(request.list);
    scan.list = k;
    scan.kind = request.kind;
    scan.startMs = nowMs;
    // -1 marks finds not yet put in the list; 0 is a scan that was applied and found nothing.
    scan.appliedUpTo = -1;
    scan.firstKHz = first;
    scan.lastKHz = last;
    scan.intervalMs = request.intervalMs > 0 ? request.intervalMs : plan.eventIntervalMs;
    // Read before the counter moves on, so the first scan of a list is run 0 and the next run 1.
    // The counter stays at INT32_MAX rather than overflow.
    scan.run = scan.started[k];
    if (scan.started[k] < INT32_MAX) ++scan.started[k];
    scan.pausedAtMs = -1;
    scan.pausedForMs = 0;
    scan.tunedKHz = 0;
    return true;
}

void Scans::startScan(ListKind list, int64_t nowMs) {
    ScanRequest r;
    r.list = list;
    r.kind = list == ListKind::Atv ? kScanAtvAuto : kScanDtvAuto;
    startScan(r, nowMs);
}

// Also has a side effect: the call that first sees the last event fills the list. Without a scan
// it returns the defaults, with running false.
ScanProgress Scans::progressLocked(int64_t nowMs) {
    ScanProgress pr;
    SharedScan& scan = mShared->scan;
    if (scan.list < 0) return pr;
    const ListKind k = static_cast<ListKind>(scan.list);
    const ScanRun& run = planOf(mScenario, k).run(scan.run);
    const std::vector<ProgrammeEntry>& finds = findsOf(mScenario, scan);
    const int32_t events = eventsOf(mScenario, scan);
    // While paused, time stands still at the moment of the pause; earlier pauses are already in
    // pausedForMs.
    const int64_t until = scan.pausedAtMs >= 0 ? scan.pausedAtMs : nowMs;
    const int64_t elapsed = until - scan.startMs - scan.pausedForMs;
    // A scan that never ends stays one event short of its last.
    const int32_t lastDue = run.neverEnds ? events - 1 : events;
    pr.running = true;
    pr.paused = scan.pausedAtMs >= 0;
    pr.kind = scan.kind;
    pr.list = k;
    pr.events = events;
    // Counts whole intervals, held between 0 and the last event due. 1700 ms at 500 ms an event
    // gives event 3; of 10 events that is 30 percent and, in the band 45200 to 876250 kHz, 294515
    // kHz.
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
    // Later queries of a finished scan must not fill the list again, as that would undo edits and
    // zaps made since.
    if (pr.finished && scan.appliedUpTo < 0) {
        fillList(mShared, k, found, 0, mScenario.zapNeverShows, nowMs);
        scan.appliedUpTo = pr.found;
    }
    return pr;
}

ScanProgress Scans::scanProgress(int64_t nowMs) {
    Locked lock(mShared);
    return progressLocked(nowMs);
}

// Stopped early, the set keeps what the scan found so far.
void Scans::endScanLocked(int64_t nowMs) {
    // Comes first because it may itself apply a finished scan, which then skips the partial fill.
    // A stop before anything was found leaves an empty list.
    const ScanProgress pr = progressLocked(nowMs);
    SharedScan& scan = mShared->scan;
    if (scan.appliedUpTo < 0) {
        const std::vector<ProgrammeEntry> partial =
            foundBy(findsOf(mScenario, scan), scan, pr.event, eventsOf(mScenario, scan));
        fillList(mShared, pr.list, partial, 0, mScenario.zapNeverShows, nowMs);
    }
    // Cleared last, since the helpers above pick the plan and finds by scan.list.
    scan.list = -1;
}

void Scans::stopScan(int64_t nowMs) {
    Locked lock(mShared);
    if (mShared->scan.list >= 0) endScanLocked(nowMs);
}

bool Scans::stopScan(ListKind list, int64_t nowMs) {
    Locked lock(mShared);
    if (mShared->scan.list != static_cast<int32_t>(list)) return false;
    endScanLocked(nowMs);
    return true;
}

bool Scans::pauseScan(ListKind list, int64_t nowMs) {
    Locked lock(mShared);
    SharedScan& scan = mShared->scan;
    // The order matters: progressLocked runs only for an unpaused scan of this list. A finished
    // scan cannot be paused.
    if (scan.list != static_cast<int32_t>(list) || scan.pausedAtMs >= 0 || progressLocked(nowMs).finished)
        return false;
    scan.pausedAtMs = nowMs;
    return true;
}

bool Scans::resumeScan(ListKind list, int64_t nowMs) {
    Locked lock(mShared);
    SharedScan& scan = mShared->scan;
    if (scan.list != static_cast<int32_t>(list) || scan.pausedAtMs < 0) return false;
    // Paused at 3000 ms and resumed at 8000 ms adds 5000, so a scan started at 0 has run 4000 ms
    // at time 9000. A time before the pause adds nothing.
    scan.pausedForMs += std::max<int64_t>(0, nowMs - scan.pausedAtMs);
    scan.pausedAtMs = -1;
    return true;
}

bool Scans::manualTune(int32_t frequencyKHz, int32_t mode, int64_t nowMs, Programme* found) {
    const std::vector<ProgrammeEntry> onAir = analogueOnAir(mScenario);
    const ProgrammeEntry* best = nullptr;
    // A search takes the nearest station in its direction and counts one exactly at the start
    // frequency. Any other mode takes the first station within 500 kHz, in on-air order.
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
        // Fine tuning to an empty frequency is remembered for currentFrequencyKHz, while a search
        // without a result leaves the tuned frequency alone.
        if (mode != kManualSearchUp && mode != kManualSearchDown) mShared->scan.tunedKHz = frequencyKHz;
        return false;
    }
    // A search lands on the station's own frequency; fine tuning keeps the one asked for, so 48250
    // stays 48250 for a station at 48600.
    mShared->scan.tunedKHz = mode == kManualSearchUp || mode == kManualSearchDown ? best->frequencyKHz : frequencyKHz;
    SharedList& l = listOf(mShared, ListKind::Atv);
    int32_t at = -1, highest = 0;
    for (int32_t i = 0; i < l.count; ++i) {
        // A station counts as known by exact frequency, so its entry keeps its edited name and
        // number.
        if (l.entries[i].frequencyKHz == best->frequencyKHz) at = i;
        highest = std::max(highest, l.entries[i].number);
    }
    // A new station is numbered one above the highest, or 1 in an empty list. When the list is
    // full it is not added and the call fails.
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

void Scans::endManualTuning() {
    Locked lock(mShared);
    mShared->scan.tunedKHz = 0;
}

int32_t Scans::currentFrequencyKHz(int64_t nowMs) {
    Locked lock(mShared);
    if (mShared->scan.list >= 0) return progressLocked(nowMs).frequencyKHz;
    // Hides the programme's frequency until endManualTuning or a new scan resets it to 0.
    if (mShared->scan.tunedKHz > 0) return mShared->scan.tunedKHz;
    const SharedList& l = listOf(mShared, static_cast<ListKind>(mShared->activeList));
    const int32_t shown = shownIndex(l, nowMs);
    return shown >= 0 ? l.entries[shown].frequencyKHz : 0;
}

void Scans::setCableScanParams(const CableScanParams& params) {
    Locked lock(mShared);
    mShared->scan.cable = params;
}

CableScanParams Scans::cableScanParams() const {
    Locked lock(mShared);
    return mShared->scan.cable;
}

}  // namespace tvsim
