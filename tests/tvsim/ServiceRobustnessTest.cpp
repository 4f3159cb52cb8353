// The simulated services under requests a peer might send: any code, any
// values, short or missing data. Nothing may crash or reach out of bounds
// (run under AddressSanitizer in CI), and the state stays usable.
#include "services/ChannelManagerSim.h"
#include "services/ScanManagerSim.h"
#include "services/TimerManagerSim.h"
#include "services/TvManagerSim.h"

#include "CaptureStdout.h"
#include "StubFeeding.h"

#include <channelmanager/IChannelManager.h>
#include <scanmanagerimpl/IScanManagerImpl.h>
#include <timermanager/ITimerManager.h>
#include <tvmanager/ITvManager.h>

#include <gtest/gtest.h>

using namespace android;
using namespace tvsim;

namespace {

// A set of three programmes, number 2 being used in both lists. The tests below rely on that total
// as their upper bound, so a programme added here means raising the bound there.
Scenario smallSet() {
    Scenario sc;
    std::string error;
    const bool ok = Scenario::parse(R"({
      "atv": {"programmes": [{"number": 2, "name": "A2", "frequencyKHz": 48250}]},
      "dtv": {"programmes": [{"number": 1, "name": "D1", "frequencyKHz": 506000, "rfChannel": 1},
                             {"number": 2, "name": "D2", "frequencyKHz": 522000, "service": "radio"}]}
    })", "robust.json", &sc, &error);
    // EXPECT, because an ASSERT returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_TRUE(ok) << error;
    return sc;
}

}  // namespace

TEST(SimulatedServiceRobustness, ArbitraryRequestsNeitherCrashNorBreakTheState) {
    const Scenario sc = smallSet();
    auto state = TvState::create(sc, TvState::monotonicMs(), TvState::hostUtcMs());
    ASSERT_TRUE(state);
    sp<ChannelManagerSim> channels = new ChannelManagerSim(*state);
    sp<TimerManagerSim> timers = new TimerManagerSim(*state);
    // Each service is tested twice: as the object that clients look up, and as the session that
    // connect returns, here without a client to call back. localBinder gives the object itself
    // because it lives in this process; for a remote one it would be null. The order must match
    // the descriptors below, as the two arrays are walked with one index.
    const sp<BBinder> stubs[] = {channels, channels->connect(nullptr)->asBinder()->localBinder(), timers,
                                 timers->connect(nullptr)->asBinder()->localBinder()};
    const String16 descriptors[] = {IChannelManagerService::descriptor, IChannelManager::descriptor,
                                    ITimerManagerService::descriptor, ITimerManager::descriptor};
    testsupport::captureStdout([&] {
        for (int i = 0; i < 4; ++i) testsupport::feedRandom(stubs[i], descriptors[i], 4000, 1234 + i);
    });
    // Built on the state that the requests above have already changed, so this service starts from
    // whatever they left behind.
    sp<TvManagerSim> tvs = new TvManagerSim(*state, sc.tvManager, sc.routes);
    const sp<BBinder> tvStubs[] = {tvs, tvs->connect(nullptr)->asBinder()->localBinder()};
    const String16 tvDescriptors[] = {ITvManagerService::descriptor, ITvManager::descriptor};
    testsupport::captureStdout([&] {
        for (int i = 0; i < 2; ++i) testsupport::feedRandom(tvStubs[i], tvDescriptors[i], 4000, 99 + i, 96);
    });
    EXPECT_GE(state->sourceAndRoute().inputSource(), 0);
    // Whatever the requests did to the lists, the state still answers sanely.
    EXPECT_GE(state->programmeLists().count(kCountAtvDtv), 0);
    // The set began with three programmes. Requests may remove some, but none may make the lists
    // longer.
    EXPECT_LE(state->programmeLists().count(kCountAtvDtv), 3);
    EXPECT_LE(state->clockAndTimers().timers().epgCount, kMaxEpgTimers);
}

TEST(SimulatedServiceRobustness, ScanManagerTakesArbitraryRequests) {
    const Scenario sc = smallSet();
    auto state = TvState::create(sc, TvState::monotonicMs(), TvState::hostUtcMs());
    ASSERT_TRUE(state);
    sp<ScanManagerSim> scans = new ScanManagerSim(*state);
    testsupport::captureStdout([&] {
        testsupport::feedRandom(scans, IScanManagerImplService::descriptor, 1000, 77);
        // The session gets more requests than the service object, 8000 against 1000.
        testsupport::feedRandom(scans->connect(nullptr)->asBinder()->localBinder(), IScanManagerImpl::descriptor,
                                8000, 78);
    });
    // Whatever scans the requests started, they end or stop as asked.
    state->scans().stopScan(TvState::monotonicMs());
    EXPECT_FALSE(state->scans().scanProgress(TvState::monotonicMs()).running);
    // Scans work on the programme lists, so the bound of three from the starting set is checked
    // here too.
    EXPECT_LE(state->programmeLists().count(kCountAtvDtv), 3);
}
