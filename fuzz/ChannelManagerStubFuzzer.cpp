// The three channel manager stubs (operations, service, the client's
// callbacks) under arbitrary requests; byte 0 of an input also picks the stub.
#include "StubFeeding.h"
#include "channelmanager/ChannelManager.h"
#include "channelmanager/NullChannelManager.h"
#include "channelmanager/NullChannelManagerService.h"

#include <cstdio>

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sp<BBinder> stubs[] = {new NullChannelManager(), new NullChannelManagerService(),
                                        new ChannelManager()};
    static const String16 descriptors[] = {IChannelManager::descriptor, IChannelManagerService::descriptor,
                                           IChannelManagerClient::descriptor};
    static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;  // trace and warning lines
    (void)quiet;
    if (size < 1) return 0;
    const size_t which = data[0] % 3;
    testsupport::feedStub(stubs[which], descriptors[which], data + 1, size - 1);
    return 0;
}
