// The three channel manager stubs (operations, service, the client's
// callbacks) under arbitrary requests; byte 0 of an input also picks the stub.
#include "StubFeeding.h"
#include "channelmanager/ChannelManager.h"
#include "channelmanager/NullChannelManager.h"
#include "channelmanager/NullChannelManagerService.h"

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sp<BBinder> stubs[] = {new NullChannelManager(), new NullChannelManagerService(),
                                        new ChannelManager()};
    static const String16 descriptors[] = {IChannelManager::descriptor, IChannelManagerService::descriptor,
                                           IChannelManagerClient::descriptor};
    testsupport::feedOneOf(stubs, descriptors, data, size);
    return 0;
}
