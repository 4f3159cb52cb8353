// servicemanager: the context manager that defaultServiceManager() reaches.
// Over sockets it listens in BINDER_SOCKET_DIR (default /run/tvbinder); on the
// kernel driver it is the device's context manager (BINDER_DEVICE, /dev/binder).
#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <binder/ProcessState.h>
#include <stdio.h>

#include "ServiceManager.h"

using namespace android;

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sp<ProcessState> ps = ProcessState::self();
    sp<ServiceManager> manager = new ServiceManager();
    ps->setContextObject(manager);
    if (!ps->isContextManager()) {
        __android_log_print(ANDROID_LOG_ERROR, "servicemanager", "cannot become context manager\n");
        return 1;
    }
    IPCThreadState::self()->joinThreadPool(true);
    return 0;
}
