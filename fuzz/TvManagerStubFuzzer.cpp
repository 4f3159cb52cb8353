// The three TV manager stubs (operations, service, the client's callbacks)
// under arbitrary requests; byte 0 of an input also picks the stub.
#include "StubFeeding.h"
#include "tvmanager/NullTvManager.h"
#include "tvmanager/NullTvManagerService.h"
#include "tvmanager/TvManager.h"

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sp<BBinder> stubs[] = {new NullTvManager(), new NullTvManagerService(), new TvManager()};
    static const String16 descriptors[] = {ITvManager::descriptor, ITvManagerService::descriptor,
                                           ITvManagerClient::descriptor};
    testsupport::feedOneOf(stubs, descriptors, data, size);
    return 0;
}
