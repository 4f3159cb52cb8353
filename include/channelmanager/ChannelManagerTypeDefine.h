// Records of the channel manager: programme query, programme, current channel,
// NVOD reference services. Their wire forms are in ChannelManager.iface.
#pragma once

#include <utils/String8.h>

#include <cstdint>

namespace android {

// Which programme a query means.
struct ProgramInfoQueryCriteria {
    int32_t number;
    int32_t queryIndex;
    int16_t serviceType;
};

// One programme. Numeric fields start at zero so that a record filled only in
// part (a service that leaves fields alone) never sends stray memory.
struct ProgramInfo {
    int32_t antennaType = 0;
    int16_t favorite = 0;
    int32_t frequency = 0;
    bool isDelete = false;
    bool isHide = false;
    bool isLock = false;
    bool isScramble = false;
    bool isSkip = false;
    bool isVisible = false;
    int32_t number = 0;
    uint16_t majorNum = 0;
    uint16_t minorNum = 0;
    int32_t progId = 0;
    int32_t queryIndex = 0;
    int32_t serviceId = 0;
    int16_t serviceType = 0;
    int32_t screenMuteStatus = 0;
    String8 serviceName;
    int32_t transportStreamId = 0;
};

// The current channel of an ATSC list.
struct ChannelInfo {
    int32_t major_num;
    int32_t minor_num;
    int16_t m_u8RFCh;  // signed, despite its name
    int32_t m_u32ProgID;
    int32_t m_u32ID;
};

// One NVOD reference service; does not travel on the wire.
struct GetServiceInfo {
    int16_t favorite = 0;
    bool isDelete = false;
    bool isHide = false;
    bool isLock = false;
    bool isScramble = false;
    bool isSkip = false;
    bool isVisible = false;
    uint16_t majorNum = 0;
    uint16_t minorNum = 0;
    int32_t number = 0;
    int16_t nvodTimeShiftServiceNum = 0;
    int32_t progId = 0;
    int32_t queryIndex = 0;
    int32_t screenMuteStatus = 0;
    String8 serviceName;
    int16_t serviceType = 0;
};

struct GetServiceInfos {
    GetServiceInfo info[8];
};

}  // namespace android
