// Player events as the agent reports them: scan progress, and the end of a
// scan command's wait.
#include "PlayerImplClientListener.h"

#include "AT_ServiceManager.h"

#include <cstdio>

// The top of the analogue scan range the facade asks for.
static const int32_t kAtvScanEndKHz = 876250;

PlayerImplClientListener::PlayerImplClientListener(const android::sp<android::PlayerImpl>& client)
    : mPlayerImpl(client) {}

void PlayerImplClientListener::PostEvent_AtvAutoTuning(const android::Parcel& obj) {
    // A short event reads zeros for what is missing, which end nothing.
    android::stAtvEventScan scan;
    scan.u8Percent = static_cast<int8_t>(obj.readInt32());
    scan.u32FrequencyKHz = obj.readInt32();
    scan.u16ScannedChannelNum = static_cast<int16_t>(obj.readInt32());
    scan.u16CurScannedChannel = static_cast<int16_t>(obj.readInt32());
    scan.bIsScaningEnable = obj.readInt32() != 0;

    printf("u8Percent = %d\n", scan.u8Percent);
    printf("u32FrequencyKHz = %u\n", static_cast<uint32_t>(scan.u32FrequencyKHz));
    printf("u16ScannedChannelNum = %d\n", scan.u16ScannedChannelNum);
    printf("u16CurScannedChannel = %d\n", scan.u16CurScannedChannel);
    printf("bIsScaningEnable = %d\n", scan.bIsScaningEnable ? 1 : 0);

    ++AT_ServiceManager::uScanEventCount;
    if (scan.u8Percent > 99 || scan.u32FrequencyKHz > kAtvScanEndKHz) AT_ServiceManager::bIsWaitEvent = false;
}

void PlayerImplClientListener::PostEvent_DtvAutoTuning(const android::Parcel& obj) {
    stDtvEventScan scan;
    scan.enScanStatus = static_cast<uint32_t>(obj.readInt32());
    scan.u8CurrRFCh = static_cast<uint8_t>(obj.readInt32());
    scan.u8ScanPercentageNum = static_cast<uint8_t>(obj.readInt32());
    scan.u16DTVSrvCount = static_cast<uint16_t>(obj.readInt32());
    scan.u16RadioSrvCount = static_cast<uint16_t>(obj.readInt32());
    scan.u16DataSrvCount = static_cast<uint16_t>(obj.readInt32());
    scan.u16SignalQuality = static_cast<uint16_t>(obj.readInt32());
    scan.u16SignalStrength = static_cast<uint16_t>(obj.readInt32());
    scan.u32CurrFrequency = static_cast<uint32_t>(obj.readInt32());
    scan.u32UsrData = static_cast<uint32_t>(obj.readInt32());

    printf("enScanStatus = %d\n", static_cast<int>(scan.enScanStatus));
    printf("u8CurrRFCh = %d\n", scan.u8CurrRFCh);
    printf("u8ScanPercentageNum = %d\n", scan.u8ScanPercentageNum);
    printf("u16DTVSrvCount = %d\n", scan.u16DTVSrvCount);
    printf("u16RadioSrvCount = %d\n", scan.u16RadioSrvCount);
    printf("u16DataSrvCount = %d\n", scan.u16DataSrvCount);
    printf("u16SignalQuality = %d\n", scan.u16SignalQuality);
    printf("u16SignalStrength = %d\n", scan.u16SignalStrength);
    printf("u32CurrFrequency = %d\n", static_cast<int>(scan.u32CurrFrequency));
    printf("u32UsrData = %u\n", scan.u32UsrData);

    ++AT_ServiceManager::uScanEventCount;
    if (scan.enScanStatus == STATUS_SCAN_END) AT_ServiceManager::bIsWaitEvent = false;
}

void PlayerImplClientListener::PostEvent_JqServiceDeadth(int32_t, int32_t) {
    // No scan progress can come any more: a scan command waiting for its end
    // gives up on its next poll.
    AT_ServiceManager::bIsPlayerDead = true;
}
