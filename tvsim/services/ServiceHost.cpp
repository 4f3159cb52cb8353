// One simulated service in its own process.
#include "ServiceHost.h"

#include "services/CallFault.h"
#include "services/ChannelManagerSim.h"
#include "services/PlayerImplSim.h"
#include "services/ScanManagerSim.h"
#include "services/TimerManagerSim.h"
#include "services/TvManagerSim.h"

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

using namespace android;

namespace tvsim {

namespace {

constexpr int kRegisterAttempts = 50;
constexpr int kRegisterRetryMs = 100;

sp<IBinder> makeService(const std::string& name, TvState& state, bool faultsArmed) {
    if (name == kChannelManagerName) return new ChannelManagerSim(state);
    if (name == kTimerManagerName) return new TimerManagerSim(state);
    if (name == kScanManagerName) return new ScanManagerSim(state);
    if (name == kPlayerImplName) return new PlayerImplSim(state, faultsArmed);
    if (name == kTvManagerName) return new TvManagerSim(state, state.scenario().tvManager, state.scenario().routes);
    return nullptr;
}

// "orvan.channelManager" -> "tv:channelManag": ps and top show which service
// a process is (the kernel keeps 15 characters).
void nameProcess(const std::string& service) {
    const std::string shortName = "tv:" + service.substr(service.find('.') + 1);
    prctl(PR_SET_NAME, shortName.substr(0, 15).c_str());
}

}  // namespace

int runService(const ServicePlan& plan, TvState& state, int readyFd, bool faultsArmed) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    nameProcess(plan.name);
    const int64_t started = TvState::monotonicMs();

    if (faultsArmed && plan.death.atMs >= 0) {
        const std::string name = plan.name;
        const int64_t at = started + plan.death.atMs;
        std::thread([name, at] {
            const int64_t wait = at - TvState::monotonicMs();
            if (wait > 0) usleep(static_cast<useconds_t>(wait * 1000));
            printf("tvsim: %s dies now (scenario fault)\n", name.c_str());
            kill(getpid(), SIGKILL);
        }).detach();
    }
    if (faultsArmed && !plan.death.onCall.empty()) CallFault::arm(plan.name, plan.death.onCall, plan.death.callCount);
    if (faultsArmed && plan.registerDelayMs > 0) usleep(static_cast<useconds_t>(plan.registerDelayMs) * 1000);

    sp<IBinder> service = makeService(plan.name, state, faultsArmed);
    if (service == nullptr) {
        fprintf(stderr, "tvsim: %s is not simulated in this build\n", plan.name.c_str());
        return 1;
    }
    // The service manager may come up just after us, as it can on the set.
    status_t status = NO_ERROR;
    for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
        status = defaultServiceManager()->addService(String16(plan.name.c_str()), service);
        if (status == NO_ERROR) break;
        usleep(kRegisterRetryMs * 1000);
    }
    if (status != NO_ERROR) {
        fprintf(stderr, "tvsim: %s: the service manager refused the registration (status %d)\n", plan.name.c_str(),
                status);
        return 1;
    }
    const char ready = 'R';
    if (write(readyFd, &ready, 1) != 1) return 1;
    close(readyFd);

    ProcessState::self()->startThreadPool();
    IPCThreadState::self()->joinThreadPool();
    return 0;
}

}  // namespace tvsim
