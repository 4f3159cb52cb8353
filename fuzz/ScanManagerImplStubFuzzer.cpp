// The three scan manager stubs (operations, service, the client's callbacks)
// under arbitrary requests; byte 0 of an input also picks the stub.
#include "StubFeeding.h"
#include "scanmanagerimpl/NullScanManagerImpl.h"
#include "scanmanagerimpl/NullScanManagerImplService.h"
#include "scanmanagerimpl/ScanManagerImpl.h"

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sp<BBinder> stubs[] = {new NullScanManagerImpl(), new NullScanManagerImplService(),
                                        new ScanManagerImpl()};
    static const String16 descriptors[] = {IScanManagerImpl::descriptor, IScanManagerImplService::descriptor,
                                           IScanManagerImplClient::descriptor};
    testsupport::feedOneOf(stubs, descriptors, data, size);
    return 0;
}
