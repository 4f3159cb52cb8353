// ProcessState: one per process, made on first use and kept to the end so that
// pool threads never outlive it.
#include <binder/ProcessState.h>

#include <mutex>

#include "SocketTransport.h"

namespace android {

namespace binder_internal {
namespace {
std::atomic<Transport*> gTransport{nullptr};
}
Transport* currentTransport() { return gTransport.load(std::memory_order_acquire); }
}  // namespace binder_internal

sp<ProcessState> ProcessState::self() {
    static sp<ProcessState>* instance = [] {
        auto* p = new sp<ProcessState>(new ProcessState());
        return p;
    }();
    return *instance;
}

ProcessState::ProcessState() : mTransport(new binder_internal::SocketTransport()) {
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
