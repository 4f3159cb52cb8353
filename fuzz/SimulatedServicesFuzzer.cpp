// The simulated channel, timer and TV manager services (service objects and
// one client's operations objects) under arbitrary requests; byte 0 picks the
// stub.
#include "services/ChannelManagerSim.h"
#include "services/TimerManagerSim.h"
#include "services/TvManagerSim.h"
#include "StubFeeding.h"

#include <channelmanager/IChannelManager.h>
#include <timermanager/ITimerManager.h>
#include <tvmanager/ITvManager.h>

#include <cstdio>

using namespace android;
using namespace tvsim;

namespace {

// Builds one small simulated TV and holds its stubs. Each even slot has a service object, the odd
// slot after it the operations object which that service's connect returned, and descriptors
// follows the same index. Members are destroyed in reverse order, so the stubs let go before the
// state they were built on.
struct Services {
    Scenario scenario;
    std::unique_ptr<TvState> state;
    sp<BBinder> stubs[6];
    String16 descriptors[6];

    Services() {
        std::string error;
        Scenario::parse(R"({
          "atv": {"programmes": [{"number": 2, "name": "A2", "frequencyKHz": 48250}]},
          "dtv": {"programmes": [{"number": 1, "name": "D1", "frequencyKHz": 506000, "rfChannel": 1},
                                 {"number": 2, "name": "D2", "frequencyKHz": 522000, "service": "radio"}]}
        })", "fuzz.json", &scenario, &error);
        state = TvState::create(scenario, TvState::monotonicMs(), TvState::hostUtcMs());
        sp<ChannelManagerSim> channels = new ChannelManagerSim(*state);
        sp<TimerManagerSim> timers = new TimerManagerSim(*state);
        stubs[0] = channels;
        // The interface returned by connect is held until this statement ends, by which time the
        // slot has its own strong reference.
        stubs[1] = channels->connect(nullptr)->asBinder()->localBinder();
        stubs[2] = timers;
        stubs[3] = timers->connect(nullptr)->asBinder()->localBinder();
        descriptors[0] = IChannelManagerService::descriptor;
        descriptors[1] = IChannelManager::descriptor;
        descriptors[2] = ITimerManagerService::descriptor;
        descriptors[3] = ITimerManager::descriptor;
        sp<TvManagerSim> tvs = new TvManagerSim(*state, scenario.tvManager, scenario.routes);
        stubs[4] = tvs;
        stubs[5] = tvs->connect(nullptr)->asBinder()->localBinder();
        descriptors[4] = ITvManagerService::descriptor;
        descriptors[5] = ITvManager::descriptor;
    }
};

}  // namespace

// The services are built on the first call and shared by all later ones, so what a request meets
// can depend on earlier inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Services services;
    // Being a static's initialiser, the redirection runs once and not for each input.
    static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (size < 1) return 0;
    // A first byte of 9 gives 9 % 6 = 3, the timer operations object; the bytes after it are the
    // request.
    const size_t which = data[0] % 6;
    testsupport::feedStub(services.stubs[which], services.descriptors[which], data + 1, size - 1);
    return 0;
}
