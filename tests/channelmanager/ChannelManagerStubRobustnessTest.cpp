// Arbitrary requests to each channel manager stub, the client's callback stub
// included, end in a status, never in a crash or a read outside the parcel.
#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "StubFeeding.h"
#include "channelmanager/ChannelManager.h"
#include "channelmanager/NullChannelManager.h"
#include "channelmanager/NullChannelManagerService.h"

using namespace android;
using namespace testsupport;

TEST(ChannelManagerStubRobustnessTest, ArbitraryRequestsGetAStatus) {
    captureStdout([] {
        feedRandom(new NullChannelManager(), IChannelManager::descriptor, 20000, 1);
        feedRandom(new NullChannelManagerService(), IChannelManagerService::descriptor, 2000, 2);
        feedRandom(new ChannelManager(), IChannelManagerClient::descriptor, 2000, 3);
    });
}
