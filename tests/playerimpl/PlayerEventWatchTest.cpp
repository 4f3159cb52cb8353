// What the simulated player reports as time passes, in simulated time: a
// scan's progress events to its end, the scenario's player faults, and the
// signal and programme events of a zap.
#include "services/PlayerEventWatch.h"

#include <gtest/gtest.h>

using namespace tvsim;

namespace {

// Drives a PlayerEventWatch by hand: each test builds a Scenario, creates a TvState from it and
// then calls step with made-up times, so nothing waits on a real clock. Between steps the test
// changes the state, by starting a scan or selecting a programme, and the next steps return what
// the player would report. The helper run gathers those events and ofKind picks out one kind.
// Times are offsets from kT0, and the state and its watch must be handed times from the same
// scale.
constexpr int64_t kT0 = 100000;

ProgrammeEntry programme(int32_t number, int16_t type, int32_t kHz, bool stable = true) {
    ProgrammeEntry p;
    p.number = number;
    p.name = "P" + std::to_string(number);
    p.frequencyKHz = kHz;
    p.serviceType = type;
    p.signalStable = stable;
    p.stableAfterMs = 200;
    return p;
}

// ATV 2, 3; DTV 1 tv, 2 radio, 3 tv that never locks. Scans of 4 events 100 ms apart.
Scenario smallSet() {
    Scenario sc;
    sc.startIsNow = false;
    sc.sources = {{kSourceAtv, true}, {kSourceDtv, true}};
    sc.routes = {kRouteDvbt};
    sc.inputSource = kSourceDtv;
    sc.zapShowsAfterMs = 100;
    // Number 2 stands in this list and in the digital one, so a programme is identified by its
    // number and service type together.
    sc.atv = {programme(2, kServiceTypeAtv, 48250), programme(3, kServiceTypeAtv, 175250)};
    sc.dtv = {programme(1, kServiceTypeDtvTv, 506000), programme(2, kServiceTypeDtvRadio, 522000),
              programme(3, kServiceTypeDtvTv, 754000, false)};
    // Both plans get the same timing, so a scan started at time t has reported its four events
    // well within the 1000 ms the tests allow.
    for (ScanPlan* plan : {&sc.atvScan, &sc.dtvScan}) {
        plan->eventIntervalMs = 100;
        plan->intervalGiven = true;
        plan->events = 4;
    }
    return sc;
}

// Steps the watch every 20 ms of simulated time from `from` to `to`.
std::vector<PlayerEvent> run(PlayerEventWatch& w, int64_t from, int64_t to) {
    std::vector<PlayerEvent> all;
    // Both ends are included. With a 20 ms step, an event interval of 100 ms spans five steps, so
    // no two scan events fall into one step.
    for (int64_t t = from; t <= to; t += 20) {
        for (PlayerEvent& e : w.step(t)) all.push_back(e);
    }
    return all;
}

// Keeps the order of the events. The scan tests need this filter because the programme on at
// launch also locks while the scan runs.
std::vector<PlayerEvent> ofKind(const std::vector<PlayerEvent>& events, PlayerEvent::Kind k) {
    std::vector<PlayerEvent> out;
    for (const PlayerEvent& e : events)
        if (e.kind == k) out.push_back(e);
    return out;
}

TEST(PlayerEventWatch, AnAnalogueScanReportsEachStepAndEndsAtOneHundredPercent) {
    Scenario sc = smallSet();
    auto state = TvState::create(sc, kT0, 0);
    PlayerEventWatch w(*state, sc.player);
    w.step(kT0);
    state->scans().startScan(ListKind::Atv, kT0);
    const auto scan = ofKind(run(w, kT0, kT0 + 1000), PlayerEvent::AtvScan);
    ASSERT_EQ(scan.size(), 4u);
    // One of four events done makes 25 percent.
    EXPECT_EQ(scan[0].values[0], 25);
    EXPECT_EQ(scan[0].values[4], 1);  // still scanning
    EXPECT_EQ(scan[3].values, (std::vector<int32_t>{100, 876250, 2, 4, 0}));
    EXPECT_FALSE(w.dueToDie());

    // A second scan is reported from its start again.
    state->scans().stopScan(kT0 + 1000);
    // Lets the watch see the stopped state before the next scan begins.
    w.step(kT0 + 1020);
    state->scans().startScan(ListKind::Atv, kT0 + 1040);
    EXPECT_EQ(ofKind(run(w, kT0 + 1040, kT0 + 2000), PlayerEvent::AtvScan).size(), 4u);
}

TEST(PlayerEventWatch, ADigitalScanEndsWithStatusEight) {
    Scenario sc = smallSet();
    auto state = TvState::create(sc, kT0, 0);
    PlayerEventWatch w(*state, sc.player);
    state->scans().startScan(ListKind::Dtv, kT0);
    const auto scan = ofKind(run(w, kT0, kT0 + 1000), PlayerEvent::DtvScan);
    ASSERT_EQ(scan.size(), 4u);
    EXPECT_EQ(scan[0].values[0], kScanStatusProgress);
    ASSERT_EQ(scan[3].values.size(), 10u);
    EXPECT_EQ(scan[3].values[0], kScanStatusEnd);
    EXPECT_EQ(scan[3].values[2], 100);
    // Programmes 1 and 3 of the small set: the one that never locks is counted too.
    EXPECT_EQ(scan[3].values[3], 2);  // TV services
    EXPECT_EQ(scan[3].values[4], 1);  // radio
}

TEST(PlayerEventWatch, PlayerFaultsLoseTheEndOrDieMidScan) {
    Scenario sc = smallSet();
    sc.player.dtvScanEndLost = true;
    auto state = TvState::create(sc, kT0, 0);
    PlayerEventWatch lost(*state, sc.player);
    state->scans().startScan(ListKind::Dtv, kT0);
    const auto scan = ofKind(run(lost, kT0, kT0 + 1000), PlayerEvent::DtvScan);
    // Three of the four events arrive, and the last of them still says the scan is in progress, so
    // a client sees no sign of the end.
    ASSERT_EQ(scan.size(), 3u);
    EXPECT_EQ(scan.back().values[0], kScanStatusProgress);

    // The first watch is not stepped again from here on, because the state it was made with is
    // replaced below.
    sc = smallSet();
    sc.player.diesAfterScanEvents = 2;
    state = TvState::create(sc, kT0, 0);
    PlayerEventWatch dies(*state, sc.player);
    state->scans().startScan(ListKind::Atv, kT0);
    // Events fall due at 100 and 200 ms, so stepping to 220 ms yields both, and the player is not
    // yet due to die.
    EXPECT_EQ(ofKind(run(dies, kT0, kT0 + 220), PlayerEvent::AtvScan).size(), 2u);
    EXPECT_FALSE(dies.dueToDie());
    run(dies, kT0 + 240, kT0 + 400);
    EXPECT_TRUE(dies.dueToDie());
}

TEST(PlayerEventWatch, AZapUnlocksShowsTheProgrammeAndLocks) {
    Scenario sc = smallSet();
    auto state = TvState::create(sc, kT0, 0);
    PlayerEventWatch w(*state, sc.player);
    // The programme on at launch locks once its delay has passed.
    const auto launch = run(w, kT0, kT0 + 1000);
    // Just the lock: the programme already on at launch brings neither an unlock nor a programme
    // info event.
    ASSERT_EQ(launch.size(), 1u);
    EXPECT_EQ(launch[0].kind, PlayerEvent::SignalLock);

    ASSERT_TRUE(state->programmeLists().selectProgramme(2, kServiceTypeDtvRadio, kT0 + 1000));
    const auto zap = run(w, kT0 + 1000, kT0 + 1600);
    ASSERT_EQ(zap.size(), 3u);
    EXPECT_EQ(zap[0].kind, PlayerEvent::SignalUnlock);
    EXPECT_EQ(zap[0].values, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(zap[1].kind, PlayerEvent::ProgramInfoReady);
    EXPECT_EQ(zap[1].values, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(zap[2].kind, PlayerEvent::SignalLock);

    // A programme that never locks is shown and stays unlocked.
    ASSERT_TRUE(state->programmeLists().selectProgramme(3, kServiceTypeDtvTv, kT0 + 2000));
    const auto never = run(w, kT0 + 2000, kT0 + 4000);
    // Two seconds is far beyond the 200 ms delay this programme also carries, so it is
    // signalStable being false that holds the lock back.
    ASSERT_EQ(never.size(), 2u);
    EXPECT_EQ(never[0].kind, PlayerEvent::SignalUnlock);
    EXPECT_EQ(never[1].kind, PlayerEvent::ProgramInfoReady);
}

}  // namespace
