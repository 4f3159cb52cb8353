// ProcessState: one per process, made on first use and kept to the end so that
// pool threads never outlive it.
#include <binder/ProcessState.h>

#include <android/log.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "DriverTransport.h"
#include "SocketTransport.h"

namespace android {

namespace binder_internal {
namespace {
std::atomic<Transport*> gTransport{nullptr};
}
Transport* currentTransport() { return gTransport.load(std::memory_order_acquire); }

// The kernel driver when its device exists, else the sockets;
// BINDER_TRANSPORT=driver or =socket forces one.
Transport* chooseTransport() {
    const char* v = getenv("BINDER_TRANSPORT");
    const std::string want = v != nullptr ? v : "";
    if (want != "socket") {
        const std::string path = DriverTransport::devicePath();
        if (want == "driver" || access(path.c_str(), F_OK) == 0) {
            auto* driver = new DriverTransport();
            // A forced driver that cannot be opened stays the choice: every call fails.
            if (driver->open(path) || want == "driver") return driver;
            delete driver;
            __android_log_print(ANDROID_LOG_WARN, "binder", "%s unusable, using sockets\n", path.c_str());
        }
    }
    return new SocketTransport();
}
}  // namespace binder_internal

sp<ProcessState> ProcessState::self() {
    static sp<ProcessState>* instance = [] {
        auto* p = new sp<ProcessState>(new ProcessState());
        return p;
    }();
    return *instance;
}

ProcessState::ProcessState() : mTransport(binder_internal::chooseTransport()) {
    binder_internal::gTransport.store(mTransport, std::memory_order_release);
}

ProcessState::~ProcessState() {
    // Never reached: the process state lives as long as the process.
}

sp<IBinder> ProcessState::getContextObject(const sp<IBinder>& /*caller*/) {
    return mTransport->contextObject();
}

void ProcessState::setContextObject(const sp<IBinder>& object) { mTransport->becomeContextManager(object); }

bool ProcessState::becomeContextManager() { return mTransport->isContextManager(); }

bool ProcessState::isContextManager() const { return mTransport->isContextManager(); }

void ProcessState::startThreadPool() { mTransport->startThreadPool(); }

void ProcessState::spawnPooledThread(bool isMain) { mTransport->spawnPooledThread(isMain); }

status_t ProcessState::setThreadPoolMaxThreadCount(size_t maxThreads) {
    return mTransport->setMaxThreads(maxThreads);
}

size_t ProcessState::getThreadPoolMaxThreadCount() const { return mTransport->maxThreads(); }

void ProcessState::giveThreadPoolName() {}

sp<IBinder> ProcessState::getStrongProxyForHandle(int32_t handle) {
    return mTransport->strongProxyForHandle(handle);
}

wp<IBinder> ProcessState::getWeakProxyForHandle(int32_t handle) {
    return mTransport->strongProxyForHandle(handle);
}

void ProcessState::expungeHandle(int32_t /*handle*/, IBinder* /*binder*/) {}

}  // namespace android
