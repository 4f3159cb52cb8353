// The three player stubs (operations, service, the client's callbacks) under
// arbitrary requests; byte 0 of an input also picks the stub.
#include "StubFeeding.h"
#include "playerimpl/NullPlayerImpl.h"
#include "playerimpl/NullPlayerImplService.h"
#include "playerimpl/PlayerImpl.h"

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sp<BBinder> stubs[] = {new NullPlayerImpl(), new NullPlayerImplService(), new PlayerImpl()};
    static const String16 descriptors[] = {IPlayerImpl::descriptor, IPlayerImplService::descriptor,
                                           IPlayerImplClient::descriptor};
    testsupport::feedOneOf(stubs, descriptors, data, size);
    return 0;
}
