// Arbitrary requests to each player stub, the client's callback stub included,
// end in a status, never in a crash or a read outside the parcel.
#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "StubFeeding.h"
#include "playerimpl/NullPlayerImpl.h"
#include "playerimpl/NullPlayerImplService.h"
#include "playerimpl/PlayerImpl.h"

using namespace android;
using namespace testsupport;

TEST(PlayerImplStubRobustnessTest, ArbitraryRequestsGetAStatus) {
    captureStdout([] {
        feedRandom(new NullPlayerImpl(), IPlayerImpl::descriptor, 30000, 1, 150);
        feedRandom(new NullPlayerImplService(), IPlayerImplService::descriptor, 2000, 2);
        feedRandom(new PlayerImpl(), IPlayerImplClient::descriptor, 5000, 3);
    });
}
