// The IChannelManager proxy operations that do not follow the common rules.
#include "channelmanager/IChannelManager.h"

namespace android {

// Declared by the interface, but no code was ever assigned to it: it sends
// nothing and leaves info as it was.
void BpChannelManager::getNvodReferenceServicesInfo(int32_t /*maxProgNum*/, GetServiceInfos& /*info*/) {}

}  // namespace android
