// The TV state over time: zaps, signal stability, stepping, counts, queries,
// scans and the clock, and its sharing between processes.
#include "state/ProcessLock.h"
#include "state/TvState.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace tvsim;

namespace {

constexpr int64_t kT0 = 100000;  // launch, monotonic ms

// The name and the programme id are both derived from the number, so tests can pass the same value
// to calls that go by number and to those that go by id. The signal delay counts from the moment
// the programme is shown, not from the zap request.
ProgrammeEntry programme(int32_t number, int16_t type, int32_t freq, int32_t stableAfterMs = 500,
                        bool stable = true) {
    ProgrammeEntry p;
    p.number = number;
    p.name = "P" + std::to_string(number);
    p.frequencyKHz = freq;
    p.serviceType = type;
    p.progId = number;
    p.signalStable = stable;
    p.stableAfterMs = stableAfterMs;
    return p;
}

// ATV 2, 3, 4; DTV 1 tv, 2 tv (never stable), 3 radio, 4 data, 5 tv.
Scenario smallSet() {
    Scenario sc;
    // A fixed start instead of the current time lets the clock test compare exact seconds.
    sc.startIsNow = false;
    sc.startUtc = 1797800400;  // 2026-12-20T21:00:00Z
    sc.timeZoneSeconds = 3600;
    // The flag beside each source is whether its signal is stable. HDMI is present but has no
    // stable signal, and a source not listed here cannot be selected.
    sc.sources = {{kSourceAtv, true}, {kSourceDtv, true}, {kSourceHdmi, false}};
    sc.routes = {kRouteDvbt, kRouteDvbc};
    sc.inputSource = kSourceDtv;
    // A zap requested at time t is shown at t + 300. With the default delay of 500 the signal is
    // then stable at t + 800.
    sc.zapShowsAfterMs = 300;
    sc.atv = {programme(2, kServiceTypeAtv, 48250), programme(3, kServiceTypeAtv, 175250),
              programme(4, kServiceTypeAtv, 203250)};
    // Programmes 1 and 2 share one frequency, and 3 and 4 another, so a scan that passes a
    // frequency finds both of its programmes at once.
    sc.dtv = {programme(1, kServiceTypeDtvTv, 506000), programme(2, kServiceTypeDtvTv, 506000, 0, false),
              programme(3, kServiceTypeDtvRadio, 522000), programme(4, kServiceTypeDtvData, 522000),
              programme(5, kServiceTypeDtvTv, 754000)};
    sc.atvScan.eventIntervalMs = 500;
    sc.atvScan.events = 10;
    return sc;
}

// Gives the number on screen at time t, or -1 when no programme is shown.
int32_t shownNumber(const TvState& s, int64_t t) {
    Programme p;
    return s.programmeLists().shownProgramme(t, &p) ? p.number : -1;
}

// Asks about a time so far ahead that a pending zap has been shown, which gives the target of the
// last selection without waiting for the delay. Half the maximum leaves room for a delay to be
// added without overflow. A zap that never shows would still report the old programme.
int32_t currentNumberAfterZap(const TvState& s) {
    return shownNumber(s, INT64_MAX / 2);
}

}  // namespace

TEST(TvStateZap, ShowsAfterTheDelayAndThenTheSignalStabilises) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(shownNumber(*s, kT0), 1);
    EXPECT_TRUE(s->sourceAndRoute().isSignalStable(kT0 + 500));

    // The zap at 1000 is shown at 1000 + 300 = 1300, and the signal settles 500 later, at 1800.
    // Each moment is checked on both sides of its boundary. The signal is lost as soon as the zap
    // is requested, while the old programme is still on screen.
    ASSERT_TRUE(s->programmeLists().selectProgramme(5, kServiceTypeDtvTv, kT0 + 1000));
    EXPECT_EQ(shownNumber(*s, kT0 + 1299), 1);  // zap not shown yet
    EXPECT_FALSE(s->sourceAndRoute().isSignalStable(kT0 + 1299));
    EXPECT_EQ(shownNumber(*s, kT0 + 1300), 5);
    EXPECT_FALSE(s->sourceAndRoute().isSignalStable(kT0 + 1799));
    EXPECT_TRUE(s->sourceAndRoute().isSignalStable(kT0 + 1800));

    // Programme 2 has a delay of 0, but its stable flag is off, and the flag wins.
    ASSERT_TRUE(s->programmeLists().selectProgramme(2, kServiceTypeDtvTv, kT0 + 2000));
    EXPECT_EQ(shownNumber(*s, kT0 + 2300), 2);
    EXPECT_FALSE(s->sourceAndRoute().isSignalStable(kT0 + 3600 * 1000));  // never stable

    // An unknown number and a service type that fits no list are both refused, and neither
    // disturbs what is shown.
    EXPECT_FALSE(s->programmeLists().selectProgramme(99, kServiceTypeDtvTv, kT0 + 3000));
    EXPECT_FALSE(s->programmeLists().selectProgramme(1, -1, kT0 + 3000));
    EXPECT_EQ(shownNumber(*s, kT0 + 3000), 2);
}

TEST(TvStateZap, ZapThatNeverShowsKeepsTheOldProgrammeOnScreen) {
    Scenario sc = smallSet();
    // The entry names the list and the programme number, not the index.
    sc.zapNeverShows = {{ListKind::Dtv, 3}};
    auto s = TvState::create(sc, kT0, 0);
    s->programmeLists().step(kLoopAll, true, kT0);  // 1 -> 2
    s->programmeLists().step(kLoopAll, true, kT0 + 1000);  // 2 -> 3, which never shows
    // The query looks an hour ahead but changes nothing, so the step below can still take place at
    // 5000.
    EXPECT_EQ(shownNumber(*s, kT0 + 3600 * 1000), 2);
    EXPECT_FALSE(s->sourceAndRoute().isSignalStable(kT0 + 3600 * 1000));
    // Steps count from the last target even if it was never shown. Counting from the screen would
    // go from 2 to 3 again and stay stuck there.
    s->programmeLists().step(kLoopAll, true, kT0 + 5000);  // on from the target, 3 -> 4
    EXPECT_EQ(shownNumber(*s, kT0 + 5300), 4);
}

TEST(TvStateZap, SourceSwitchAndSignalOfOtherSources) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    // Source 7 is not in the scenario, so the call fails and the input stays as it was.
    EXPECT_FALSE(s->sourceAndRoute().setInputSource(7, kT0));
    EXPECT_EQ(s->sourceAndRoute().inputSource(), kSourceDtv);
    // Unlike a zap, a source switch shows the programme at once. The signal still needs its 500
    // ms, from 1000 to 1500.
    ASSERT_TRUE(s->sourceAndRoute().setInputSource(kSourceAtv, kT0 + 1000));
    EXPECT_EQ(s->programmeLists().activeList(), ListKind::Atv);
    EXPECT_EQ(shownNumber(*s, kT0 + 1000), 2);
    EXPECT_FALSE(s->sourceAndRoute().isSignalStable(kT0 + 1499));  // the tuner locks afresh
    EXPECT_TRUE(s->sourceAndRoute().isSignalStable(kT0 + 1500));
    ASSERT_TRUE(s->sourceAndRoute().setInputSource(kSourceHdmi, kT0 + 2000));
    EXPECT_FALSE(s->sourceAndRoute().isSignalStable(kT0 + 9000));  // as the scenario says
    EXPECT_EQ(s->programmeLists().activeList(), ListKind::Atv);    // the last TV list stays
    // DTMB is not among the scenario's routes, so it is refused, while DVB-C is accepted.
    EXPECT_FALSE(s->sourceAndRoute().setRoute(kRouteDtmb, kT0));
    EXPECT_TRUE(s->sourceAndRoute().setRoute(kRouteDvbc, kT0));
    EXPECT_EQ(s->sourceAndRoute().route(), kRouteDvbc);
}

TEST(TvStateLists, StepsWrapOrStopByLoopType) {
    struct Case {
        int32_t loop;
        bool up;
        int32_t steps;
        int32_t expected;  // DTV number shown after the steps, starting at 1
    };
    const Case cases[] = {
        {kLoopAll, true, 5, 1},          // round the whole list
        {kLoopAll, false, 1, 5},         // down from the first wraps to the last
        {kLoopDtvNoCycle, false, 1, 1},  // no wrap: stays
        {kLoopDtvNoCycle, true, 9, 5},   // stops at the last
        {kLoopDtvRadio, true, 1, 3},
        {kLoopDtvData, false, 1, 4},
        {kLoopDtvTv, true, 1, 2},
        {42, true, 1, 1},                // unknown loop type: no change
    };
    // A fresh state for each case makes it start from programme 1, whatever the case before it
    // did.
    for (const Case& c : cases) {
        const Scenario sc = smallSet();
        auto s = TvState::create(sc, kT0, 0);
        // The steps are 1 ms apart, far less than the 300 ms a zap takes to show, so each must
        // build on the target of the one before. With kLoopDtvNoCycle, nine steps up from 1 reach
        // 5 after four, and the other five do nothing.
        for (int i = 0; i < c.steps; ++i) s->programmeLists().step(c.loop, c.up, kT0 + i);
        EXPECT_EQ(currentNumberAfterZap(*s), c.expected) << "loop " << c.loop << (c.up ? " up" : " down");
    }
}

TEST(TvStateLists, SkippedProgrammesAreSteppedOverAndPreviousReturns) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    s->programmeLists().setAttribute(kAttributeSkip, 2, kServiceTypeDtvTv, true);
    EXPECT_TRUE(s->programmeLists().attribute(kAttributeSkip, 2, kServiceTypeDtvTv));
    // Programme 2 is still in the list but stepping passes over it, so one step up from 1 lands on
    // 3.
    s->programmeLists().step(kLoopAll, true, kT0);
    EXPECT_EQ(currentNumberAfterZap(*s), 3);
    // This comes 10 ms after the step, before 3 is on screen. The previous programme is therefore
    // the one selected before, not the one shown before.
    s->programmeLists().returnToPrevious(kT0 + 10);
    EXPECT_EQ(currentNumberAfterZap(*s), 1);
}

TEST(TvStateLists, CountsByCountType) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    // The last two entries are count types outside the known ones, which count as 0 instead of
    // failing.
    const std::pair<int32_t, int32_t> cases[] = {
        {kCountAtvDtv, 8}, {kCountAtv, 3}, {kCountDtv, 5}, {kCountDtvTv, 3},
        {kCountDtvRadio, 1}, {kCountDtvData, 1}, {6, 0}, {-1, 0}};
    for (const auto& [type, expected] : cases) EXPECT_EQ(s->programmeLists().count(type), expected) << "count type " << type;
    // Setting the delete attribute takes the programme out of the counts: digital goes from 5 to
    // 4, and radio from 1 to 0.
    s->programmeLists().setAttribute(kAttributeDelete, 3, kServiceTypeDtvRadio, true);
    EXPECT_EQ(s->programmeLists().count(kCountDtv), 4);
    EXPECT_EQ(s->programmeLists().count(kCountDtvRadio), 0);
    s->programmeLists().deleteList(ListKind::Atv);
    // With the analogue list empty, the total is just the 4 digital programmes that are left.
    EXPECT_EQ(s->programmeLists().count(kCountAtvDtv), 4);
}

TEST(TvStateLists, InformationByQueryType) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    // The cases ask at kT0 + 1000, well after this zap is shown, so the current programme is 3,
    // the previous one is 1 and the next in the list is 4.
    s->programmeLists().selectProgramme(3, kServiceTypeDtvRadio, kT0);
    struct Case {
        // Which of these inputs matters depends on infoType; a case leaves the ones it does not
        // use at 0.
        int32_t infoType, number, queryIndex;
        int16_t serviceType;
        int32_t expected;  // number, or -1 for none
    };
    const Case cases[] = {
        {kInfoCurrent, 0, 0, 0, 3},
        {kInfoPrevious, 0, 0, 0, 1},
        {kInfoNext, 0, 0, 0, 4},
        {kInfoDatabaseIndex, 0, 4, 0, 5},
        {kInfoDatabaseIndex, 0, 5, 0, -1},
        {kInfoDatabaseIndex, 0, -1, 0, -1},
        {kInfoProgramNumber, 4, 0, kServiceTypeDtvData, 4},
        {kInfoProgramNumber, 3, 0, kServiceTypeAtv, 3},  // analogue list by type
        {kInfoProgramNumber, 9, 0, kServiceTypeDtvTv, -1},
        {kInfoProgramNumber, 4, 0, 7, -1},  // no list holds service type 7
        {kInfoPreviousByNumber, 3, 0, kServiceTypeDtvTv, 2},
        {kInfoNextByNumber, 3, 0, kServiceTypeDtvTv, 4},
        {kInfoNextByNumber, 5, 0, kServiceTypeDtvTv, -1},
        {kInfoByChannelTriplet, 0, 0, 0, -1},
    };
    // The lookups by neighbouring number use the service type to choose the list, not to filter
    // it: 3 is a radio programme and is asked for as TV, yet its neighbours 2 and 4 are found.
    // They do not wrap, so nothing comes after 5. Index lookups count from 0, so index 4 is the
    // last of five and index 5 gives none.
    for (const Case& c : cases) {
        Programme p;
        const bool found = s->programmeLists().info(c.infoType, c.number, c.queryIndex, c.serviceType, kT0 + 1000, &p);
        EXPECT_EQ(found ? p.number : -1, c.expected) << "info type " << c.infoType << " number " << c.number
                                                      << " index " << c.queryIndex;
    }
}

TEST(TvStateLists, EditsKeepTheCurrentProgramme) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    s->programmeLists().selectProgramme(2, kServiceTypeDtvTv, kT0);
    // The arguments are positions counted from 0: the entry at 1, which is programme 2, goes to
    // position 4. The current programme must follow its entry and not stay with the old position.
    s->programmeLists().moveProgramme(1, 4);  // 1 3 4 5 2
    Programme p;
    ASSERT_TRUE(s->programmeLists().programmeAt(ListKind::Dtv, 4, &p));
    EXPECT_EQ(p.number, 2);
    EXPECT_EQ(currentNumberAfterZap(*s), 2);
    // Read as positions, this call would swap 3 and 4 instead and leave 1 at the front.
    s->programmeLists().swapProgrammes(1, 2);  // by programme id: 2 3 4 5 1
    ASSERT_TRUE(s->programmeLists().programmeAt(ListKind::Dtv, 0, &p));
    EXPECT_EQ(p.number, 2);
    EXPECT_EQ(currentNumberAfterZap(*s), 2);

    // A name that is too long is shortened to the limit, and the call still reports success.
    EXPECT_TRUE(s->programmeLists().setName(2, kServiceTypeDtvTv, std::string(300, 'n')));
    ASSERT_TRUE(s->programmeLists().programmeAt(ListKind::Dtv, 0, &p));
    EXPECT_EQ(p.name.size(), kMaxServiceNameBytes);
    // A name is cut before a UTF-8 sequence, not inside it.
    EXPECT_TRUE(s->programmeLists().setName(2, kServiceTypeDtvTv, std::string(254, 'n') + "\xc3\xa9"));
    ASSERT_TRUE(s->programmeLists().programmeAt(ListKind::Dtv, 0, &p));
    EXPECT_EQ(p.name, std::string(254, 'n'));

    // Favourites are a bit mask with one bit per list, so list 3 gives 1 << 3 = 8. The call for
    // list 16 must leave the mask unchanged.
    s->programmeLists().setFavorite(3, 2, kServiceTypeDtvTv, true);
    s->programmeLists().setFavorite(16, 2, kServiceTypeDtvTv, true);  // no such favourite list
    ASSERT_TRUE(s->programmeLists().programmeAt(ListKind::Dtv, 0, &p));
    EXPECT_EQ(p.favorite, 8);
}

TEST(TvStateScan, ProgressEventsAreSpacedAndTheFindsReplaceTheList) {
    Scenario sc = smallSet();
    sc.atvScan.findsGiven = true;
    sc.atvScan.finds = {programme(1, kServiceTypeAtv, 100000), programme(2, kServiceTypeAtv, 500000),
                        programme(3, kServiceTypeAtv, 800000)};
    auto s = TvState::create(sc, kT0, 0);
    EXPECT_FALSE(s->scans().scanProgress(kT0).running);
    // Without a request, the scan covers the whole band at the scenario's pace: ten events of 500
    // ms, 5000 ms in all.
    s->scans().startScan(ListKind::Atv, kT0);

    // One millisecond before the first interval is over, the scan is running but still at event 0.
    ScanProgress p = s->scans().scanProgress(kT0 + 499);
    EXPECT_TRUE(p.running);
    EXPECT_EQ(p.event, 0);
    // The frequency is now 460725, so just the station at 100000 has been passed.
    p = s->scans().scanProgress(kT0 + 2500);  // event 5 of 10: half way through the band
    EXPECT_EQ(p.event, 5);
    EXPECT_EQ(p.percent, 50);
    EXPECT_EQ(p.frequencyKHz, 45200 + (876250 - 45200) / 2);
    EXPECT_EQ(p.found, 1);
    EXPECT_FALSE(p.finished);
    EXPECT_EQ(s->programmeLists().count(kCountAtv), 3);  // the old list until the end

    p = s->scans().scanProgress(kT0 + 60000);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.percent, 100);
    EXPECT_EQ(p.frequencyKHz, 876250);
    EXPECT_EQ(p.found, 3);
    Programme first;
    // Both lists hold three programmes, so the count cannot tell them apart. The first number can:
    // it was 2 and is 1 after the scan.
    ASSERT_TRUE(s->programmeLists().programmeAt(ListKind::Atv, 0, &first));
    EXPECT_EQ(first.number, 1);
    s->scans().stopScan(kT0 + 60000);
    EXPECT_FALSE(s->scans().scanProgress(kT0 + 60000).running);
    EXPECT_EQ(s->programmeLists().count(kCountAtv), 3);
}

TEST(TvStateScan, StoppedEarlyKeepsWhatWasFound) {
    Scenario sc = smallSet();
    sc.dtvScan.eventIntervalMs = 100;
    sc.dtvScan.events = 4;  // the default: it finds the list as it is
    auto s = TvState::create(sc, kT0, 0);
    s->scans().startScan(ListKind::Dtv, kT0);
    // Each event advances 171000 kHz. At 516000 both TV programmes on 506000 have been passed, but
    // the pair on 522000 has not.
    const ScanProgress p = s->scans().scanProgress(kT0 + 200);  // half way: 174000..516000 kHz
    EXPECT_EQ(p.found, 2);
    EXPECT_EQ(p.foundTv, 2);
    // Stopping early replaces the list with the partial finds, so it shrinks from 5 programmes to
    // 2.
    s->scans().stopScan(kT0 + 200);
    EXPECT_EQ(s->programmeLists().count(kCountDtv), 2);
}

TEST(TvStateScan, DigitalProgressCarriesWhatThePlayerReports) {
    Scenario sc = smallSet();
    sc.dtvScan.eventIntervalMs = 100;
    sc.dtvScan.events = 4;  // 174000, 345000, 516000, 687000, 858000 kHz
    auto s = TvState::create(sc, kT0, 0);
    s->scans().startScan(ListKind::Dtv, kT0);
    ScanProgress p = s->scans().scanProgress(kT0 + 200);  // passed the 506000 multiplex
    EXPECT_EQ(p.list, ListKind::Dtv);
    EXPECT_EQ(p.events, 4);
    EXPECT_EQ(p.status, kScanStatusProgress);
    // Channels are 8000 kHz wide, counted from 21 at 470000. The division drops the remainder:
    // 46000 / 8000 gives 5, so this is channel 26.
    EXPECT_EQ(p.rfChannel, 21 + (516000 - 470000) / 8000);
    EXPECT_GT(p.signalQuality, 0);
    // This query goes back in time. Progress is worked out from the time passed in, so an earlier
    // moment gives its own event, and quality is 0 when no station lies in the stretch just
    // covered.
    p = s->scans().scanProgress(kT0 + 100);  // nothing between 174000 and 345000
    EXPECT_EQ(p.signalQuality, 0);
    p = s->scans().scanProgress(kT0 + 400);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.status, kScanStatusEnd);
    EXPECT_EQ(p.percent, 100);
    EXPECT_EQ(p.foundTv + p.foundRadio + p.foundData, 5);
}

TEST(TvStateClock, AdvancesFromTheScenarioStart) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    TimerSettings t = s->clockAndTimers().timers();
    EXPECT_EQ(t.utcSeconds(kT0), 1797800400);
    // Part seconds are dropped: 61500 ms adds 61 seconds.
    EXPECT_EQ(t.utcSeconds(kT0 + 61500), 1797800461);
    EXPECT_EQ(t.localSeconds(kT0), 1797800400 + 3600);
    // Daylight saving adds one hour to the zone's 3600 seconds, giving 7200. The copy taken above
    // does not see the edit, so the settings are fetched again.
    s->clockAndTimers().editTimers([](TimerSettings& t) { t.daylightSaving = true; });
    EXPECT_EQ(s->clockAndTimers().timers().localSeconds(kT0), 1797800400 + 7200);

    const ClockTime c = clockTimeFromSeconds(1797800400);
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 20);
    EXPECT_EQ(c.hour, 21);
    EXPECT_EQ(secondsFromClockTime(c), 1797800400);
    // 2026 is not a leap year, so 29 February is refused with -1, while the same day in 2024
    // converts. Month 13 is refused too.
    EXPECT_EQ(secondsFromClockTime(ClockTime{2026, 2, 29, 0, 0, 0}), -1);
    EXPECT_EQ(secondsFromClockTime(ClockTime{2024, 2, 29, 0, 0, 0}), 1709164800);
    EXPECT_EQ(secondsFromClockTime(ClockTime{2026, 13, 1, 0, 0, 0}), -1);
}

TEST(TvStateSharing, ChangesReachOtherProcessesAndADeadHolderDoesNotWedgeThem) {
    const Scenario sc = smallSet();
    auto s = TvState::create(sc, kT0, 0);
    // The state was created before the fork, so parent and child work on the same shared memory,
    // and the child's selection must be visible in the parent.
    pid_t pid = fork();
    if (pid == 0) {
        s->programmeLists().selectProgramme(4, kServiceTypeDtvData, kT0);
        // _exit ends the child at once, without running the rest of the tests or flushing output
        // buffers inherited from the parent.
        _exit(0);
    }
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(currentNumberAfterZap(*s), 4);

    pid = fork();
    if (pid == 0) {
        // The child ends inside the edit callback, so it never returns from editTimers to release
        // the lock and never reaches the code below. The parent's next call must still come back,
        // with the list intact.
        s->clockAndTimers().editTimers([](TimerSettings&) { _exit(0); });  // dies holding the lock
    }
    waitpid(pid, &status, 0);
    EXPECT_EQ(s->programmeLists().count(kCountDtv), 5);
}

// Each process adds to a counter beside the lock with a read, a pause and a
// write, which loses counts unless the lock excludes the others. Then a holder
// that dies is not reaped yet when the lock is asked for: a zombie holds
// nothing.
TEST(ProcessLock, ExcludesOtherProcessesAndIsTakenFromAHolderThatDied) {
    struct Shared {
        ProcessLock lock;
        int64_t counter;
    };
    // The mapping must be shared and must exist before the forks, or each child would count in its
    // own copy. Anonymous memory starts zeroed and no constructor is run on it, so a ProcessLock
    // of zero bytes has to be a valid unlocked lock, and the counter starts at 0.
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* shared = static_cast<Shared*>(mem);
    constexpr int kProcesses = 3;
    constexpr int kRounds = 2000;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int r = 0; r < kRounds; ++r) {
                shared->lock.lock();
                const int64_t seen = shared->counter;
                // In every 64th round the child gives up the processor between the read and the
                // write while holding the lock. This invites the others in at the worst moment, so
                // a lock that fails to exclude them would show up as lost counts.
                if (r % 64 == 0) sched_yield();
                shared->counter = seen + 1;
                shared->lock.unlock();
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status;
        // Waiting for the children first makes sure their writes are finished before the counter
        // is read. The expected total is 3 * 2000 = 6000.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(shared->counter, int64_t(kProcesses) * kRounds);

    // The pipe tells the parent that the lock is held: the child writes its byte after taking it,
    // so the parent cannot get there first.
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        shared->lock.lock();
        _exit(write(held[1], "x", 1) == 1 ? 0 : 1);
    }
    // The parent closes its own write end so that read returns 0 if the child dies before writing.
    // With that end open, read would block forever.
    close(held[1]);
    char byte;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    close(held[0]);
    shared->lock.lock();  // a lock that cannot be taken over hangs here
    // This has to come before waitpid. The holder is dead but not yet reaped, so its process id
    // still exists and cannot have been given to another process.
    EXPECT_TRUE(ProcessLock::processGone(holder));
    shared->lock.unlock();
    int status;
    waitpid(holder, &status, 0);
    // The reverse check: a process that is running, here the test itself, must not be reported as
    // gone.
    EXPECT_FALSE(ProcessLock::processGone(getpid()));
    munmap(mem, sizeof(Shared));
}
