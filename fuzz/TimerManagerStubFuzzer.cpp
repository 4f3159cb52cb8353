// The three timer manager stubs (operations, service, the client's
// callbacks) under arbitrary requests; byte 0 of an input also picks the stub.
#include "StubFeeding.h"
#include "timermanager/TimerManager.h"
#include "timermanager/NullTimerManager.h"
#include "timermanager/NullTimerManagerService.h"

#include <cstdio>

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sp<BBinder> stubs[] = {new NullTimerManager(), new NullTimerManagerService(),
                                        new TimerManager()};
    static const String16 descriptors[] = {ITimerManager::descriptor, ITimerManagerService::descriptor,
                                           ITimerManagerClient::descriptor};
    static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;  // trace and warning lines
    (void)quiet;
    if (size < 1) return 0;
    const size_t which = data[0] % 3;
    testsupport::feedStub(stubs[which], descriptors[which], data + 1, size - 1);
    return 0;
}
