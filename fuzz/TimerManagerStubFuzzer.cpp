// The three timer manager stubs (operations, service, the client's
// callbacks) under arbitrary requests; byte 0 of an input also picks the stub.
#include "StubFeeding.h"
#include "timermanager/TimerManager.h"
#include "timermanager/NullTimerManager.h"
#include "timermanager/NullTimerManagerService.h"

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sp<BBinder> stubs[] = {new NullTimerManager(), new NullTimerManagerService(),
                                        new TimerManager()};
    static const String16 descriptors[] = {ITimerManager::descriptor, ITimerManagerService::descriptor,
                                           ITimerManagerClient::descriptor};
    testsupport::feedOneOf(stubs, descriptors, data, size);
    return 0;
}
