// Records of the scan manager interface: analogue programme data and the
// digital network regions.
#pragma once

#include <utils/String8.h>

#include <cstdint>

namespace android {

// The attribute part of an analogue programme. The u8 prefixes of the two
// 16-bit fields are the interface's own names.
struct AtvMisc {
    bool bIsAutoColorSystem = false;
    int8_t eAudioMode = 0;
    int8_t eAudioStandard = 0;
    bool eMedium = false;
    int8_t eVideoStandard = 0;
    int8_t eVolumeCompensation = 0;
    bool isAutoFrequencyTuning = false;
    bool isDirectTuned = false;
    int8_t isDualAudioSelected = 0;
    bool isHide = false;
    bool isLock = false;
    bool isRealtimeAudioDetectionEnabled = false;
    bool isSkip = false;
    int16_t u8AutoFrequencyTuningOffset = 0;
    int16_t u8ChannelNumber = 0;
    int8_t u8Favorite = 0;
    int8_t unused = 0;
};

// One analogue programme.
struct AtvProgramData {
    int8_t finetune = 0;
    int16_t listPage[5] = {};
    AtvMisc misc;
    String8 name;
    int32_t pll = 0;
    int16_t sort = 0;
};

struct DtvNetworkRegion {
    String8 NetworkName;
    int16_t NetworkID = 0;
};

constexpr int kMaxDtvNetworkRegions = 254;

// Entries at and behind networkRegionsCount carry nothing.
struct DtvNetworkRegionInfo {
    int16_t networkRegionsCount = 0;
    DtvNetworkRegion dtvNetworkRegion[kMaxDtvNetworkRegions];
};

}  // namespace android
