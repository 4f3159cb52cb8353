// The ScanManagerImpl client against the simulated scan manager: analogue,
// digital and cable scans seen through the scan manager's own queries and
// the channel list at their end, pause and stop, manual tuning and programme
// data, and the service's death in the middle of a scan.
#include "PrivateServiceManager.h"
#include "SimulatedTv.h"
#include "Waits.h"

#include <binder/ProcessState.h>
#include <channelmanager/ChannelManager.h>
#include <scanmanagerimpl/ScanManagerImpl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

TV_USE_PRIVATE_BINDER_DIR();

using namespace android;
using namespace std::chrono_literals;

namespace {

// ATV 2, 3 now; an analogue scan finds 5, 6, 7. DTV 1 now; the first digital
// scan finds 1..3, a later one 4 alone; the cable scan is the second run.
const char* const kScenario = R"({
  "zap": {"showsAfterMs": 0},
  "atv": {"programmes": [{"number": 2, "name": "ATV-E2", "frequencyKHz": 48250},
                         {"number": 3, "name": "ATV-E5", "frequencyKHz": 175250}]},
  "dtv": {"programmes": [{"number": 1, "name": "Old", "frequencyKHz": 506000}]},
  "scans": {
    "atv": {"eventIntervalMs": 400, "events": 5,
            "finds": [{"number": 5, "name": "New E3", "frequencyKHz": 55250},
                      {"number": 6, "name": "New S5", "frequencyKHz": 140250},
                      {"number": 7, "name": "New E40", "frequencyKHz": 623250}]},
    "dtv": {"eventIntervalMs": 200, "events": 5,
            "finds": [{"number": 1, "name": "First HD", "frequencyKHz": 506000},
                      {"number": 2, "name": "Radio", "frequencyKHz": 506000, "service": "radio"},
                      {"number": 3, "name": "News", "frequencyKHz": 690000}],
            "then": [{"finds": [{"number": 4, "name": "Cable One", "frequencyKHz": 330000}]}]},
    "networks": [{"name": "North", "id": 12}, {"name": "South", "id": 13}, {"name": "East", "id": 32767}]
  },
  "services": ["orvan.channelManager", "orvan.ScanManagerImpl"]
})";

// Digital scans that never end, paced slowly enough to stop in the middle.
const char* const kEndless = R"({
  "dtv": {"programmes": [{"number": 1, "name": "Old", "frequencyKHz": 506000}]},
  "scans": {"dtv": {"eventIntervalMs": 100, "events": 4, "neverEnds": true,
                    "finds": [{"number": 8, "name": "Low", "frequencyKHz": 200000},
                              {"number": 9, "name": "High", "frequencyKHz": 800000}]}},
  "services": ["orvan.channelManager", "orvan.ScanManagerImpl"]
})";

class ScanEvents : public ScanManagerImplListener {
public:
    void PostEvent_Template(int32_t a, int32_t b, int32_t c) override { add(false, a, b, c); }
    void PostEvent_JqServiceDeadth(int32_t a, int32_t b, int32_t c) override { add(true, a, b, c); }

    // Waits for the n-th event of one slot; its values.
    bool wait(bool death, size_t n, std::vector<int32_t>* values) {
        std::unique_lock<std::mutex> lock(mMutex);
        auto& seen = death ? mDeaths : mTemplates;
        if (!mChanged.wait_for(lock, testsupport::kEventTimeout, [&] { return seen.size() >= n; })) return false;
        *values = seen[n - 1];
        return true;
    }
    size_t deaths() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDeaths.size();
    }

private:
    void add(bool death, int32_t a, int32_t b, int32_t c) {
        std::lock_guard<std::mutex> lock(mMutex);
        (death ? mDeaths : mTemplates).push_back({a, b, c});
        mChanged.notify_all();
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::vector<int32_t>> mTemplates, mDeaths;
};

// Polls until the scan manager says no scan runs.
bool waitForScanEnd(const sp<ScanManagerImpl>& sm) {
    return testsupport::waitUntil([&] { return !sm->isScanning(); });
}

// The names of one list, by database index of the list on screen.
std::vector<std::string> names(const sp<ChannelManager>& cm, int countType) {
    std::vector<std::string> out;
    const int n = cm->getProgramCount(countType);
    for (int i = 0; i < n; ++i) {
        ProgramInfoQueryCriteria q{0, i, 0};
        ProgramInfo info;
        cm->getProgramInfo(q, 3 /* database index */, &info);
        out.emplace_back(info.serviceName.string());
    }
    return out;
}

class ScanManagerImplClient : public ::testing::Test {
protected:
    void SetUp() override { ProcessState::self()->startThreadPool(); }
    // Tests wrap it in ASSERT_NO_FATAL_FAILURE: an assertion here ends only
    // this helper, and the test would go on with null clients.
    void start(const char* scenario) {
        ASSERT_TRUE(tv.start(scenario)) << tv.output();
        sm = ScanManagerImpl::connect();
        ASSERT_NE(sm, nullptr);
        sm->setListener(events);
        cm = ChannelManager::connect();
        ASSERT_NE(cm, nullptr);
    }
    testsupport::SimulatedTv tv;
    sp<ScanManagerImpl> sm;
    sp<ChannelManager> cm;
    sp<ScanEvents> events = new ScanEvents();
};

}  // namespace

TEST_F(ScanManagerImplClient, AnalogueScanAsTheAgentStartsItReplacesTheList) {
    ASSERT_NO_FATAL_FAILURE(start(kScenario));
    cm->selectProgram(2, 0, 0);  // the analogue list on screen, as after a switch to ATV
    EXPECT_FALSE(sm->isScanning());
    EXPECT_FALSE(sm->setAutoTuningStart(500000, 876250, 45200, 0));  // backward range
    ASSERT_TRUE(sm->setAutoTuningStart(500000, 45200, 876250, 0));
    EXPECT_TRUE(sm->isScanning());
    const int32_t early = sm->getCurrentFrequency();
    EXPECT_GE(early, 45200);
    EXPECT_LT(early, 876250);
    EXPECT_EQ(names(cm, 1), (std::vector<std::string>{"ATV-E2", "ATV-E5"}));  // the old list while it runs

    ASSERT_TRUE(waitForScanEnd(sm));
    EXPECT_EQ(sm->getCurrentFrequency(), 876250);  // held at the end until the tuning ends
    EXPECT_EQ(names(cm, 1), (std::vector<std::string>{"New E3", "New S5", "New E40"}));
    std::vector<int32_t> v;
    ASSERT_TRUE(events->wait(false, 1, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{1, 0, 0}));  // started, analogue
    ASSERT_TRUE(events->wait(false, 2, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{2, 0, 3}));  // ended with three programmes
    EXPECT_TRUE(sm->setAutoTuningEnd());
    EXPECT_FALSE(sm->setAutoTuningEnd());
    EXPECT_EQ(names(cm, 1).size(), 3u);

    // The station names and programme data are the new list's.
    String8 name("untouched");
    sm->getAtvStationName(6, name);
    EXPECT_EQ(name, String8("New S5"));
    AtvProgramData d;
    sm->getAtvProgramMiscInfo(7, d);
    EXPECT_EQ(d.name, String8("New E40"));
    EXPECT_EQ(d.pll, 623250);
    EXPECT_EQ(d.misc.u8ChannelNumber, 7);
    d.name = String8("Renamed");
    d.misc.isSkip = true;
    EXPECT_TRUE(sm->setAtvProgramMiscInfo(7, d));
    EXPECT_EQ(names(cm, 1).back(), "Renamed");
    EXPECT_EQ(sm->getAtvProgramInfo(1 /* skip */, 7), 1);
    EXPECT_FALSE(sm->setAtvProgramMiscInfo(99, d));
}

TEST_F(ScanManagerImplClient, AnalogueScanWithoutAScenarioPaceReadsTheRequestAsMicroseconds) {
    ASSERT_NO_FATAL_FAILURE(start(
            R"({"scans": {"atv": {"events": 2}}, "services": ["orvan.channelManager", "orvan.ScanManagerImpl"]})"));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(sm->setAutoTuningStart(200000, 45200, 876250, 0));  // 200 ms per event
    ASSERT_TRUE(waitForScanEnd(sm));
    const auto took = std::chrono::steady_clock::now() - began;
    // The set's clock counts whole milliseconds, so its 400 can be 399 of ours.
    EXPECT_GE(took, 399ms);
    EXPECT_LT(took, 10s);  // not 200 s per event
}

TEST_F(ScanManagerImplClient, DigitalAndCableScansFindTheirRuns) {
    ASSERT_NO_FATAL_FAILURE(start(kScenario));
    sm->startAutoScan();
    EXPECT_TRUE(sm->isScanning());
    ASSERT_TRUE(waitForScanEnd(sm));
    EXPECT_EQ(names(cm, 2), (std::vector<std::string>{"First HD", "Radio", "News"}));
    EXPECT_TRUE(sm->stopScan());

    // A cable scan needs its parameters; -1 is no symbol rate.
    EXPECT_FALSE(sm->startFullScan());
    EXPECT_FALSE(sm->setScanParam(-1, 2, 0, 0, 0, false));
    EXPECT_FALSE(sm->startFullScan());
    EXPECT_TRUE(sm->setScanParam(6875, 2, 0, 0, 0, false));
    ASSERT_TRUE(sm->startFullScan());
    ASSERT_TRUE(waitForScanEnd(sm));
    EXPECT_EQ(names(cm, 2), (std::vector<std::string>{"Cable One"}));
    EXPECT_TRUE(sm->stopScan());
    EXPECT_FALSE(sm->stopScan());

    DtvNetworkRegionInfo regions;
    sm->getRegionNetworks(regions);
    ASSERT_EQ(regions.networkRegionsCount, 3);
    EXPECT_EQ(regions.dtvNetworkRegion[0].NetworkName, String8("North"));
    EXPECT_EQ(regions.dtvNetworkRegion[2].NetworkID, 32767);
    EXPECT_EQ(sm->getDefaultNetworkId(), 12);
    EXPECT_EQ(sm->getDefaultHomingChannelFrequency(), 330000);
}

TEST_F(ScanManagerImplClient, StoppedInTheMiddleKeepsWhatWasFound) {
    ASSERT_NO_FATAL_FAILURE(start(kEndless));
    sm->startAutoScan();
    // At least one event: 200000 kHz passed, and far from 800000.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sm->getCurrentFrequency() > 200000; }));
    EXPECT_TRUE(sm->pauseScan());
    const int32_t paused = sm->getCurrentFrequency();
    std::this_thread::sleep_for(250ms);  // the scan would have moved on by now
    EXPECT_EQ(sm->getCurrentFrequency(), paused);
    EXPECT_TRUE(sm->isScanning());
    EXPECT_TRUE(sm->resumeScan());
    std::this_thread::sleep_for(500ms);  // past where it would have ended
    EXPECT_TRUE(sm->isScanning());
    EXPECT_LT(sm->getCurrentFrequency(), 858000);
    EXPECT_EQ(names(cm, 2), (std::vector<std::string>{"Old"}));

    EXPECT_TRUE(sm->stopScan());
    EXPECT_FALSE(sm->isScanning());
    EXPECT_EQ(names(cm, 2), (std::vector<std::string>{"Low"}));
    std::vector<int32_t> v;
    ASSERT_TRUE(events->wait(false, 2, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{2, 1, 1}));  // digital scan ended, one programme
}

TEST_F(ScanManagerImplClient, ManualTuningAddsTheStationItFinds) {
    ASSERT_NO_FATAL_FAILURE(start(kScenario));
    EXPECT_TRUE(sm->setManualTuningStart(0, 600000, 0 /* search up */));
    EXPECT_EQ(sm->getCurrentFrequency(), 623250);
    EXPECT_EQ(names(cm, 1), (std::vector<std::string>{"ATV-E2", "ATV-E5", "New E40"}));
    EXPECT_FALSE(sm->setManualTuningStart(0, 700000, 0));  // nothing above
    sm->setManualTuningEnd();
    String8 two("Two");
    EXPECT_TRUE(sm->setAtvStationName(2, two));
    String8 name;
    sm->getAtvStationName(2, name);
    EXPECT_EQ(name, String8("Two"));
}

TEST_F(ScanManagerImplClient, DeathInTheMiddleOfAScanReachesTheSecondSlot) {
    ASSERT_NO_FATAL_FAILURE(start(kEndless));
    sm->startAutoScan();
    EXPECT_TRUE(sm->isScanning());
    EXPECT_EQ(tv.control("kill orvan.ScanManagerImpl"), 0);
    std::vector<int32_t> v;
    ASSERT_TRUE(events->wait(true, 1, &v));
    EXPECT_EQ(v, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(tv.waitForOutput("tvsim: orvan.ScanManagerImpl died (killed by signal 9 (Killed))\n"));

    // Not connected, operations answer zeros and leave outputs alone.
    EXPECT_FALSE(sm->isScanning());
    EXPECT_EQ(sm->getCurrentFrequency(), 0);
    EXPECT_FALSE(sm->setAutoTuningStart(500000, 45200, 876250, 0));
    EXPECT_FALSE(sm->stopScan());
    String8 name("kept");
    sm->getAtvStationName(2, name);
    EXPECT_EQ(name, String8("kept"));
    Parcel request, reply;
    EXPECT_EQ(sm->_getRegionInfo(request, &reply), DEAD_OBJECT);
    EXPECT_FALSE(sm->setDvbsScanParam(request, &reply));
    sm->disconnect();
    EXPECT_EQ(events->deaths(), 1u);
}
