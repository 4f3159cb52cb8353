// Channel manager events as the agent reports them.
#include "ChannelManagerClientListener.h"

#include <cstdio>

// Prints general events to stdout as raw numbers and drops the service death notice.
ChannelManagerClientListener::ChannelManagerClientListener(const android::sp<android::ChannelManager>& client)
    : mChannelManager(client) {}

// Leaves a scan command's wait alone; the player listener's handler is what sets bIsPlayerDead.
void ChannelManagerClientListener::PostEvent_JqServiceDeadth(int32_t, int32_t, int32_t) {}

void ChannelManagerClientListener::PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) {
    printf("notify(%d, %d, %d)\n", nEvt, ext1, ext2);
}
