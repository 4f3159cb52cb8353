// One simulated service in its own process.
#include "ServiceHost.h"

#include "services/ChannelManagerSim.h"
#include "services/Faults.h"
#include "services/PlayerImplSim.h"
#include "services/ScanManagerSim.h"
#include "services/TimerManagerSim.h"
#include "services/TvManagerSim.h"

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

using namespace android;

namespace tvsim {

namespace {

constexpr int kRegisterAttempts = 50;
constexpr int kRegisterRetryMs = 100;

sp<IBinder> makeService(const std::string& name, TvState& state) {
    if (name == kChannelManagerName) return new ChannelManagerSim(state);
    if (name == kTimerManagerName) return new TimerManagerSim(state);
    if (name == kScanManagerName) return new ScanManagerSim(state);
    if (name == kPlayerImplName) return new PlayerImplSim(state);
    if (name == kTvManagerName) return new TvManagerSim(state, state.scenario().tvManager, state.scenario().routes);
    return nullptr;
}

// Learns that the service manager we registered with has died.
class ManagerWatch : public IBinder::DeathRecipient {
public:
    void binderDied(const wp<IBinder>& /*who*/) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mDead = true;
        mChanged.notify_all();
    }
    void waitForDeath() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mDead; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mDead = false;
};

status_t registerOnce(const std::string& name, const sp<IBinder>& service) {
    // A manager that went away is looked up again, so a restarted one is found.
    const sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr) return DEAD_OBJECT;
    return sm->addService(String16(name.c_str()), service);
}

// Tells the launcher: 'R' registered, 'U' the registration was lost.
void report(int statusFd, char what) {
    if (write(statusFd, &what, 1) != 1) {
        // The launcher is gone; the parent-death signal ends us.
    }
}

// A service manager that dies takes every registration with it: once it is
// back, register again, as long as the process lives.
void keepRegistered(const std::string& name, const sp<IBinder>& service, int statusFd) {
    for (;;) {
        const sp<ManagerWatch> watch = new ManagerWatch();
        const sp<IServiceManager> sm = defaultServiceManager();
        const sp<IBinder> manager = sm != nullptr ? IInterface::asBinder(sm) : nullptr;
        if (manager != nullptr && manager->linkToDeath(watch) == NO_ERROR) {
            watch->waitForDeath();
        } else if (manager != nullptr && manager->isBinderAlive()) {
            usleep(kRegisterRetryMs * 1000);  // could not watch it yet; it still runs
            continue;
        }
        report(statusFd, 'U');
        while (registerOnce(name, service) != NO_ERROR) usleep(kRegisterRetryMs * 1000);
        report(statusFd, 'R');
    }
}

// "orvan.channelManager" -> "tv:channelManag": ps and top show which service
// a process is (the kernel keeps 15 characters).
void nameProcess(const std::string& service) {
    const std::string shortName = "tv:" + service.substr(service.find('.') + 1);
    prctl(PR_SET_NAME, shortName.substr(0, 15).c_str());
}

}  // namespace

int runService(const ServicePlan& plan, TvState& state, int statusFd, bool faultsArmed) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    nameProcess(plan.name);
    Faults::arm(plan, faultsArmed);
    Faults::delayRegistration();

    sp<IBinder> service = makeService(plan.name, state);
    if (service == nullptr) {
        fprintf(stderr, "tvsim: %s is not simulated in this build\n", plan.name.c_str());
        return 1;
    }
    // The service manager may come up just after us, as it can on the set.
    status_t status = NO_ERROR;
    for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
        status = registerOnce(plan.name, service);
        if (status == NO_ERROR) break;
        usleep(kRegisterRetryMs * 1000);
    }
    if (status != NO_ERROR) {
        fprintf(stderr, "tvsim: %s: the service manager refused the registration (status %d)\n", plan.name.c_str(),
                status);
        return 1;
    }
    const char ready = 'R';
    if (write(statusFd, &ready, 1) != 1) return 1;

    // Pool threads serve the calls (and deliver the manager's death); this
    // thread keeps the registration.
    ProcessState::self()->startThreadPool();
    keepRegistered(plan.name, service, statusFd);
    return 0;
}

}  // namespace tvsim
