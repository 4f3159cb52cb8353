// Records of the TV manager: the TV type description and what a USB upgrade
// replaces. Their wire forms are in TvManager.iface.
#pragma once

#include <utils/String8.h>

#include <cstdint>

namespace android {

struct TvTypeInfo {
    int32_t eTV_type;
    int32_t eATV_type;
    int32_t eDTV_type;
    int32_t eAUDIO_type;
    int32_t eSTB_type;
    int32_t eIPEnable_type;
    int16_t u8RoutePath[4];  // signed 16-bit route types despite the prefix
};

struct TvUsbUpgradeCfg {
    bool IsUpgradeKernel = false;
    bool IsUpgradeRootfs = false;
    bool IsUpgradeQzlib = false;
    bool IsUpgradeApplication = false;
    bool IsUpgradeConfig = false;
    String8 acPath;  // the upgrade image
};

}  // namespace android
