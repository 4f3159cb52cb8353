// Arbitrary requests to the simulated player (its service object and one
// client's operations object) end in a status, never in a crash.
#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "StubFeeding.h"
#include "services/PlayerImplSim.h"

using namespace android;
using namespace testsupport;
using namespace tvsim;

TEST(PlayerImplSimRobustnessTest, ArbitraryRequestsGetAStatus) {
    Scenario sc;
    std::string error;
    ASSERT_TRUE(Scenario::parse(R"({
      "dtv": {"programmes": [{"number": 1, "name": "D1", "frequencyKHz": 506000, "rfChannel": 25}]},
      "player": {"rating": "TV-PG"}
    })", "robust.json", &sc, &error)) << error;
    auto state = TvState::create(sc, TvState::monotonicMs(), TvState::hostUtcMs());
    sp<PlayerImplSim> player = new PlayerImplSim(*state);
    sp<IBinder> session = player->connect(nullptr)->asBinder();
    captureStdout([&] {
        feedRandom(player, IPlayerImplService::descriptor, 2000, 4);
        feedRandom(session->localBinder(), IPlayerImpl::descriptor, 20000, 5, 150);
    });
}
