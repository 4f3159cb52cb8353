// The TV service facade in this process against the simulated TV: start-up,
// the fixed arguments and narrowings of its operations, and what it answers
// for a client that is not connected.
#include "AT_ServiceManager.h"
#include "CaptureStdout.h"
#include "SimulatedTv.h"
#include "Waits.h"

#include <playerimpl/PlayerImpl.h>
#include <scanmanagerimpl/ScanManagerImpl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>
#include <string>

namespace {

TV_USE_PRIVATE_BINDER_DIR();

const char* const kScenario = R"({
  "clock": { "start": "2026-12-20T21:30:15", "timeZone": "+01:00" },
  "input": { "source": "DTV" },
  "atv": { "current": 3, "programmes": [
    { "number": 2, "name": "ATV-E2", "frequencyKHz": 48250 },
    { "number": 3, "name": "ATV-E5", "frequencyKHz": 175250 } ] },
  "dtv": { "current": 1, "programmes": [
    { "number": 1, "name": "First HD", "frequencyKHz": 506000 },
    { "number": 12, "name": "Twelve", "frequencyKHz": 522000 },
    { "number": 257, "name": "Far", "frequencyKHz": 754000 } ] },
  "zap": { "showsAfterMs": 0 },
  "scans": { "atv": { "eventIntervalMs": 20, "events": 3, "finds": [
    { "number": 1, "name": "Below", "frequencyKHz": 44000 },
    { "number": 2, "name": "Inside", "frequencyKHz": 303250 },
    { "number": 3, "name": "Above", "frequencyKHz": 880000 } ] },
    "dtv": { "eventIntervalMs": 20, "events": 3 } }
})";

// A facade of the test's own: the singleton, made afresh.
AT_ServiceManager* freshFacade() {
    AT_ServiceManager::ReleaseInstance();
    return AT_ServiceManager::GetInstance();
}

ProgramInfo current(AT_ServiceManager* facade) {
    ProgramInfo info;
    facade->getProgramInfo(ProgramInfoQueryCriteria{}, E_INFO_CURRENT, &info);
    return info;
}

// Never connected (start-up did not reach any service, and none is
// registered): every operation sends nothing, answers its zero value, leaves
// out-parameters alone, and says in one line which service and call failed.
TEST(FacadeNotConnected, AnswersFailureSendsNothingAndLeavesOutParametersAlone) {
    AT_ServiceManager* facade = freshFacade();
    ProgramInfo info;
    info.number = 77;
    info.serviceName = android::String8("untouched");
    tm clock;
    memset(&clock, 0x5a, sizeof clock);
    tm before = clock;
    std::string expected;
    auto failed = [&](const char* service, const char* call) {
        EXPECT_TRUE(facade->callFailed()) << call;
        expected += std::string("autotest: ") + service + " " + call + " failed: not connected\n";
    };
    const char* tv = "orvan.TvManager";
    const char* player = "orvan.PlayerImpl";
    const char* scan = "orvan.ScanManagerImpl";
    const char* channels = "orvan.channelManager";
    const std::string out = testsupport::captureStdout([&] {
        EXPECT_FALSE(facade->setInputSource(EN_AT_INPUT_SOURCE_DTV));
        failed(tv, "setInputSource");
        EXPECT_EQ(facade->getCurrentInputSource(), -1);
        failed(tv, "getCurrentInputSource");
        EXPECT_EQ(facade->getCurrentDtvRoute(), -1);
        failed(tv, "getCurrentDtvRoute");
        EXPECT_FALSE(facade->setCountry(EN_AT_GERMANY));
        failed(player, "setCountry");
        EXPECT_FALSE(facade->playCurrentProgram());
        failed(player, "playCurrentProgram");
        EXPECT_FALSE(facade->switchDtvRoute(1));
        failed(player, "switchDtvRoute");
        EXPECT_FALSE(facade->isSignalStable());
        failed(player, "isSignalStable");
        EXPECT_FALSE(facade->setATVAutoTuningStart());
        failed(scan, "setAutoTuningStart");
        facade->setATVAutoTuningEnd();
        failed(scan, "setAutoTuningEnd");
        EXPECT_FALSE(facade->setDTVAutoTuningStart());
        failed(scan, "startAutoScan");
        EXPECT_FALSE(facade->setDVBCAutoTuningStart());
        failed(scan, "startFullScan");
        facade->setDTVAutoTuningEnd();
        failed(scan, "stopScan");
        EXPECT_FALSE(facade->setScanParam(6875, E_CAB_QAM64, 0, 0, 0, false));
        failed(scan, "setScanParam");
        EXPECT_FALSE(facade->changeToFirstService(E_QZRV_FIRST_SERVICE_DTV, 4));
        failed(channels, "changeToFirstService");
        EXPECT_EQ(facade->getProgramCount(E_COUNT_DTV), 0);
        failed(channels, "getProgramCount");
        facade->getProgramInfo(ProgramInfoQueryCriteria{}, E_INFO_CURRENT, &info);
        failed(channels, "getProgramInfo");
        facade->programSel(12, 257);
        failed(channels, "selectProgram");
        facade->selectProgram(1, 0, 0);
        failed(channels, "selectProgram");
        facade->programDown(E_PROG_LOOP_ALL);
        failed(channels, "programDown");
        facade->programUp(E_PROG_LOOP_ALL);
        failed(channels, "programUp");
        EXPECT_EQ(facade->getCurrChannelNumber(), 0);
        failed(channels, "getCurrChannelNumber");
        facade->getClkTime(clock);
        failed("orvan.TimerManager", "getClkTime");
        EXPECT_STREQ(facade->scanEndLostCause(), "the binder thread pool that receives service events never started");
    });
    EXPECT_EQ(out, expected);
    EXPECT_EQ(info.number, 77);
    EXPECT_STREQ(info.serviceName.c_str(), "untouched");
    EXPECT_EQ(memcmp(&clock, &before, sizeof clock), 0);
}

class FacadeConnected : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mTv.start(kScenario)) << mTv.output();
        mFacade = freshFacade();
        mStartUp = testsupport::captureStdout([&] { mResult = mFacade->initService(); });
    }
    // The services' last events (a scan stopped) are handled on pool threads
    // before the process exits and destroys the interface descriptors they
    // read: let them come, then take the clients' locks, which each event
    // takes after its read, so the exit is ordered after them.
    void TearDown() override {
        if (mFacade == nullptr) return;  // the set never came up: nothing was connected
        usleep(300000);
        android::ScanManagerImpl::getScanManagerImplService();
        android::PlayerImpl::getPlayerImplService();
    }
    testsupport::SimulatedTv mTv;
    AT_ServiceManager* mFacade = nullptr;
    std::string mStartUp;
    int mResult = -2;
};

TEST_F(FacadeConnected, OperationsReachTheirClientsWithTheirNarrowings) {
    EXPECT_EQ(mResult, 0) << mStartUp;
    EXPECT_EQ(mStartUp.find("Fail to connect"), std::string::npos) << mStartUp;

    // The TV manager: source and route.
    EXPECT_EQ(mFacade->getCurrentInputSource(), EN_AT_INPUT_SOURCE_DTV);
    EXPECT_TRUE(mFacade->setInputSource(EN_AT_INPUT_SOURCE_ATV));
    EXPECT_EQ(mFacade->getCurrentInputSource(), EN_AT_INPUT_SOURCE_ATV);
    EXPECT_TRUE(mFacade->setInputSource(EN_AT_INPUT_SOURCE_DTV));
    EXPECT_EQ(mFacade->getCurrentDtvRoute(), 0);

    EXPECT_EQ(mFacade->getProgramCount(E_COUNT_DTV), 3);
    EXPECT_EQ(mFacade->getProgramCount(E_COUNT_ATV), 2);
    EXPECT_EQ(mFacade->getCurrChannelNumber(), 1);

    // 257 is service type 1 once cut to 8 bits; the programme id is 0.
    mFacade->programSel(12, 257);
    EXPECT_EQ(current(mFacade).number, 12);
    EXPECT_EQ(current(mFacade).serviceType, 1);

    mFacade->programUp(E_PROG_LOOP_ALL);
    EXPECT_EQ(current(mFacade).number, 257);
    mFacade->programDown(E_PROG_LOOP_ALL);
    EXPECT_EQ(current(mFacade).number, 12);

    // Type 256 cuts to 0, the analogue list.
    mFacade->selectProgram(2, 256, 0);
    EXPECT_EQ(current(mFacade).number, 2);
    EXPECT_EQ(current(mFacade).serviceType, 0);

    ProgramInfoQueryCriteria byIndex = {};
    byIndex.queryIndex = 1;
    ProgramInfo second;
    mFacade->getProgramInfo(byIndex, E_INFO_DATABASE_INDEX, &second);
    EXPECT_STREQ(second.serviceName.c_str(), "ATV-E5");

    EXPECT_TRUE(mFacade->changeToFirstService(E_QZRV_FIRST_SERVICE_DTV, 4));
    EXPECT_EQ(current(mFacade).number, 1);

    // The set's local time, from the timer manager.
    tm clock = {};
    mFacade->getClkTime(clock);
    EXPECT_EQ(clock.tm_year, 126);
    EXPECT_EQ(clock.tm_mon, 11);
    EXPECT_EQ(clock.tm_mday, 20);
    EXPECT_EQ(clock.tm_hour, 21);

    // The analogue scan covers 45200 to 876250 kHz: it finds only what lies inside.
    mFacade->setATVAutoTuningStart();
    testsupport::waitUntil([&] { return mFacade->getProgramCount(E_COUNT_ATV) == 1; });
    EXPECT_EQ(mFacade->getProgramCount(E_COUNT_ATV), 1);
    mFacade->setATVAutoTuningEnd();

    // The player: country, route, playback and the signal of the programme on screen.
    EXPECT_TRUE(mFacade->setCountry(EN_AT_GERMANY));
    EXPECT_TRUE(mFacade->switchDtvRoute(1));
    EXPECT_EQ(mFacade->getCurrentDtvRoute(), 1);
    EXPECT_FALSE(mFacade->switchDtvRoute(7));
    EXPECT_TRUE(mFacade->playCurrentProgram());
    mFacade->programSel(12, 1);
    testsupport::waitUntil([&] { return mFacade->isSignalStable(); });
    EXPECT_TRUE(mFacade->isSignalStable());
    EXPECT_EQ(mFacade->scanEndLostCause(), nullptr);
    EXPECT_FALSE(mFacade->callFailed());

    // A cable scan needs its parameters first.
    EXPECT_FALSE(mFacade->setDVBCAutoTuningStart());
    EXPECT_FALSE(mFacade->callFailed());  // an answer, not a failure
    EXPECT_TRUE(mFacade->setScanParam(6875, E_CAB_QAM64, 0, 0, 0, false));
    EXPECT_TRUE(mFacade->setDVBCAutoTuningStart());
    mFacade->setDTVAutoTuningEnd();
}

// A service that dies fails the calls made while it is gone at once (no
// lookup: the client's waiting lines never show), and the facade connects it
// again, with its listener, once it is registered again.
TEST_F(FacadeConnected, AServiceGoneFailsAtOnceAndIsUsedAgainOnceBack) {
    ASSERT_EQ(mResult, 0) << mStartUp;
    struct Case {
        const char* service;
        const char* call;
        std::function<bool()> works;
    };
    const Case cases[] = {
        {"orvan.TvManager", "getCurrentInputSource",
         [&] { return mFacade->getCurrentInputSource() == EN_AT_INPUT_SOURCE_DTV; }},
        {"orvan.PlayerImpl", "setCountry", [&] { return mFacade->setCountry(EN_AT_GERMANY); }},
        {"orvan.channelManager", "getProgramCount", [&] { return mFacade->getProgramCount(E_COUNT_DTV) == 3; }},
        {"orvan.ScanManagerImpl", "setScanParam",
         [&] { return mFacade->setScanParam(6875, E_CAB_QAM64, 0, 0, 0, false); }},
        {"orvan.TimerManager", "getClkTime",
         [&] {
             tm clock = {};
             mFacade->getClkTime(clock);
             return clock.tm_year == 126;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        ASSERT_EQ(mTv.control(std::string("kill ") + c.service), 0);
        ASSERT_TRUE(mTv.waitForOutput(std::string("tvsim: ") + c.service + " died"));
        const std::string gone = testsupport::captureStdout([&] {
            EXPECT_FALSE(c.works());
            EXPECT_TRUE(mFacade->callFailed());
            EXPECT_FALSE(c.works());
        });
        const std::string line = std::string("autotest: ") + c.service + " " + c.call + " failed: ";
        EXPECT_NE(gone.find(line + "the service is gone\n"), std::string::npos) << gone;
        EXPECT_EQ(gone.find("waiting"), std::string::npos) << gone;
        if (std::string(c.service) == "orvan.PlayerImpl") {
            EXPECT_STREQ(mFacade->scanEndLostCause(), "the player service is gone");
        }
        if (std::string(c.service) == "orvan.ScanManagerImpl") {
            EXPECT_STREQ(mFacade->scanEndLostCause(), "the scan manager service is gone");
        }

        ASSERT_EQ(mTv.control(std::string("restart ") + c.service), 0);
        ASSERT_TRUE(mTv.waitForOutput(std::string("tvsim: ") + c.service + " registered", testsupport::kEventTimeoutMs, 2)) << mTv.output();
        const std::string back = testsupport::captureStdout([&] {
            EXPECT_TRUE(c.works());
            EXPECT_FALSE(mFacade->callFailed());
        });
        EXPECT_EQ(back.rfind(std::string("autotest: ") + c.service + " is back, connected again\n", 0), 0u) << back;
        EXPECT_EQ(mFacade->scanEndLostCause(), nullptr);
    }
}

// Start-up that did not reach a service (here the last one, the timer
// manager, which registers only after the lookup gave up) leaves the binder
// thread pool unstarted; once the service is registered, the first call to it
// connects it, says so, and starts the pool.
TEST(FacadeStartUp, AServiceThatComesLaterIsConnectedByItsFirstCall) {
    testsupport::SimulatedTv tv;
    // Not ready until the timer manager registers; the facade starts before.
    tv.start(R"({"faults": [{"kind": "slowRegistration", "service": "orvan.TimerManager", "delayMs": 22000}]})",
             3000);
    AT_ServiceManager* facade = freshFacade();
    int result = 0;
    const std::string startUp = testsupport::captureStdout([&] { result = facade->initService(); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(startUp.find("Fail to connect to TimerManager service."), std::string::npos) << startUp;
    EXPECT_STREQ(facade->scanEndLostCause(), "the binder thread pool that receives service events never started");

    // It registers 22 s after its start, from which the facade's start-up took some.
    ASSERT_TRUE(tv.waitForOutput("tvsim: orvan.TimerManager registered", 22000 + testsupport::kEventTimeoutMs))
            << tv.output();
    tm clock = {};
    const std::string first = testsupport::captureStdout([&] { facade->getClkTime(clock); });
    EXPECT_FALSE(facade->callFailed());
    EXPECT_EQ(first, "autotest: orvan.TimerManager is there now, connected\n");
    EXPECT_NE(clock.tm_year, 0);
    EXPECT_EQ(facade->scanEndLostCause(), nullptr);
    const std::string second = testsupport::captureStdout([&] { facade->getClkTime(clock); });
    EXPECT_EQ(second, "");
}

}  // namespace
