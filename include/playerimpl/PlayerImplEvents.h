// How the player service sends its parcel events. The records go by value:
// no address of the service's memory ever stands in for them.
#pragma once

#include "playerimpl/IPlayerImplClient.h"
#include "playerimpl/PlayerImplType.h"

#include <cstddef>
#include <cstdint>

namespace android {

// Codes 3 and 4: the record's five values, then ext2.
void postAtvAutoTuning(const sp<IPlayerImplClient>& client, const stAtvEventScan& scan, int32_t ext2);
void postManualTuning(const sp<IPlayerImplClient>& client, const stAtvEventScan& scan, int32_t ext2);
// Code 46: eEvent and the ten parameters, then ext2.
void postHbbtvEvent(const sp<IPlayerImplClient>& client, const stHbbtvEventInfo& info, int32_t ext2);
// Code 5: the client token, then the given values.
void postDtvAutoTuning(const sp<IPlayerImplClient>& client, const int32_t* values, size_t count);

}  // namespace android
