// The channel manager's NVOD service information: a proxy that sends nothing.
#include "channelmanager/IChannelManager.h"

namespace android {

// Declared by the interface, but no code was ever assigned to it: it sends
// nothing and leaves info as it was.
void BpChannelManager::getNvodReferenceServicesInfo(int32_t /*maxProgNum*/, GetServiceInfos& /*info*/) {}

}  // namespace android
