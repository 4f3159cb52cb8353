// Arbitrary requests to each timer manager stub, the client's callback stub
// included, end in a status, never in a crash or a read outside the parcel.
#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "StubFeeding.h"
#include "timermanager/NullTimerManager.h"
#include "timermanager/NullTimerManagerService.h"
#include "timermanager/TimerManager.h"

using namespace android;
using namespace testsupport;

TEST(TimerManagerStubRobustnessTest, ArbitraryRequestsGetAStatus) {
    captureStdout([] {
        feedRandom(new NullTimerManager(), ITimerManager::descriptor, 20000, 1);
        feedRandom(new NullTimerManagerService(), ITimerManagerService::descriptor, 2000, 2);
        feedRandom(new TimerManager(), ITimerManagerClient::descriptor, 2000, 3);
    });
}
