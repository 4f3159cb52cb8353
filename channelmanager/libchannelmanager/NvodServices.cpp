// The channel manager's NVOD reference services, which the system never
// implemented: the client announces so for both operations, the count still
// asks the service, and the information is never sent (no code was ever
// assigned to it).
#include "channelmanager/ChannelManager.h"

#include <cstdio>

namespace android {

void BpChannelManager::getNvodReferenceServicesInfo(int32_t /*maxProgNum*/, GetServiceInfos& /*info*/) {}

int32_t ChannelManager::getNvodReferenceServicesCount() {
    printf("Not Implement\n");
    const sp<IChannelManager> cm = mChannelManager.get();
    return cm != nullptr ? cm->getNvodReferenceServicesCount() : 0;
}

// Leaves info as it was.
void ChannelManager::getNvodReferenceServicesInfo(int32_t /*maxProgNum*/, GetServiceInfos& /*info*/) {
    printf("Not Implement\n");
    serviceclient::noteCallStatus(INVALID_OPERATION);
}

}  // namespace android
