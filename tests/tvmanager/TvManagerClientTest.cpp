// TvManager against the simulated TV manager through the runtime: the
// implicit connect of the first operation, reconnecting after disconnect()
// and after the service was killed and restarted, the death event, the two
// source switches serialised, the lookup's lines with the service missing,
// and what the simulated service answers.
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "SlotListener.h"
#include "CaptureStdout.h"
#include "LiveStdout.h"
#include "PrivateServiceManager.h"
#include "SimulatedTv.h"
#include "tvmanager/TvManager.h"
#include "Waits.h"

// The fixture starts the simulated TV for each test and disconnects the client afterwards, because
// TvManager's static calls share one connection for the whole process. Tests usually connect
// inside captureStdout(), then run operations and compare the results with values from kScenario.
// Events arrive on binder threads, so tests wait on a SlotListener before they check it. The last
// test leaves the fixture out, so that the lookup finds no service.
TV_USE_PRIVATE_BINDER_DIR();

using namespace android;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// Matched as whole text, newline included, both to count the switches that have begun and to find
// the line's place relative to the lookup's output.
const char kDebugLine[] = "TvManager setInputSource1111\n";
const char kWaiting[] = "TvManagerService not published, waiting...\n";
const char kFailed[] = "Can't get orvan.TvManager service!\n";

// Sources ATV, DTV and an HDMI input without a stable picture; switches take
// 300 ms; DTV's programme is stable 200 ms after it shows.
const char kScenario[] = R"({
  "input": {"source": "DTV", "sources": ["ATV", "DTV", {"source": "HDMI", "signalStable": false}]},
  "route": {"current": "DVBC", "available": ["DVBT", "DVBC"]},
  "zap": {"showsAfterMs": 0},
  "dtv": {"programmes": [{"number": 1, "name": "First HD", "frequencyKHz": 506000, "stableAfterMs": 200}]},
  "services": ["orvan.TvManager"],
  "tvManager": {
    "boardName": "BOARD-7", "sourceSwitchMs": 300,
    "eeprom": {"bytes": 16},
    "commonCommands": {"pq.gamma": [1, -2, 300], "big": [)"
#define TV_TEN "7, 7, 7, 7, 7, 7, 7, 7, 7, 7"
#define TV_HUNDRED TV_TEN ", " TV_TEN ", " TV_TEN ", " TV_TEN ", " TV_TEN ", " TV_TEN ", " TV_TEN ", " TV_TEN ", " TV_TEN ", " TV_TEN
    TV_HUNDRED ", " TV_HUNDRED ", " TV_HUNDRED R"(]},
    "answers": {"executeShellCmd": 3, "resetToFactoryDefault": false}
  }
})";
#undef TV_HUNDRED
#undef TV_TEN

template <typename Cond>
bool waitFor(Cond cond) {
    return testsupport::waitUntil(cond);
}


// Base of the tests that need a running service. The member tv outlives TearDown(), so the client
// disconnects before the simulated TV is destroyed.
class TvManagerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Events and death notices come in as binder calls to this process; without the pool no
        // thread would be waiting to take them.
        ProcessState::self()->startThreadPool();
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs without its
        // service; TearDown() still runs.
        ASSERT_TRUE(tv.start(kScenario)) << tv.output();
    }
    void TearDown() override { captureStdout([] { TvManager::disconnect(); }); }

    SimulatedTv tv;
};

TEST_F(TvManagerClientTest, FirstOperationConnectsByItself) {
    // Holds because nothing in this process has connected yet. disconnect() alone does not bring
    // this state back, since it leaves the pointer in place, so tests that connect belong after
    // this one.
    EXPECT_EQ(TvManager::getTvManager(), nullptr);
    int32_t source = 0;
    captureStdout([&] { source = TvManager::getCurrentInputSource(); });
    // The scenario starts on DTV, which is reported as 28. In the tests below ATV is 1 and HDMI is
    // 23.
    EXPECT_EQ(source, 28);
    EXPECT_NE(TvManager::getTvManager(), nullptr);
    EXPECT_NE(sample.get(), nullptr);
    EXPECT_EQ(TvManager::getCurrentDtvRoute(), 1);
}

TEST_F(TvManagerClientTest, DisconnectThenTheNextOperationConnectsAgain) {
    captureStdout([] { TvManager::getCurrentInputSource(); });
    // Holding a strong reference keeps the first object alive, so a new one cannot get the same
    // address and the comparison at the end means something.
    const sp<TvManager> first = TvManager::getTvManager();
    ASSERT_NE(first, nullptr);
    TvManager::disconnect();
    EXPECT_EQ(TvManager::getTvManager(), first);  // a disconnect keeps it
    TvManager::disconnect();                      // nothing left to end
    String8 board;
    // The pointer is still set at this point, so the operation has to go by the connection, not by
    // the pointer, to know that it must connect again.
    TvManager::getSystemBoardName(board);
    EXPECT_EQ(board, String8("BOARD-7"));
    const sp<TvManager> second = TvManager::getTvManager();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

TEST_F(TvManagerClientTest, KilledServiceGivesOneDeathEventAndTheNextOperationReconnects) {
    sp<TvManager> client;
    captureStdout([&] { client = TvManager::connect(); });
    ASSERT_NE(client, nullptr);
    sp<SlotListener> listener = new SlotListener();
    // The listener belongs to this client object. The object made by the later reconnect has no
    // listener, so the final count can only grow through the old one.
    client->setListener(listener);
    ASSERT_EQ(tv.control("kill orvan.TvManager"), 0);
    // This wait ends at the first death event and so cannot rule out a second; the pause and the
    // exact count after it do that.
    ASSERT_TRUE(waitFor([&] { return listener->count(8) > 0; }));
    usleep(200000);  // a second death event would have come by now
    ASSERT_EQ(listener->count(8), 1);
    for (const auto& e : listener->events()) {
        // Other events, such as a signal lock, may have been recorded too, and their values are
        // not zero by rule.
        if (e.slot != 8) continue;
        EXPECT_EQ(e.a, 0);
        EXPECT_EQ(e.b, 0);
        EXPECT_EQ(e.c, 0);
    }
    // Death clears the pointer, unlike disconnect(), which keeps it.
    EXPECT_EQ(TvManager::getTvManager(), nullptr);

    ASSERT_EQ(tv.control("restart orvan.TvManager"), 0);
    // The 2 asks for the second such line. The first start already printed one, and waiting for a
    // single line would end at once, before the service is back.
    ASSERT_TRUE(tv.waitForOutput("tvsim: orvan.TvManager registered\n", testsupport::kEventTimeoutMs, 2));
    int32_t source = 0;
    captureStdout([&] { source = TvManager::getCurrentInputSource(); });
    EXPECT_EQ(source, 28);
    EXPECT_NE(TvManager::getTvManager(), nullptr);
    // client still holds the dead object, so its address cannot have been reused for the new one.
    EXPECT_NE(sample.get(), client);  // the reconnect made its own object
    EXPECT_EQ(listener->count(8), 1);
}

TEST_F(TvManagerClientTest, TwoThreadsSwitchingPrintFirstAndSwitchOneAfterTheOther) {
    captureStdout([] { TvManager::getCurrentInputSource(); });  // connected: the switches only switch
    // Written from the LiveStdout callback and read by the switching threads, hence atomic.
    std::atomic<int> linesSeen{0};
    LiveStdout live([&](const std::string& text) { linesSeen = countOf(text, kDebugLine); });
    std::mutex m;
    std::vector<std::pair<Clock::time_point, int>> ended;  // when, and the debug lines out by then
    const Clock::time_point start = Clock::now();
    auto doSwitch = [&](int32_t source) {
        EXPECT_TRUE(TvManager::setInputSource(source));
        std::lock_guard<std::mutex> g(m);
        // The time is taken under m, so the entries are in time order and ended[0] belongs to
        // whichever switch finished first.
        ended.emplace_back(Clock::now(), linesSeen.load());
    };
    std::thread a(doSwitch, 1);
    // Either thread may go first. If this one does, it selects the source already shown, and the
    // 600 ms check still expects that switch to take its full 300 ms.
    std::thread b(doSwitch, 28);
    a.join();
    b.join();
    const std::string out = live.stop();
    EXPECT_EQ(countOf(out, kDebugLine), 2) << out;
    ASSERT_EQ(ended.size(), 2u);
    // The second thread printed its line while the first switch still ran.
    EXPECT_EQ(ended[0].second, 2) << out;
    // Each switch takes 300 ms in the service: one after the other, the later
    // one ends no sooner than 600 ms after both began.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(ended[1].first - start).count(), 600);
}

TEST_F(TvManagerClientTest, SwitchesAreCheckedAndGainingOrLosingTheSignalIsTold) {
    sp<TvManager> client;
    captureStdout([&] { client = TvManager::connect(); });
    ASSERT_NE(client, nullptr);
    sp<SlotListener> listener = new SlotListener();
    client->setListener(listener);
    ASSERT_TRUE(waitFor([] { return TvManager::isSignalStable(28); }));
    usleep(3 * 100000);  // the lock gained at start-up has been told by now
    // The listener may have been set before or after the picture became stable, so the number of
    // locks told so far is measured, not assumed.
    const int lockedBefore = listener->count(4);

    EXPECT_FALSE(TvManager::setInputSource(5));  // not a source of this set
    EXPECT_EQ(TvManager::getCurrentInputSource(), 28);
    // The scenario marks HDMI as not stable, so this switch loses the lock and must bring one
    // event in slot 3.
    EXPECT_TRUE(TvManager::setInputSource(23, true, false, false));
    ASSERT_TRUE(waitFor([&] { return listener->count(3) == 1; }));
    EXPECT_FALSE(TvManager::isSignalStable(23));
    EXPECT_TRUE(TvManager::setInputSource(28));
    ASSERT_TRUE(waitFor([&] { return listener->count(4) == lockedBefore + 1; }));
    auto events = listener->events();
    // Drops the locks told before the switches, which are taken to be the only earlier events.
    // With lockedBefore 1, lock, unlock, lock becomes unlock, lock.
    events.erase(events.begin(), events.begin() + lockedBefore);
    // Exactly two also shows that the refused switch to 5 told the listener nothing.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].slot, 3);
    EXPECT_EQ(events[0].b, 23);
    EXPECT_EQ(events[1].slot, 4);
    EXPECT_EQ(events[1].b, 28);
}

TEST_F(TvManagerClientTest, StoresKeepWhatWasWrittenWithinTheirBounds) {
    captureStdout([] { TvManager::getCurrentInputSource(); });
    uint8_t bytes[4] = {0x00, 0x7f, 0x80, 0xff};
    EXPECT_TRUE(TvManager::writeToSpiFlashByBank(1, bytes, 4));
    uint8_t back[4] = {};
    // Bank 1 begins at 1 * 65536, so the write by bank and this read by address reach the same
    // bytes.
    EXPECT_TRUE(TvManager::readFromSpiFlashByAddr(64 * 1024, 4, back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));

    // 14 + 2 is 16 and just fits; the next write would end at 17.
    EXPECT_TRUE(TvManager::writeToEeprom(14, bytes, 2));
    EXPECT_FALSE(TvManager::writeToEeprom(15, bytes, 2));  // past the 16 bytes
    uint8_t ee[3] = {1, 1, 1};
    // Reads indexes 13 to 15. Index 15 must still hold 0x7f from the first write; had the refused
    // write stored its first byte, it would be 0x00.
    EXPECT_TRUE(TvManager::readFromEeprom(13, ee, 3));
    EXPECT_EQ(ee[0], 0xff);  // erased
    EXPECT_EQ(ee[1], 0x00);
    EXPECT_EQ(ee[2], 0x7f);

    EXPECT_TRUE(TvManager::setEnvironment(String8("bootlogo"), String8("off")));
    EXPECT_EQ(TvManager::getEnvironment(String8("bootlogo")), String8("off"));
    EXPECT_EQ(TvManager::getEnvironment(String8("none")), String8(""));

    int32_t length = 0;
    const int16_t* data = TvManager::setVelaCommonCommand(String8("pq.gamma"), length);
    ASSERT_EQ(length, 3);
    // The values are read before the next command, because the proxy reuses one block per thread.
    EXPECT_EQ(data[1], -2);
    EXPECT_EQ(data[2], 300);
    TvManager::setVelaCommonCommand(String8("big"), length);
    EXPECT_EQ(length, 256);  // of 300
    TvManager::setVelaCommonCommand(String8("unknown"), length);
    // -1 tells an unknown command from a known one with no data, which would give 0.
    EXPECT_EQ(length, -1);

    // getSourceList() takes no size and fills 38 entries, so a shorter array would be overrun.
    int32_t list[38];
    TvManager::getSourceList(list);
    EXPECT_EQ(list[1] + list[23] + list[28], 3);
    EXPECT_EQ(list[0] + list[2] + list[37], 0);
}

TEST_F(TvManagerClientTest, CommandsThatWouldActOnTheSetAreOnlyReported) {
    captureStdout([] { TvManager::getCurrentInputSource(); });
    const std::string marker = privateBinderDir().path() + "/ran";
    EXPECT_EQ(TvManager::executeShellCmd(String8(("touch " + marker).c_str())), 1);  // 3, as 0 or 1
    TvManager::rebootSystem();
    EXPECT_FALSE(TvManager::resetToFactoryDefault());
    TvManager::enterStrMode();
    // enterStrMode is sent last and one-way, so its line may come after the call has returned.
    // Once it is there, the lines of the earlier calls are expected in the output too.
    ASSERT_TRUE(tv.waitForOutput("tvsim: orvan.TvManager: enterStrMode (recorded, not run)\n"));
    const std::string out = tv.output();
    EXPECT_NE(out.find("tvsim: orvan.TvManager: executeShellCmd \"touch " + marker + "\" (recorded, not run)\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("tvsim: orvan.TvManager: rebootSystem (recorded, not run)\n"), std::string::npos) << out;
    struct stat st;
    // stat() fails when the file does not exist, which shows that the touch command was never run.
    EXPECT_NE(stat(marker.c_str(), &st), 0);
}

TEST(TvManagerMissingServiceTest, SwitchPrintsItsLineThenTheLookupsLines) {
    const std::string out = captureStdout([] { EXPECT_FALSE(TvManager::setInputSource(28)); });
    const size_t debug = out.find(kDebugLine);
    const size_t firstWait = out.find(kWaiting);
    // If the first search found nothing, npos + 1 wraps to 0 and this search fails as well, so the
    // check on secondWait covers both.
    const size_t secondWait = out.find(kWaiting, firstWait + 1);
    const size_t failed = out.find(kFailed);
    ASSERT_NE(debug, std::string::npos) << out;
    ASSERT_NE(secondWait, std::string::npos) << out;
    ASSERT_NE(failed, std::string::npos) << out;
    EXPECT_LT(debug, firstWait);
    EXPECT_LT(secondWait, failed);
    EXPECT_EQ(countOf(out, kWaiting), 2) << out;
    // The log goes to stdout too, so the capture holds it along with the printed lines.
    EXPECT_NE(out.find("D/TvManager"), std::string::npos) << out;
    EXPECT_EQ(TvManager::getTvManager(), nullptr);
}

}  // namespace
