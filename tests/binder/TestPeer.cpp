// binder_test_peer: the other process of the runtime's tests.
//   binder_test_peer service NAME          register a TestService as NAME and serve
//   binder_test_peer register-as-nobody NAME
//                                           try to register as uid 65534; exit 0 when refused
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "TestService.h"

using namespace android;

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && strcmp(argv[1], "service") == 0) {
        sp<TestService> service = new TestService();
        const status_t err = defaultServiceManager()->addService(String16(argv[2]), service);
        if (err != NO_ERROR) {
            fprintf(stderr, "addService(%s) = %d\n", argv[2], err);
            return 1;
        }
        ProcessState::self()->startThreadPool();
        IPCThreadState::self()->joinThreadPool(true);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "register-as-nobody") == 0) {
        if (setuid(65534) != 0) return 2;
        sp<TestService> service = new TestService();
        const status_t err = defaultServiceManager()->addService(String16(argv[2]), service);
        printf("addService=%d\n", err);
        return err == PERMISSION_DENIED ? 0 : 1;
    }
    fprintf(stderr, "usage: binder_test_peer service NAME | register-as-nobody NAME\n");
    return 2;
}
