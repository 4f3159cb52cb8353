// Arbitrary requests to each TV manager stub, the client's callback stub
// included, end in a status, never in a crash or a read outside the parcel.
#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "StubFeeding.h"
#include "tvmanager/NullTvManager.h"
#include "tvmanager/NullTvManagerService.h"
#include "tvmanager/TvManager.h"

using namespace android;
using namespace testsupport;

TEST(TvManagerStubRobustnessTest, ArbitraryRequestsGetAStatus) {
    captureStdout([] {
        feedRandom(new NullTvManager(), ITvManager::descriptor, 20000, 1, 96);
        feedRandom(new NullTvManagerService(), ITvManagerService::descriptor, 2000, 2);
        feedRandom(new TvManager(), ITvManagerClient::descriptor, 2000, 3);
    });
}
