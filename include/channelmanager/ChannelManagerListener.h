// What a user of ChannelManager implements to receive its events.
#pragma once

#include <utils/RefBase.h>

#include <cstdint>

namespace android {

class ChannelManagerListener : public virtual RefBase {
public:
    // The death entry comes first.
    virtual void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) = 0;
    virtual ~ChannelManagerListener() {}
};

}  // namespace android
