// The two proxies of the scan manager's code 28, which the stub serves once
// (as startAutoUpdateScanWithType).
#include "scanmanagerimpl/IScanManagerImpl.h"

#include "serviceclient/Wire.h"

#include <cstdio>

namespace android {

namespace {
constexpr uint32_t kStartAutoUpdateScan = IScanManagerImplCodes::DTVSCANMANAGER_START_AUTO_UPDATE_SCAN;
}  // namespace

// Update type 0; the answer is not read.
void BpScanManagerImpl::startAutoUpdateScan() {
    printf("Send DTVSCANMANAGER_START_AUTO_UPDATE_SCAN\n");
    Parcel data, reply;
    data.writeInterfaceToken(IScanManagerImpl::getInterfaceDescriptor());
    wire::writeInt32(data, 0);
    const wire::CallOutcome outcome(remote()->transact(kStartAutoUpdateScan, data, &reply, 0));
}

// The same request, without a trace line; the stub still prints its own.
bool BpScanManagerImpl::startAutoUpdateScanWithType(int32_t updateType) {
    Parcel data, reply;
    data.writeInterfaceToken(IScanManagerImpl::getInterfaceDescriptor());
    wire::writeInt32(data, updateType);
    const wire::CallOutcome outcome(remote()->transact(kStartAutoUpdateScan, data, &reply, 0));
    return wire::readBool(reply);
}

}  // namespace android
