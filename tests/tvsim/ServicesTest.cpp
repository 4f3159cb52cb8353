// The simulated services through the real clients: channel lists, the clock
// and timers, faults that kill a service, and a refused scenario.
#include "PrivateServiceManager.h"
#include "SimulatedTv.h"
#include "Waits.h"

#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <channelmanager/ChannelManager.h>
#include <timermanager/TimerManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

TV_USE_PRIVATE_BINDER_DIR();

using namespace android;
using namespace std::chrono_literals;

namespace {

// ATV 2, 3; DTV 1 tv (id 40000), 2 radio, 3 data, 4 tv scrambled. Zaps show at once.
const char* const kScenario = R"({
  "clock": {"start": "2026-12-20T21:00:00", "timeZone": "+01:00"},
  "zap": {"showsAfterMs": 0},
  "atv": {"programmes": [{"number": 2, "name": "ATV-E2", "frequencyKHz": 48250},
                         {"number": 3, "name": "ATV-E5", "frequencyKHz": 175250}]},
  "dtv": {"current": 1, "programmes": [
    {"number": 1, "name": "First HD", "frequencyKHz": 506000, "progId": 40000, "serviceId": 1001,
     "transportStreamId": 7, "majorNum": 65535, "rfChannel": 25},
    {"number": 2, "name": "Classic Radio", "frequencyKHz": 522000, "service": "radio"},
    {"number": 3, "name": "Guide", "frequencyKHz": 522000, "service": "data"},
    {"number": 4, "name": "Cinema Plus", "frequencyKHz": 754000, "scrambled": true}]}
})";

// Records events; wait() blocks until one with the given number arrived.
class Events {
public:
    // Called from binder threads while the test thread waits or counts, so the list is touched
    // only under the lock.
    void add(const std::string& name, int32_t a, int32_t b, int32_t c) {
        std::lock_guard<std::mutex> lock(mMutex);
        mSeen.push_back({name, a, b, c});
        mChanged.notify_all();
    }
    // Searches all events recorded so far, so one that arrived before the call is found at once
    // and a fast service cannot slip past the test. Nothing is consumed: waiting again for the
    // same name returns the first match again, with its values. On a timeout the result is false
    // and args stays as it was.
    bool wait(const std::string& name, std::vector<int32_t>* args = nullptr) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, testsupport::kEventTimeout, [&] {
            for (const Seen& s : mSeen)
                if (s.name == name) {
                    if (args) *args = {s.a, s.b, s.c};
                    return true;
                }
            return false;
        });
    }
    // Tells how many have arrived up to now, without waiting. Call it after wait() for an event
    // that must have come by then.
    int count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mMutex);
        int n = 0;
        for (const Seen& s : mSeen) n += s.name == name;
        return n;
    }

private:
    struct Seen {
        std::string name;
        int32_t a, b, c;
    };
    std::mutex mMutex;
    std::condition_variable mChanged;
    // Guarded by mMutex. Events are appended and never removed, which is what lets wait() look
    // back.
    std::vector<Seen> mSeen;
};

// The listener half receives the callbacks and the Events half records them. The short names given
// to add() are the ones the tests pass to wait().
class ChannelEvents : public ChannelManagerListener, public Events {
public:
    void PostEvent_JqServiceDeadth(int32_t a, int32_t b, int32_t c) override { add("death", a, b, c); }
    void PostEvent_Template(int32_t a, int32_t b, int32_t c) override { add("template", a, b, c); }
};

// The interface has many callbacks, but just four are recorded: epgTimeUp, recordStart, clock and
// death. Waiting for another name runs into the timeout until its override calls add().
class TimerEvents : public TimerManagerListener, public Events {
public:
    void notify(int32_t, int32_t, int32_t) override {}
    void PostEvent_Template(int32_t, int32_t, int32_t) override {}
    void PostEvent_DestroyCountDown(int32_t, int32_t, int32_t) override {}
    void PostEvent_OneSecondBeat(int32_t, int32_t, int32_t) override {}
    void PostEvent_LastMinuteWarn(int32_t, int32_t, int32_t) override {}
    void PostEvent_UpdateLastMinute(int32_t, int32_t, int32_t) override {}
    void PostEvent_SignalLock(int32_t, int32_t, int32_t) override {}
    void PostEvent_EpgTimeUp(int32_t a, int32_t b, int32_t c) override { add("epgTimeUp", a, b, c); }
    void PostEvent_EpgTimerCountDown(int32_t, int32_t, int32_t) override {}
    void PostEvent_EpgTimerRecordStart(int32_t a, int32_t b, int32_t c) override { add("recordStart", a, b, c); }
    void PostEvent_PvrNotifyRecordStop(int32_t, int32_t, int32_t) override {}
    void PostEvent_OadTimeScan(int32_t, int32_t, int32_t) override {}
    void PostEvent_Power(int32_t, int32_t, int32_t) override {}
    void PostEvent_SystemClkChg(int32_t a, int32_t b, int32_t c) override { add("clock", a, b, c); }
    void PostEvent_JqServiceDeadth(int32_t a, int32_t b, int32_t c) override { add("death", a, b, c); }
};

// gtest builds a new fixture for each test, so each one has its own simulated TV and a service
// killed in one test does not affect the next.
class SimulatedServices : public ::testing::Test {
protected:
    // Callbacks and death notices come in as binder calls to this process. The pool supplies
    // threads to take them while the test thread is blocked in wait().
    void SetUp() override { ProcessState::self()->startThreadPool(); }
    testsupport::SimulatedTv tv;
};

}  // namespace

TEST_F(SimulatedServices, ChannelManagerCountsDescribesAndSteps) {
    ASSERT_TRUE(tv.start(kScenario)) << tv.output();
    sp<ChannelManager> cm = ChannelManager::connect();
    ASSERT_NE(cm, nullptr);
    sp<ChannelEvents> events = new ChannelEvents();
    cm->setListener(events);

    // The six programmes are two analogue and four digital, and the digital ones are two tv, one
    // radio and one data. A type that does not exist counts as 0.
    const std::pair<int32_t, int32_t> counts[] = {{0, 6}, {1, 2}, {2, 4}, {3, 2}, {4, 1}, {5, 1}, {9, 0}};
    for (const auto& [type, expected] : counts) EXPECT_EQ(cm->getProgramCount(type), expected) << "count type " << type;

    // Full form, by database index: every field as the scenario has it.
    ProgramInfoQueryCriteria query{0, 0, 0};
    ProgramInfo full;
    cm->getProgramInfo(query, 3 /* database index */, &full);
    EXPECT_EQ(full.number, 1);
    EXPECT_EQ(String8(full.serviceName), String8("First HD"));
    EXPECT_EQ(full.frequency, 506000);
    EXPECT_EQ(full.serviceType, 1);
    EXPECT_EQ(full.progId, 40000);
    EXPECT_EQ(full.serviceId, 1001);
    EXPECT_EQ(full.transportStreamId, 7);
    EXPECT_EQ(full.majorNum, 65535);
    // The index counts from 0 within the digital list, so index 0 is programme 1 and index 3,
    // asked for below, is programme 4.
    EXPECT_EQ(full.queryIndex, 0);
    query.queryIndex = 3;
    cm->getProgramInfo(query, 3, &full);
    EXPECT_EQ(full.number, 4);
    EXPECT_TRUE(full.isScramble);

    // Short form: what it does not carry stays the caller's.
    ProgramInfo shortForm;
    // A marker value: it must still be there after the call, since the short form has no frequency
    // to write over it.
    shortForm.frequency = 12345;
    cm->getProgramInfo(1, &shortForm);
    EXPECT_EQ(shortForm.number, 2);
    EXPECT_EQ(String8(shortForm.serviceName), String8("Classic Radio"));
    EXPECT_EQ(shortForm.serviceType, 2);
    EXPECT_EQ(shortForm.frequency, 12345);

    // Selection and stepping, seen in the current form.
    ProgramInfo current;
    cm->getCurrentProgramInfo(&current);
    EXPECT_EQ(current.number, 1);
    // 40000 does not fit in a signed 16-bit value and reads back as 40000 - 65536 = -25536. The
    // full form above returns the same id unharmed.
    EXPECT_EQ(current.progId, -25536);  // the current form keeps 16 bits
    cm->selectProgram(4, 1, 0);
    EXPECT_EQ(cm->getCurrChannelNumber(), 4);
    // From 4, the last digital programme, up leads to 1, and down from 1 leads back to 4. The
    // analogue programmes are not visited.
    cm->programUp(0);  // wraps round the list
    EXPECT_EQ(cm->getCurrChannelNumber(), 1);
    cm->programDown(0);
    EXPECT_EQ(cm->getCurrChannelNumber(), 4);
    // Coming down from 4, it passes over 3, which is data, and stops at 2, the one radio
    // programme.
    cm->programDown(4 /* radio only */);
    EXPECT_EQ(cm->getCurrChannelNumber(), 2);
    // From 2 the first two steps reach 3 and 4. The third has nowhere to go and must stay on 4
    // instead of wrapping to 1.
    cm->programUp(8 /* digital, no wrap */);
    cm->programUp(8);
    cm->programUp(8);
    EXPECT_EQ(cm->getCurrChannelNumber(), 4);
    // Number 3 exists in both lists, so the second argument decides which is meant: 0 here, 1 for
    // the digital selection above.
    cm->selectProgram(3, 0, 0);  // analogue list
    EXPECT_EQ(cm->getCurrChannelNumber(), 3);
    EXPECT_EQ(cm->getProgramCount(1), 2);

    // An edit is told to every client.
    cm->setProgramName(2, 2, 0, String8("Radio Two"));
    String8 name;
    cm->getProgramName(2, 2, 0, name);
    EXPECT_EQ(name, String8("Radio Two"));
    std::vector<int32_t> args;
    // ASSERT, because args is filled only when the event arrived and is compared next.
    ASSERT_TRUE(events->wait("template", &args));
    EXPECT_EQ(args, (std::vector<int32_t>{1, 1, 4}));
}

TEST_F(SimulatedServices, TimerManagerClockRunsFromTheScenarioAndFollowsSettings) {
    ASSERT_TRUE(tv.start(kScenario)) << tv.output();
    sp<TimerManager> timers = TimerManager::connect();
    ASSERT_NE(timers, nullptr);
    sp<TimerEvents> events = new TimerEvents();
    timers->setListener(events);

    ST_TIME now{};
    timers->getStClkTime(now);
    EXPECT_EQ(now.u16Year, 2026);
    EXPECT_EQ(now.u8Month, 12);
    EXPECT_EQ(now.u8Day, 20);
    EXPECT_EQ(now.u8Hour, 21);
    EXPECT_EQ(now.u8Minute, 0);
    // The clock has been running since the scenario started, so the seconds cannot be exact. The
    // test allows 30 for starting and connecting, as does the UTC check below.
    EXPECT_LT(now.u8Second, 30);
    tm clk{};
    // A marker no clock would produce. The call fills the other fields and must leave this one to
    // the caller, as checked below.
    clk.tm_isdst = 5;
    timers->getClkTime(clk);
    // struct tm counts years from 1900 and months from 0, so 2026 is 126 and December is 11.
    EXPECT_EQ(clk.tm_year, 126);
    EXPECT_EQ(clk.tm_mon, 11);
    EXPECT_EQ(clk.tm_hour, 21);
    EXPECT_EQ(clk.tm_wday, 0);  // a Sunday
    EXPECT_EQ(clk.tm_isdst, 5);
    EXPECT_EQ(timers->getTimeZone(), 3600);
    const int32_t utc = timers->getRtcClock();
    // The scenario starts at 21:00 local time in a zone one hour ahead, hence 20:00 UTC.
    EXPECT_GE(utc, 1797796800);  // 20:00 UTC
    EXPECT_LT(utc, 1797796800 + 30);

    // Moves the zone from one hour to two. The instant stays the same and only the local reading
    // changes: 20:00 UTC now shows as 22.
    timers->setTimeZone(7200, false);
    EXPECT_EQ(timers->getClockOffset(), 7200);
    timers->getStClkTime(now);
    EXPECT_EQ(now.u8Hour, 22);
    ASSERT_TRUE(events->wait("clock"));

    ST_TIME newYear{2027, 1, 1, 0, 0, 0};
    timers->setClkTime(newYear, true);
    timers->getStClkTime(now);
    EXPECT_EQ(now.u16Year, 2027);
    EXPECT_EQ(now.u8Hour, 0);
    // 30 February passes as plain numbers but is not a date. The clock must stay in January, where
    // the previous call put it.
    ST_TIME noDay{2027, 2, 30, 0, 0, 0};
    timers->setClkTime(noDay, true);  // no calendar time: ignored
    timers->getStClkTime(now);
    EXPECT_EQ(now.u8Month, 1);

    EXPECT_FALSE(timers->isTimeFormat12Hrs());
    timers->setTimeFormat12Hrs();
    EXPECT_TRUE(timers->isTimeFormat12Hrs());

    // EPG timers: local seconds; checked for the past and for overlaps.
    const uint32_t local = timers->getNextNDayClkTimeInSeconds(0);
    EPG_EVENT_TIMER_INFO reminder{};
    reminder.enTimerType = 1;
    reminder.u32StartTime = local + 3600;
    reminder.u32DurationTime = 1800;
    reminder.u16ServiceNumber = 3;
    reminder.u16MajorNumber = 9;
    // Checking does not store anything. If it did, the add on the next line would overlap it and
    // return 2 instead of 0.
    EXPECT_EQ(timers->isEpgTimerSettingValid(reminder), 0);
    EXPECT_EQ(timers->addEpgEvent(reminder), 0);
    EXPECT_EQ(timers->addEpgEvent(reminder), 2);  // overlaps itself
    EPG_EVENT_TIMER_INFO past = reminder;
    past.u32StartTime = local - 3600;
    // Starts an hour before the present and is refused with 1, a different answer from the 2 for
    // an overlap. The count below stays at one, so neither refused timer was kept.
    EXPECT_EQ(timers->addEpgEvent(past), 1);
    EXPECT_EQ(timers->getEpgTimerEventCount(), 1u);
    // The argument is a span in seconds from now. The timer starts in 3600, which is within 7200
    // but not within 60.
    EXPECT_TRUE(timers->isEpgScheduleRecordRemiderExist(7200));
    EXPECT_FALSE(timers->isEpgScheduleRecordRemiderExist(60));
    EPG_EVENT_TIMER_INFO read{};
    // The stored timer has 9 here, so reading 7 afterwards shows that the field was not written.
    read.u16MajorNumber = 7;
    EXPECT_TRUE(timers->getEpgTimerEventByIndex(read, 0));
    EXPECT_EQ(read.u32StartTime, local + 3600);
    EXPECT_EQ(read.u16ServiceNumber, 3);
    EXPECT_EQ(read.u16MajorNumber, 7);  // the short form leaves it to the caller
    // With one timer stored, index 1 is just past the end.
    EXPECT_FALSE(timers->getEpgTimerEventByIndex(read, 1));
    EXPECT_TRUE(timers->delEpgEvent(0));
    EXPECT_EQ(timers->getEpgTimerEventCount(), 0u);

    // The mode is a step number, not minutes: step 3 reads back as 3 from getSleepModeTime and as
    // 30 from getSleeperState.
    timers->setSleepModeTime(3);  // 30 minutes
    EXPECT_EQ(timers->getSleepModeTime(), 3);
    EXPECT_EQ(timers->getSleeperState(), 30);
}

TEST_F(SimulatedServices, EpgTimersRaiseTheirEventsWhenTheirTimeComes) {
    ASSERT_TRUE(tv.start(kScenario)) << tv.output();
    sp<TimerManager> timers = TimerManager::connect();
    ASSERT_NE(timers, nullptr);
    sp<TimerEvents> events = new TimerEvents();
    timers->setListener(events);

    // The start times are a few seconds ahead of the simulated clock, so they are still in the
    // future when added and come due while the test waits.
    const uint32_t local = timers->getNextNDayClkTimeInSeconds(0);
    EPG_EVENT_TIMER_INFO reminder{};
    reminder.enTimerType = 1;
    reminder.u32StartTime = local + 2;
    reminder.u16ServiceNumber = 3;
    // The copy is made before the duration is set, so the reminder keeps a duration of 0. It
    // therefore does not overlap the recording that starts one second after it.
    EPG_EVENT_TIMER_INFO recording = reminder;
    recording.enTimerType = 2;
    recording.u32StartTime = local + 3;
    recording.u32DurationTime = 60;
    recording.u16ServiceNumber = 4;
    ASSERT_EQ(timers->addEpgEvent(reminder), 0);
    ASSERT_EQ(timers->addEpgEvent(recording), 0);
    // Asked before the recording is due, so none is running yet. The same question after
    // recordStart must be answered with true.
    EXPECT_FALSE(timers->getEpgTimerRecordingProgram(recording));

    std::vector<int32_t> args;
    ASSERT_TRUE(events->wait("epgTimeUp", &args));
    // The last value is the service number of the timer, 3 for the reminder and 4 for the
    // recording below.
    EXPECT_EQ(args, (std::vector<int32_t>{0, 0, 3}));
    ASSERT_TRUE(events->wait("recordStart", &args));
    EXPECT_EQ(args, (std::vector<int32_t>{0, 1, 4}));
    EPG_EVENT_TIMER_INFO running{};
    // The recording lasts 60 seconds, so it is still running when asked right after its start.
    EXPECT_TRUE(timers->getEpgTimerRecordingProgram(running));
    EXPECT_EQ(running.u16ServiceNumber, 4);
    // Counted after the later recordStart has arrived, which leaves about a second for a repeated
    // reminder to show up.
    EXPECT_EQ(events->count("epgTimeUp"), 1);  // told once
}

TEST_F(SimulatedServices, AServiceThatDiesOnACallIsSeenDeadAndCanBeRestarted) {
    // Set before the start so that the launched processes inherit it, and removed right after so
    // that later tests run without it. The result of start() is kept and asserted after unsetenv,
    // because an ASSERT returns at once and would leave the variable set.
    setenv("TVSIM_TRACE_CALLS", "1", 1);  // every served call is printed too
    // Cuts the scenario at its last closing brace, the one of the whole object, and appends the
    // faults and a new closing brace. The other fault tests do the same.
    const bool started = tv.start(std::string(kScenario).substr(0, std::string(kScenario).rfind('}')) +
                                  R"(, "faults": [{"kind": "serviceDies", "service": "orvan.channelManager",
                                                   "onCall": "getProgramCount", "count": 2}]})");
    unsetenv("TVSIM_TRACE_CALLS");
    ASSERT_TRUE(started) << tv.output();
    sp<ChannelManager> cm = ChannelManager::connect();
    ASSERT_NE(cm, nullptr);
    sp<ChannelEvents> events = new ChannelEvents();
    cm->setListener(events);

    EXPECT_EQ(cm->getProgramCount(2), 4);
    // The fault counts calls of this operation: the first is answered, the second kills the
    // process. The client then has no reply and returns 0.
    EXPECT_EQ(cm->getProgramCount(2), 0);  // died instead of answering
    ASSERT_TRUE(events->wait("death"));
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.channelManager dies on call 2 of getProgramCount (scenario fault)\n"));
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.channelManager serves connect\n"));
    // The call that kills the service is traced as well, so the line is expected twice, once for
    // each call above.
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.channelManager serves getProgramCount\n", testsupport::kEventTimeoutMs, 2));
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.channelManager died (killed by signal 9 (Killed))\n"));
    EXPECT_EQ(cm->getProgramCount(2), 0);  // the client stays disconnected

    EXPECT_EQ(tv.control("restart orvan.channelManager"), 0);
    // The first registration line came from the original start, so the second one has to be
    // awaited before connecting.
    ASSERT_TRUE(tv.waitForOutput("tvsim: orvan.channelManager registered\n", testsupport::kEventTimeoutMs, 2));
    sp<ChannelManager> again = ChannelManager::connect();
    ASSERT_NE(again, nullptr);
    // Asked twice, because the fault struck on the second call. A restarted service that still had
    // it would fail on the next line.
    EXPECT_EQ(again->getProgramCount(2), 4);
    EXPECT_EQ(again->getProgramCount(2), 4);  // restarted without the fault
}

TEST_F(SimulatedServices, AServiceDiesAtItsMoment) {
    // Taken before the start. The service cannot begin counting earlier than this, so the 1500 ms
    // below hold as a lower limit however long the start takes.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(tv.start(std::string(kScenario).substr(0, std::string(kScenario).rfind('}')) +
                         R"(, "faults": [{"kind": "serviceDies", "service": "orvan.TimerManager", "atMs": 1500}]})"))
        << tv.output();
    sp<TimerManager> timers = TimerManager::connect();
    ASSERT_NE(timers, nullptr);
    sp<TimerEvents> events = new TimerEvents();
    timers->setListener(events);
    // Shows that the service answered before its moment came. Connecting and this call have to be
    // done by then.
    EXPECT_EQ(timers->getTimeZone(), 3600);
    ASSERT_TRUE(events->wait("death"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.TimerManager dies now (scenario fault)\n"));
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.TimerManager died (killed by signal 9 (Killed))\n"));
}

TEST_F(SimulatedServices, KillingAServiceByNameReachesItsClients) {
    ASSERT_TRUE(tv.start(kScenario)) << tv.output();
    sp<TimerManager> timers = TimerManager::connect();
    ASSERT_NE(timers, nullptr);
    sp<TimerEvents> events = new TimerEvents();
    timers->setListener(events);
    EXPECT_EQ(timers->getTimeZone(), 3600);

    EXPECT_EQ(tv.control("kill orvan.TimerManager"), 0);
    // The client learns of the death through its listener, without making a call. Waiting for that
    // first means the getTimeZone below meets a client that already knows.
    ASSERT_TRUE(events->wait("death"));
    EXPECT_EQ(events->count("death"), 1);
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.TimerManager died (killed by signal 9 (Killed))\n"));
    // The same call gave 3600 before the kill.
    EXPECT_EQ(timers->getTimeZone(), -1);  // the client's not-connected answer
    // The channel manager runs on, on the same state.
    sp<ChannelManager> cm = ChannelManager::connect();
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->getProgramCount(0), 6);
}

TEST_F(SimulatedServices, ASlowServiceRegistersLate) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(tv.start(std::string(kScenario).substr(0, std::string(kScenario).rfind('}')) +
                         R"(, "faults": [{"kind": "slowRegistration", "service": "orvan.TimerManager", "delayMs": 1500}]})"))
        << tv.output();
    // start() returns once the services are up, so the delay of the slow one is contained in the
    // time it took.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    const std::string out = tv.output();
    // The output is in order of time, so the smaller position is the earlier registration. The
    // delay of one service must not hold up the other.
    EXPECT_LT(out.find("orvan.channelManager registered"), out.find("orvan.TimerManager registered"));
}

TEST_F(SimulatedServices, ServicesRegisterAgainWithARestartedServiceManager) {
    ASSERT_TRUE(tv.start(kScenario)) << tv.output();
    // SIGKILL, as a crash would, then a new one through the launcher.
    ASSERT_EQ(tv.control("kill servicemanager"), 0);
    // The death has to be seen before the restart is asked for, so that the new service manager
    // does not meet the old one still running.
    ASSERT_TRUE(tv.waitForOutput("tvsim: servicemanager died (killed by signal 9 (Killed))\n")) << tv.output();
    ASSERT_EQ(tv.control("restart servicemanager"), 0);
    // The services themselves keep running. Each has to notice the loss and register again on its
    // own, and each prints a line for both steps.
    for (const char* name :
         {"orvan.channelManager", "orvan.TimerManager", "orvan.ScanManagerImpl", "orvan.PlayerImpl", "orvan.TvManager"}) {
        EXPECT_TRUE(tv.waitForOutput(std::string("tvsim: ") + name + " lost its registration: the service manager died"))
            << tv.output();
        EXPECT_TRUE(tv.waitForOutput(std::string("tvsim: ") + name + " registered again\n")) << tv.output();
    }
    const sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    // checkService looks once and returns null if the name is absent, whereas getService would
    // keep trying for a while. The lines awaited above make one look enough.
    EXPECT_NE(sm->checkService(String16("orvan.channelManager")), nullptr);
    EXPECT_NE(sm->checkService(String16("orvan.TimerManager")), nullptr);
    EXPECT_NE(sm->checkService(String16("orvan.ScanManagerImpl")), nullptr);
    EXPECT_NE(sm->checkService(String16("orvan.PlayerImpl")), nullptr);
    EXPECT_NE(sm->checkService(String16("orvan.TvManager")), nullptr);
    EXPECT_NE(tv.controlAnswer("status").find("orvan.channelManager registered pid"), std::string::npos);
    sp<ChannelManager> cm = ChannelManager::connect();
    ASSERT_NE(cm, nullptr);
    // Not just listed but usable: a new client gets its answer through the new service manager.
    EXPECT_EQ(cm->getProgramCount(2), 4);
}

TEST_F(SimulatedServices, ABrokenScenarioIsRefusedBeforeAnythingStarts) {
    EXPECT_FALSE(tv.start(R"({"dtv": {"programmes": [{"number": 1, "name": "A"}]}})", 5000));
    // WEXITSTATUS has a meaning only for a process that exited by itself, so WIFEXITED is asked
    // first. A refused scenario ends the launcher with status 2, not with a signal.
    EXPECT_TRUE(WIFEXITED(tv.exitStatus()) && WEXITSTATUS(tv.exitStatus()) == 2);
    // Compared as a whole, so a startup message printed before or after the refusal would fail the
    // test as well.
    EXPECT_EQ(tv.output(), "tvsim: " + tv.scenarioPath() + ": /dtv/programmes/0: missing required key \"frequencyKHz\"\n");
    // Not even the service manager was started.
    const sp<IServiceManager> sm = defaultServiceManager();
    // With no service manager running there may be no object to ask, so null passes. If there is
    // one, the service must not be registered with it.
    EXPECT_TRUE(sm == nullptr || sm->checkService(String16("orvan.channelManager")) == nullptr);
}
