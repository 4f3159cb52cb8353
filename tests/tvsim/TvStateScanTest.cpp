// Scans on the TV state in simulated time: ranges and paces as requested,
// pauses, a scan that never ends, later scans that find other lists, manual
// tuning, and the scan part of a scenario with its refusals.
#include "state/TvState.h"

#include <gtest/gtest.h>

using namespace tvsim;

namespace {

// Creation time of each state in this file, in milliseconds. Later times are passed to the calls
// as offsets from it, so even a day of scanning needs no waiting.
constexpr int64_t kT0 = 100000;

// ATV 2 at 48250, 3 at 175250; DTV 1 and 2 on 506000, 3 on 754000. The
// analogue scan finds 7, 8 and 9 first, then only 9; the digital one never
// ends on its second run.
const char* const kScans = R"({
  "atv": {"programmes": [{"number": 2, "name": "A2", "frequencyKHz": 48250},
                         {"number": 3, "name": "A3", "frequencyKHz": 175250}]},
  "dtv": {"programmes": [{"number": 1, "name": "D1", "frequencyKHz": 506000},
                         {"number": 2, "name": "D2", "frequencyKHz": 506000, "service": "radio"},
                         {"number": 3, "name": "D3", "frequencyKHz": 754000}]},
  "scans": {
    "atv": {"events": 4, "finds": [{"number": 7, "name": "N7", "frequencyKHz": 60000},
                                   {"number": 8, "name": "N8", "frequencyKHz": 400000},
                                   {"number": 9, "name": "N9", "frequencyKHz": 800000}],
            "then": [{"finds": [{"number": 9, "name": "N9", "frequencyKHz": 800000}]}]},
    "dtv": {"eventIntervalMs": 100, "events": 4, "then": [{"neverEnds": true}]},
    "networks": [{"name": "North", "id": 12}, {"name": "South", "id": 13}]
  }
})";

// Parses the scenario and creates the state from it at kT0. A parse failure is recorded with its
// message but the helper carries on, since a gtest ASSERT cannot leave a function that returns a
// value. The scenario is a local that ends on return, so the state must not refer back to it.
std::unique_ptr<TvState> stateOf(const char* json) {
    Scenario sc;
    std::string error;
    EXPECT_TRUE(Scenario::parse(json, "scans.json", &sc, &error)) << error;
    return TvState::create(sc, kT0, 0);
}

std::vector<int32_t> numbers(TvState& s, ListKind list) {
    std::vector<int32_t> out;
    Programme p;
    // Relies on programmeAt returning false for the first index past the end, so an empty list
    // gives an empty vector.
    for (int32_t i = 0; s.programmeLists().programmeAt(list, i, &p); ++i) out.push_back(p.number);
    return out;
}

// Builds a request with its own limits and pace. The number of events still comes from the
// scenario, so one event advances the frequency by (lastKHz - firstKHz) / events.
ScanRequest analogue(int32_t first, int32_t last, int32_t intervalMs) {
    ScanRequest r;
    r.list = ListKind::Atv;
    r.kind = kScanAtvAuto;
    r.firstKHz = first;
    r.lastKHz = last;
    r.intervalMs = intervalMs;
    return r;
}

TEST(TvStateScans, AnalogueScanKeepsToItsRangeAndPace) {
    auto s = stateOf(kScans);
    // The four events cover 400000 kHz at 1000 ms each, so the frequency rises by 100000 per event
    // and the scan lasts 4000 ms.
    ASSERT_TRUE(s->scans().startScan(analogue(50000, 450000, 1000), kT0));
    ScanProgress p = s->scans().scanProgress(kT0 + 1999);  // event 1 of 4: 150000 kHz
    EXPECT_EQ(p.event, 1);
    EXPECT_EQ(p.frequencyKHz, 150000);
    EXPECT_EQ(p.found, 1);
    EXPECT_EQ(s->scans().currentFrequencyKHz(kT0 + 1999), 150000);
    p = s->scans().scanProgress(kT0 + 4000);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.frequencyKHz, 450000);
    EXPECT_EQ(p.found, 2);  // 800000 lies beyond the range
    // Reaching the end is enough to replace the list: 2 and 3 are gone although stopScan was not
    // called.
    EXPECT_EQ(numbers(*s, ListKind::Atv), (std::vector<int32_t>{7, 8}));
}

TEST(TvStateScans, RefusesABackwardRange) {
    auto s = stateOf(kScans);
    // The first range ends below its start, the second starts below zero. A refusal must leave no
    // scan behind, which the progress query confirms.
    EXPECT_FALSE(s->scans().startScan(analogue(500000, 400000, 0), kT0));
    EXPECT_FALSE(s->scans().startScan(analogue(-5, 400000, 0), kT0));
    EXPECT_FALSE(s->scans().scanProgress(kT0).running);
}

TEST(TvStateScans, PausedTimeDoesNotCount) {
    auto s = stateOf(kScans);
    // Four events of 100 ms make 400 ms of unpaused time.
    s->scans().startScan(ListKind::Dtv, kT0);
    EXPECT_TRUE(s->scans().pauseScan(ListKind::Dtv, kT0 + 150));
    EXPECT_FALSE(s->scans().pauseScan(ListKind::Dtv, kT0 + 160));  // paused already
    EXPECT_FALSE(s->scans().pauseScan(ListKind::Atv, kT0 + 160));  // no analogue scan
    // Nearly five seconds later the scan still counts the 150 ms it had at the pause, which is
    // event 1.
    ScanProgress p = s->scans().scanProgress(kT0 + 5000);
    EXPECT_TRUE(p.paused);
    EXPECT_EQ(p.event, 1);
    EXPECT_TRUE(s->scans().resumeScan(ListKind::Dtv, kT0 + 5000));
    EXPECT_FALSE(s->scans().resumeScan(ListKind::Dtv, kT0 + 5000));
    // The total is 199 ms, one short of event 2. At 5250 it is 150 + 250 = 400 ms, the full length
    // of the scan.
    p = s->scans().scanProgress(kT0 + 5049);  // 150 ms before the pause, 49 after
    EXPECT_FALSE(p.paused);
    EXPECT_EQ(p.event, 1);
    EXPECT_TRUE(s->scans().scanProgress(kT0 + 5250).finished);
}

TEST(TvStateScans, LaterScansFindTheirOwnListsAndTheLastRunRepeats) {
    auto s = stateOf(kScans);
    // The first run uses the finds of the "atv" object, the second those of the single "then"
    // entry, and the third repeats that entry because none follows it.
    const std::vector<int32_t> expected[] = {{7, 8, 9}, {9}, {9}};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const int64_t t = kT0 + run * 100000;
        s->scans().startScan(ListKind::Atv, t);
        EXPECT_TRUE(s->scans().scanProgress(t + 2000).finished);
        // A finished scan stays in place until it is stopped, so this still returns true.
        EXPECT_TRUE(s->scans().stopScan(ListKind::Atv, t + 2000));
        EXPECT_EQ(numbers(*s, ListKind::Atv), expected[run]);
    }
}

TEST(TvStateScans, AScanThatNeverEndsStaysShortOfItsEndUntilStopped) {
    auto s = stateOf(kScans);
    s->scans().startScan(ListKind::Dtv, kT0);  // the first run ends
    EXPECT_EQ(s->scans().scanProgress(kT0 + 400).status, kScanStatusEnd);
    s->scans().stopScan(kT0 + 400);
    s->scans().startScan(ListKind::Dtv, kT0 + 1000);  // the second never does
    // A day would cover far more than four events, but the scan is held at event 3 of 4, which is
    // 75 percent, so it cannot reach the end status.
    const ScanProgress p = s->scans().scanProgress(kT0 + 1000 + 24 * 3600 * 1000LL);
    EXPECT_TRUE(p.running);
    EXPECT_FALSE(p.finished);
    EXPECT_EQ(p.event, 3);
    EXPECT_EQ(p.percent, 75);
    EXPECT_EQ(p.status, kScanStatusProgress);
    // Stopping by list has an effect just when that list is being scanned, so the digital scan
    // survives this call.
    EXPECT_FALSE(s->scans().stopScan(ListKind::Atv, kT0 + 2000));
    EXPECT_TRUE(s->scans().stopScan(ListKind::Dtv, kT0 + 2000));
    EXPECT_FALSE(s->scans().scanProgress(kT0 + 2000).running);
    EXPECT_EQ(numbers(*s, ListKind::Dtv), (std::vector<int32_t>{1, 2}));  // passed 687000, not 754000
}

TEST(TvStateScans, ANewStartReplacesARunningScan) {
    auto s = stateOf(kScans);
    s->scans().startScan(ListKind::Dtv, kT0);
    // The replaced scan is closed as if stopped at the new start time. After 250 ms it had passed
    // two events, 174000 + 2 * 171000 = 516000, so it keeps both programmes on 506000 and loses
    // the one on 754000.
    s->scans().startScan(ListKind::Atv, kT0 + 250);  // the digital scan stops at 516000 kHz
    EXPECT_EQ(numbers(*s, ListKind::Dtv), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(s->scans().scanProgress(kT0 + 250).list, ListKind::Atv);
}

TEST(TvStateScans, ManualTuningFindsStationsOnAirAndAddsThemToTheList) {
    auto s = stateOf(kScans);
    const struct {
        int32_t fromKHz;
        int32_t mode;
        bool found;
        int32_t tunedKHz;
    } cases[] = {
        {100000, kManualSearchUp, true, 175250},
        {399000, kManualSearchUp, true, 400000},  // a scan's find, not yet in the list
        {100000, kManualSearchDown, true, 60000},
        {40000, kManualSearchDown, false, 60000},  // nothing below: stays where it was
        {800300, kManualFineTune, true, 800300},
        {300000, kManualFineTune, false, 300000},
    };
    // The cases share one state and their order matters: each search may add a station, and the
    // failed downward search expects the 60000 that the case before it tuned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromKHz);
        EXPECT_EQ(s->scans().manualTune(c.fromKHz, c.mode, kT0, nullptr), c.found);
        // A search lands on the station's own frequency, while fine tuning stays exactly where it
        // was put: 800300 counts as the station at 800000, and 300000 is kept although nothing is
        // there.
        EXPECT_EQ(s->scans().currentFrequencyKHz(kT0), c.tunedKHz);
    }
    // Added stations are numbered on from the highest in the list, so they become 4, 5 and 6 in
    // the order found instead of keeping their scan numbers 8, 7 and 9.
    EXPECT_EQ(numbers(*s, ListKind::Atv), (std::vector<int32_t>{2, 3, 4, 5, 6}));  // 400000, 60000, 800000 added
    // Ending manual tuning drops the tuned 300000, and the frequency is again that of the last
    // station found.
    s->scans().endManualTuning();
    EXPECT_EQ(s->scans().currentFrequencyKHz(kT0 + 1000), 800000);  // the station on screen
}

TEST(TvStateScans, ScanPartOfAScenarioIsChecked) {
    const struct {
        const char* scans;
        const char* error;
    } cases[] = {
        {R"({"atv": {"then": {}}})", "/scans/atv/then: expected an array, found an object"},
        {R"({"atv": {"then": [{"events": 3}]}})", "/scans/atv/then/0/events: unknown key \"events\""},
        {R"({"dtv": {"neverEnds": 1}})", "/scans/dtv/neverEnds: expected true or false, found a number"},
        {R"({"networks": [{"name": "N"}]})", "/scans/networks/0: missing required key \"id\""},
        {R"({"networks": [{"name": "N", "id": 40000}]})", "/scans/networks/0/id"},
    };
    // Each fragment is wrapped as the "scans" value of an otherwise empty scenario. The message is
    // searched for the expected text, so a case may give just the path, as the one with id 40000
    // does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scans);
        Scenario sc;
        std::string error;
        EXPECT_FALSE(Scenario::parse(std::string(R"({"scans": )") + c.scans + "}", "s.json", &sc, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string many = R"({"scans": {"networks": [)";
    // Builds 255 entries, one above the limit, with a comma before each but the first. Repeated
    // names and ids do not matter here, as the complaint is about the count.
    for (int i = 0; i < 255; ++i) many += std::string(i ? "," : "") + R"({"name": "N", "id": 1})";
    Scenario sc;
    std::string error;
    EXPECT_FALSE(Scenario::parse(many + "]}}", "s.json", &sc, &error));
    EXPECT_NE(error.find("255 networks (at most 254)"), std::string::npos) << error;
}

}  // namespace
