// What a user of ScanManagerImpl implements to receive its events.
#pragma once

#include <utils/RefBase.h>

#include <cstdint>

namespace android {

class ScanManagerImplListener : public virtual RefBase {
public:
    // The service's events first, the death entry second.
    virtual void PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) = 0;
    virtual ~ScanManagerImplListener() {}
};

}  // namespace android
