// TimerManager against a real service process through the runtime: each of
// the fourteen event codes reaches the listener operation of its name, the
// death reaches the fifteenth slot after the proxy is gone; and the fixed
// answers of every operation when the client is not connected.
#include <binder/ProcessState.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "CaptureStdout.h"
#include "PrivateServiceManager.h"
#include "timermanager/TimerManager.h"
#include "Waits.h"

// Each fixture test starts its own service process, connects through the private service manager
// and gives the client a recording listener. A test then calls an operation, and
// setSleepTime(code) makes the service call back with that code, so one call covers the request
// path and the event path. Callbacks can run on a binder thread, so the listener's event list and
// its client reference are guarded by one mutex. The last test needs no service: it checks a
// client that was never connected.
TV_USE_PRIVATE_SERVICE_MANAGER();

using namespace android;
using namespace testsupport;

namespace {

// Records (slot, values); slots numbered in the listener's order from 1.
class RecordingListener : public TimerManagerListener {
public:
    struct Event {
        int slot;
        int32_t a, b, c;
    };
    // Written under the mutex together with the slot 15 event, so a test that has seen that event
    // through events() also sees this value.
    int32_t timeZoneAtDeath = 0;

    // The client to ask, on the death event, whether it still has a proxy.
    void watch(const sp<TimerManager>& c) {
        // The death callback can read mClient on another thread, hence the lock for a plain
        // assignment.
        std::lock_guard<std::mutex> g(mMutex);
        mClient = c;
    }

    void notify(int32_t a, int32_t b, int32_t c) override { add(1, a, b, c); }
    void PostEvent_Template(int32_t a, int32_t b, int32_t c) override { add(2, a, b, c); }
    void PostEvent_DestroyCountDown(int32_t a, int32_t b, int32_t c) override { add(3, a, b, c); }
    void PostEvent_OneSecondBeat(int32_t a, int32_t b, int32_t c) override { add(4, a, b, c); }
    void PostEvent_LastMinuteWarn(int32_t a, int32_t b, int32_t c) override { add(5, a, b, c); }
    void PostEvent_UpdateLastMinute(int32_t a, int32_t b, int32_t c) override { add(6, a, b, c); }
    void PostEvent_SignalLock(int32_t a, int32_t b, int32_t c) override { add(7, a, b, c); }
    void PostEvent_EpgTimeUp(int32_t a, int32_t b, int32_t c) override { add(8, a, b, c); }
    void PostEvent_EpgTimerCountDown(int32_t a, int32_t b, int32_t c) override { add(9, a, b, c); }
    void PostEvent_EpgTimerRecordStart(int32_t a, int32_t b, int32_t c) override { add(10, a, b, c); }
    void PostEvent_PvrNotifyRecordStop(int32_t a, int32_t b, int32_t c) override { add(11, a, b, c); }
    void PostEvent_OadTimeScan(int32_t a, int32_t b, int32_t c) override { add(12, a, b, c); }
    void PostEvent_Power(int32_t a, int32_t b, int32_t c) override { add(13, a, b, c); }
    void PostEvent_SystemClkChg(int32_t a, int32_t b, int32_t c) override { add(14, a, b, c); }
    // Asks the client first and records afterwards, so the event becomes visible only once the
    // answer is stored. The client is copied out under the lock and called without it: std::mutex
    // is not recursive, and a call that led back into this listener would otherwise block.
    void PostEvent_JqServiceDeadth(int32_t a, int32_t b, int32_t c) override {
        sp<TimerManager> client;
        {
            std::lock_guard<std::mutex> g(mMutex);
            client = mClient;
        }
        // 0 means that no client was being watched, 8 is what the running service answers, and -1
        // is the answer of a client without a connection, so the three cases stay apart.
        const int32_t zone = client != nullptr ? client->getTimeZone() : 0;
        std::lock_guard<std::mutex> g(mMutex);
        timeZoneAtDeath = zone;
        mEvents.push_back({15, a, b, c});
    }

    // Returns a copy, so a test can index the result while further events arrive.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(mMutex);
        return mEvents;
    }

private:
    void add(int slot, int32_t a, int32_t b, int32_t c) {
        std::lock_guard<std::mutex> g(mMutex);
        mEvents.push_back({slot, a, b, c});
    }
    std::mutex mMutex;
    std::vector<Event> mEvents;
    // A strong reference: while it is set, the listener keeps the client alive.
    sp<TimerManager> mClient;
};

class TimerManagerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives the process threads that receive incoming calls and death notices. The death test
        // only sleeps and polls, so its notice needs such a thread.
        ProcessState::self()->startThreadPool();
        mService = startProgram("timermanager_test_service", {}, serviceManager().dir() + "/service.log");
        // checkService asks once without retrying, so the waiting is done here. The result is not
        // examined: the check after connect() decides whether the test goes on.
        testsupport::waitUntil(
                [] { return defaultServiceManager()->checkService(String16("orvan.TimerManager")) != nullptr; });
        captureStdout([&] { mClient = TimerManager::connect(); });
        // A fatal failure here skips the test body, but TearDown still runs and stops the service.
        ASSERT_NE(mClient, nullptr);
        mClient->setListener(mListener);
    }
    void TearDown() override { stopProgram(mService); }

    pid_t mService = -1;
    sp<TimerManager> mClient;
    // GoogleTest builds a new fixture for every test, so each starts with an empty event list.
    sp<RecordingListener> mListener = new RecordingListener();
};

// Code 3, for example, must arrive in slot 3 as (30, 31, 32) and sit at index 2. The list is read
// without waiting, which relies on both directions being two-way calls: the service sends its
// callback with flags 0 and returns from setSleepTime only after the callback has been answered.
TEST_F(TimerManagerClientTest, EachEventCodeReachesItsListenerOperationUnchanged) {
    for (int32_t code = 1; code <= 14; ++code) mClient->setSleepTime(code);  // the service sends code
    const auto events = mListener->events();
    // Fatal, because the loop below indexes the list up to 13.
    ASSERT_EQ(events.size(), 14u);
    for (int32_t code = 1; code <= 14; ++code) {
        SCOPED_TRACE(code);
        const auto& e = events[code - 1];
        EXPECT_EQ(e.slot, code);
        EXPECT_EQ(e.a, code * 10);
        EXPECT_EQ(e.b, code * 10 + 1);
        EXPECT_EQ(e.c, code * 10 + 2);
    }
}

// 42 is 0x2a, the value expected in the log line. The line is printed by this process while it
// handles the callback, so the capture has to surround the setSleepTime call.
TEST_F(TimerManagerClientTest, UnknownEventCodeIsLoggedAndDropped) {
    const std::string out = captureStdout([&] { mClient->setSleepTime(42); });
    EXPECT_NE(out.find("W/ITimerManagerClient"), std::string::npos) << out;
    EXPECT_NE(out.find("): Receive unknown code(0000002a)\n"), std::string::npos) << out;
    EXPECT_TRUE(mListener->events().empty());
}

TEST_F(TimerManagerClientTest, OperationsReachTheService) {
    EXPECT_EQ(mClient->getTimeZone(), 8);
    tm t{};
    // Preset to a value the service never sets, to show that getClkTime leaves this field alone.
    // The year 126 below counts from 1900, so it stands for 2026.
    t.tm_isdst = 1;
    mClient->getClkTime(t);
    EXPECT_EQ(t.tm_year, 126);
    EXPECT_EQ(t.tm_hour, 21);
    EXPECT_EQ(t.tm_isdst, 1);
    const ST_TIME someTime{2026, 12, 20, 21, 0, 0};
    // 4000000000 is above the signed 32-bit maximum of 2147483647 and must still come back whole.
    EXPECT_EQ(mClient->convertStTime2Seconds(&someTime), 4000000000u);
    EXPECT_EQ(mClient->getSleepModeTime(), 30);
    // An unconnected client answers true here, so false can only have come from the service.
    EXPECT_FALSE(mClient->isTimeFormat12Hrs());
}

TEST_F(TimerManagerClientTest, DeathReachesTheLastSlotWithZerosAfterTheProxyIsGone) {
    mListener->watch(mClient);
    stopProgram(mService);
    // Keeps TearDown from stopping the old pid a second time, when the system may have given it to
    // another process.
    mService = -1;
    testsupport::waitUntil([&] { return !mListener->events().empty(); });
    usleep(200000);  // a second death event would have come by now
    const auto events = mListener->events();
    // Catches both outcomes: an empty list if the wait above ran out, and two entries if the death
    // was reported twice.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].slot, 15);
    EXPECT_EQ(events[0].a, 0);
    EXPECT_EQ(events[0].b, 0);
    EXPECT_EQ(events[0].c, 0);
    EXPECT_EQ(mListener->timeZoneAtDeath, -1);  // already not connected
    // Drops the listener's strong reference, so it no longer prolongs the client's life.
    mListener->watch(nullptr);
}

TEST(TimerManagerNotConnectedTest, FixedAnswersWithoutSendingOrPrinting) {
    sp<TimerManager> t = new TimerManager();
    EPG_EVENT_TIMER_INFO e{};
    e.u16MajorNumber = 7;
    ST_TIME st{2020, 1, 1, 0, 0, 0};
    tm clock{};
    clock.tm_year = 99;
    int32_t a = 5, b = 6, boot = 7;
    uint32_t c = 8;
    TimerOnTimeTvDes d{1, 2, 3};
    const struct {
        const char* what;
        std::function<int64_t()> run;
        // 64 bits wide, so that an unsigned 4294967295 is not mistaken for -1. Operations without
        // a result return 0 from their lambda and are judged by the output and by the arguments
        // checked after the loop.
        int64_t expected;
    } cases[] = {
        {"addEpgEvent", [&] { return t->addEpgEvent(e); }, -1},
        {"getSleeperState", [&] { return t->getSleeperState(); }, -1},
        {"getTimeZone", [&] { return t->getTimeZone(); }, -1},
        {"isEpgTimerSettingValid", [&] { return t->isEpgTimerSettingValid(e); }, -1},
        {"getLinuxTimeSource", [&] { return t->getLinuxTimeSource(); }, -1},
        {"getRtcClock", [&] { return t->getRtcClock(); }, -1},
        {"getClockOffset", [&] { return t->getClockOffset(); }, -1},
        {"convertStTime2Seconds", [&] { return t->convertStTime2Seconds(&st); }, 0},
        {"getEpgTimerEventCount", [&] { return t->getEpgTimerEventCount(); }, 0},
        {"getNextNDayClkTimeInSeconds", [&] { return t->getNextNDayClkTimeInSeconds(1); }, 0},
        {"getSleepModeTime", [&] { return t->getSleepModeTime(); }, 0},
        {"delAllEpgEvent", [&] { return t->delAllEpgEvent(); }, 0},
        {"delEpgEvent", [&] { return t->delEpgEvent(1); }, 0},
        {"getEpgTimerEventByIndex", [&] { return t->getEpgTimerEventByIndex(e, 0); }, 0},
        {"getEpgTimerRecordingProgram", [&] { return t->getEpgTimerRecordingProgram(e); }, 0},
        {"isEpgScheduleRecordRemiderExist", [&] { return t->isEpgScheduleRecordRemiderExist(1); }, 0},
        {"deletePastEpgTimer", [&] { return t->deletePastEpgTimer(); }, 0},
        {"execEpgTimerAction", [&] { return t->execEpgTimerAction(); }, 0},
        {"getDaylightSavingState", [&] { return t->getDaylightSavingState(); }, 0},
        {"isTimeFormat12Hrs", [&] { return t->isTimeFormat12Hrs(); }, 1},
        {"setLinuxTimeSource", [&] { return t->setLinuxTimeSource(1); }, 0},  // a failure, not success
        {"getClkTime", [&] { t->getClkTime(clock); return 0; }, 0},
        {"convertSeconds2StTime", [&] { t->convertSeconds2StTime(5, &st); return 0; }, 0},
        {"getUTCTimeOffset", [&] { t->getUTCTimeOffset(a, b, c); return 0; }, 0},
        {"getOnTime", [&] { t->getOnTime(st, a, d, boot); return 0; }, 0},
        {"setOnTime", [&] { t->setOnTime(st, 1, d, true, true, 1); return 0; }, 0},
        {"setDaylightSavingState", [&] { t->setDaylightSavingState(true); return 0; }, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // 99 is no case's expected value, so a lambda that did not run would show.
        int64_t result = 99;
        EXPECT_EQ(captureStdout([&] { result = k.run(); }), "");
        EXPECT_EQ(result, k.expected);
    }
    // Out-parameters must keep what the caller put in them. The four integers still add up to 5 +
    // 6 + 7 + 8 = 26.
    EXPECT_EQ(clock.tm_year, 99);
    EXPECT_EQ(st.u16Year, 2020);
    EXPECT_EQ(e.u16MajorNumber, 7);
    EXPECT_EQ(a + b + boot + static_cast<int32_t>(c), 26);
    EXPECT_EQ(d.u16ChNo, 2);
    t->disconnect();
}

}  // namespace
