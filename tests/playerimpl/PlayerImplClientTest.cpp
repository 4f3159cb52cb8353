// PlayerImpl against the simulated player through the runtime: answers from
// the TV state and the scenario, a scan's progress events reaching the
// listener with the parcel alone, the player's faults, and the death of the
// service with what the client answers afterwards.
#include <gtest/gtest.h>

#include <binder/ProcessState.h>

#include "CaptureStdout.h"
#include "PrivateServiceManager.h"
#include "RecordingPlayerListener.h"
#include "SimulatedTv.h"
#include "playerimpl/PlayerImpl.h"
#include "scanmanagerimpl/ScanManagerImpl.h"
#include "Waits.h"

TV_USE_PRIVATE_BINDER_DIR();

using namespace android;
using namespace testsupport;

namespace {

using Events = std::vector<RecordingPlayerListener::Event>;

// DTV 1 locks 300 ms after it shows; two routes; scans of 5 events 100 ms apart.
std::string scenario(const std::string& faults = "[]") {
    return R"({
  "route": {"current": "DVBT", "available": ["DVBT", "DVBC"]},
  "zap": {"showsAfterMs": 0},
  "atv": {"programmes": [{"number": 2, "name": "ATV-E2", "frequencyKHz": 48250}]},
  "dtv": {"current": 1, "programmes": [
    {"number": 1, "name": "First HD", "frequencyKHz": 506000, "stableAfterMs": 300, "rfChannel": 25},
    {"number": 2, "name": "Radio", "frequencyKHz": 522000, "service": "radio"}]},
  "scans": {"atv": {"eventIntervalMs": 100, "events": 5}, "dtv": {"eventIntervalMs": 100, "events": 5}},
  "player": {"rating": "TV-14", "countryCode": "DEU", "antennaType": 2},
  "services": ["orvan.ScanManagerImpl", "orvan.PlayerImpl"],
  "faults": )" + faults + "}";
}

bool hasEvent(const Events& events, const std::string& name, size_t at, int32_t value) {
    for (const auto& e : events)
        if (e.name == name && e.values.size() > at && e.values[at] == value) return true;
    return false;
}

class PlayerImplClientTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessState::self()->startThreadPool(); }
    // The player may still be sending zap events; once the client has seen
    // its death no event is on its way while the process exits.
    void TearDown() override {
        tv.stop();
        if (mPlayer != nullptr)
            listener->waitUntil([](const Events& e) { return hasEvent(e, "PostEvent_JqServiceDeadth", 0, 0); });
        usleep(50000);
    }

    sp<PlayerImpl> connected(const std::string& json) {
        if (!tv.start(json)) {
            ADD_FAILURE() << tv.output();
            return nullptr;
        }
        sp<PlayerImpl> p;
        captureStdout([&] { p = PlayerImpl::connect(); });
        EXPECT_NE(p, nullptr);
        if (p != nullptr) p->setListener(listener);
        mPlayer = p;
        return p;
    }

    SimulatedTv tv;
    sp<RecordingPlayerListener> listener = new RecordingPlayerListener();
    sp<PlayerImpl> mPlayer;  // kept until the end, to see the player go
};

TEST_F(PlayerImplClientTest, AnswersFromTheTvStateAndTheScenario) {
    sp<PlayerImpl> player = connected(scenario());
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->setCountry(3));
    EXPECT_TRUE(player->playCurrentProgram());
    EXPECT_EQ(player->getDtvRouteCount(), 2);
    EXPECT_TRUE(player->switchDtvRoute(1));
    EXPECT_FALSE(player->switchDtvRoute(2));  // not a route of this set
    EXPECT_EQ(player->getCurrentRatingInformation(), String8("TV-14"));
    EXPECT_EQ(player->getAntennaType(), 2);
    String8 country;
    player->getCountryCode(country);
    EXPECT_EQ(country, String8("DEU"));

    // The route change restarted the picture: it locks again after its delay.
    testsupport::waitUntil([&] { return player->isSignalStable(); });
    EXPECT_TRUE(player->isSignalStable());
    ProgramSignalInfo sig;
    player->getCurrentSignalInformation(sig);
    EXPECT_EQ(sig.rfNumber, 25);
    EXPECT_GT(sig.quality, 0);
    EXPECT_TRUE(listener->waitUntil([](const Events& e) { return hasEvent(e, "PostEvent_SignalLock", 0, 1); }));

    // Once disconnected the client answers by itself.
    player->disconnect();
    EXPECT_EQ(player->getDtvRouteCount(), -1);
    mPlayer.clear();  // no death to wait for: it no longer watches the service
}

TEST_F(PlayerImplClientTest, ScanProgressReachesTheListenerWithTheParcelAlone) {
    sp<PlayerImpl> player = connected(scenario());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(tv.control("scan atv"), 0);
    ASSERT_TRUE(listener->waitUntil([](const Events& e) { return hasEvent(e, "PostEvent_AtvAutoTuning", 0, 100); }));
    const auto atv = listener->named("PostEvent_AtvAutoTuning");
    ASSERT_GE(atv.size(), 2u);
    for (const auto& e : atv) EXPECT_EQ(e.values.size(), 6u);  // five values, then ext2
    EXPECT_EQ(atv.back().values[1], 876250);
    EXPECT_EQ(atv.back().values[4], 0);  // no longer scanning
    ASSERT_EQ(tv.control("scan stop"), 0);

    ASSERT_EQ(tv.control("scan dtv"), 0);
    ASSERT_TRUE(listener->waitUntil([](const Events& e) { return hasEvent(e, "PostEvent_DtvAutoTuning", 0, 8); }));
    const auto dtv = listener->named("PostEvent_DtvAutoTuning");
    EXPECT_EQ(dtv.back().values.size(), 10u);
    EXPECT_EQ(dtv.back().values[2], 100);
    EXPECT_EQ(dtv.front().values[0], 1);  // progressing
}

TEST_F(PlayerImplClientTest, AScanTheScanManagerStartsIsReportedByThePlayer) {
    sp<PlayerImpl> player = connected(scenario());
    ASSERT_NE(player, nullptr);
    sp<ScanManagerImpl> scans;
    captureStdout([&] { scans = ScanManagerImpl::connect(); });
    ASSERT_NE(scans, nullptr);
    // As the agent asks for an analogue scan.
    ASSERT_TRUE(scans->setAutoTuningStart(500000, 45200, 876250, 0));
    ASSERT_TRUE(listener->waitUntil([](const Events& e) { return hasEvent(e, "PostEvent_AtvAutoTuning", 0, 100); }));
    scans->setAutoTuningEnd();
    scans->startAutoScan();
    ASSERT_TRUE(listener->waitUntil([](const Events& e) { return hasEvent(e, "PostEvent_DtvAutoTuning", 0, 8); }));
    scans->stopScan();
}

TEST_F(PlayerImplClientTest, AScanWhoseEndNeverComes) {
    sp<PlayerImpl> player = connected(scenario(R"([{"kind": "scanEndEventLost", "list": "dtv"}])"));
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(tv.control("scan dtv"), 0);
    ASSERT_TRUE(listener->waitUntil([](const Events& e) { return hasEvent(e, "PostEvent_DtvAutoTuning", 2, 80); }));
    usleep(400000);  // well past the scan's end
    EXPECT_FALSE(hasEvent(listener->events(), "PostEvent_DtvAutoTuning", 0, 8));
}

TEST_F(PlayerImplClientTest, ThePlayerDiesMidScanAndTheClientAnswersWithoutAsking) {
    sp<PlayerImpl> player = connected(scenario(R"([{"kind": "playerDiesInScan", "afterEvents": 2}])"));
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(tv.control("scan atv"), 0);
    ASSERT_TRUE(listener->waitUntil(
        [](const Events& e) { return hasEvent(e, "PostEvent_JqServiceDeadth", 0, 0); }));
    EXPECT_TRUE(tv.waitForOutput("orvan.PlayerImpl dies in the middle of a scan"));
    EXPECT_EQ(listener->named("PostEvent_AtvAutoTuning").size(), 2u);
    usleep(200000);  // a second death event would have come by now
    const auto deaths = listener->named("PostEvent_JqServiceDeadth");
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].values, (std::vector<int32_t>{0, 0}));

    // Values a transaction on a dead object could not give: none is sent.
    EXPECT_FALSE(player->isSignalStable());
    EXPECT_EQ(player->getDtvRouteCount(), -1);
    EXPECT_EQ(player->getAntennaType(), 65535);
    EXPECT_EQ(player->getCurrentRatingInformation(), String8());
    VideoArcInfo arc;
    arc.enARCType = 9;
    player->getAspectRatio(arc);
    EXPECT_EQ(arc.enARCType, 9);
}

TEST_F(PlayerImplClientTest, KillingThePlayerReachesSlot47Once) {
    sp<PlayerImpl> player = connected(scenario());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(tv.control("kill orvan.PlayerImpl"), 0);
    ASSERT_TRUE(listener->waitUntil(
        [](const Events& e) { return hasEvent(e, "PostEvent_JqServiceDeadth", 0, 0); }));
    usleep(200000);  // a second death event would have come by now
    EXPECT_EQ(listener->named("PostEvent_JqServiceDeadth").size(), 1u);
    EXPECT_EQ(player->getPhaseRange(), -1);
    player->disconnect();  // nothing left to leave
}

}  // namespace
