// The agent's listener on the player client: prints the analogue and digital
// scan progress events and ends a scan command's wait when they show the
// scan's end; notes the player service's death, after which no scan can end.
// Every other event is taken in and ignored.
#ifndef AUTOTEST_PLAYERIMPLCLIENTLISTENER_H
#define AUTOTEST_PLAYERIMPLCLIENTLISTENER_H

#include <playerimpl/PlayerImpl.h>
#include <playerimpl/PlayerImplListener.h>
#include <utils/String8.h>

#include <cstdint>

// What a digital scan progress event reports.
enum EN_SCAN_RET_STATUS : uint32_t {
    // Zero is also the starting value of enScanStatus, so a record that has not been filled yet
    // reads as having no status.
    STATUS_NONE = 0,
    STATUS_AUTOTUNING_PROGRESS = 1,
    STATUS_SIGNAL_QUALITY = 2,
    STATUS_GET_PROGRAMS = 3,
    STATUS_SET_REGION = 4,
    STATUS_SET_FAVORITE_REGION = 5,
    STATUS_EXIT_TO_DL = 6,
    STATUS_LCN_CONFLICT = 7,
    // The statuses are plain numbers, not bit flags, so compare them for equality: 9 & 8 gives 8,
    // and a mask test for this one would also match STATUS_SCAN_SETFIRSTPROG_DONE.
    STATUS_SCAN_END = 8,
    STATUS_SCAN_SETFIRSTPROG_DONE = 9,
};

// One digital scan progress event as the listener reads it.
struct stDtvEventScan {
    // Kept as the bare 32-bit number, so a status without an enumerator survives unchanged, while
    // the unscoped enumerators still compare with it without a cast.
    uint32_t enScanStatus = STATUS_NONE;
    uint8_t u8CurrRFCh = 0;
    // Eight bits wide, so a larger integer stored here keeps only its low byte: 300 would become
    // 44.
    uint8_t u8ScanPercentageNum = 0;
    uint16_t u16DTVSrvCount = 0;
    uint16_t u16RadioSrvCount = 0;
    uint16_t u16DataSrvCount = 0;
    uint16_t u16SignalQuality = 0;
    uint16_t u16SignalStrength = 0;
    uint32_t u32CurrFrequency = 0;
    uint32_t u32UsrData = 0;
    bool bIsVHF = false;       // not carried by the event
    android::String8 sRFName;  // not carried by the event
};

// Callbacks arrive on binder pool threads while the command thread may be waiting for a scan, so
// the two sides meet only in the atomic statics of AT_ServiceManager: bIsWaitEvent, bIsPlayerDead
// and uScanEventCount. Each handler is marked override, so a changed signature in the base class
// breaks the build instead of quietly leaving a handler uncalled.
class PlayerImplClientListener : public android::PlayerImplListener {
public:
    // Keeps the client alive as long as the client keeps this listener.
    explicit PlayerImplClientListener(const android::sp<android::PlayerImpl>& client);

    // Reading a Parcel moves its read position even through a const reference, so the fields must
    // be taken once each and in the order the sender wrote them.
    void PostEvent_AtvAutoTuning(const android::Parcel& obj) override;
    void PostEvent_DtvAutoTuning(const android::Parcel& obj) override;
    // A waiting scan learns of the death through scanEndLostCause(), which tests both
    // bIsPlayerDead and the up flag of the player's Link. Either one is enough, so it does not
    // matter which death notice arrives first. connectService() lowers the flag before it installs
    // a new listener.
    void PostEvent_JqServiceDeadth(int32_t ext1, int32_t ext2) override;

    // An event that comes in here leaves the scan state alone: it neither counts as progress nor
    // ends a wait.
    void notify(int32_t, const android::Parcel&) override {}
    void PostEvent_ManualTuning(const android::Parcel&) override {}
    void PostEvent_HbbtvEvent(const android::Parcel&) override {}
    void PostEvent_ChannelNameReady(int32_t, int32_t) override {}
    void PostEvent_ProgramInfoReady(int32_t, int32_t) override {}
    // Lock changes need no handling here because the facade asks the player for the signal state
    // on demand, through isSignalStable().
    void PostEvent_SignalLock(int32_t, int32_t) override {}
    void PostEvent_SignalUnlock(int32_t, int32_t) override {}
    void PostEvent_PopupDialog(int32_t, int32_t) override {}
    void PostEvent_ScreenSaverMode(int32_t, int32_t) override {}
    void PostEvent_CiLoadCredentialFail(int32_t, int32_t) override {}
    void PostEvent_EpgTimerSimulcast(int32_t, int32_t) override {}
    void PostEvent_HbbtvStatusMode(int32_t, int32_t) override {}
    void PostEvent_Mheg5StatusMode(int32_t, int32_t) override {}
    void PostEvent_Mheg5ReturnKey(int32_t, int32_t) override {}
    void PostEvent_OadHandler(int32_t, int32_t) override {}
    void PostEvent_OadDownload(int32_t, int32_t) override {}
    void PostEvent_PvrPlaybackTime(int32_t, int32_t) override {}
    void PostEvent_PvrPlaybackSpeedChange(int32_t, int32_t) override {}
    void PostEvent_PvrRecordTime(int32_t, int32_t) override {}
    void PostEvent_PvrRecordSize(int32_t, int32_t) override {}
    void PostEvent_PvrRecordStop(int32_t, int32_t) override {}
    void PostEvent_PvrPlaybackStop(int32_t, int32_t) override {}
    void PostEvent_PvrPlaybackBegin(int32_t, int32_t) override {}
    void PostEvent_PvrTimeshiftBefore(int32_t, int32_t) override {}
    void PostEvent_PvrTimeshiftAfter(int32_t, int32_t) override {}
    void PostEvent_OverRun(int32_t, int32_t) override {}
    void PostEvent_UsbRemoved(int32_t, int32_t) override {}
    void PostEvent_CiPlusProtection(int32_t, int32_t) override {}
    void PostEvent_ParentalControl(int32_t, int32_t) override {}
    void PostEvent_AlwaysTimeshiftProgramReady(int32_t, int32_t) override {}
    void PostEvent_AlwaysTimeShiftProgramNotReady(int32_t, int32_t) override {}
    void PostEvent_PvrCiPlusRetentionLimit(int32_t, int32_t) override {}
    void PostEvent_AutoUpdateScan(int32_t, int32_t) override {}
    void PostEvent_TsChange(int32_t, int32_t) override {}
    void PostEvent_PopupScanDialogLossSignal(int32_t, int32_t) override {}
    void PostEvent_PopupScanDialogNewMultiplex(int32_t, int32_t) override {}
    void PostEvent_PopupScanDialogFreqChange(int32_t, int32_t) override {}
    void PostEvent_RctPresence(int32_t, int32_t) override {}
    void PostEvent_ChangeTtxStatus(int32_t, int32_t) override {}
    void PostEvent_PriComponentMissing(int32_t, int32_t) override {}
    void PostEvent_AudioModeChange(int32_t, int32_t) override {}
    void PostEvent_Mheg5EventHandler(int32_t, int32_t) override {}
    void PostEvent_OadTimeOut(int32_t, int32_t) override {}
    void PostEvent_GingaStatusMode(int32_t, int32_t) override {}
    void PostEvent_EpgUpdateList(int32_t, int32_t) override {}
    void PostEvent_4k2kHDMIDisablePip(int32_t, int32_t) override {}
    void PostEvent_4k2kHDMIDisablePop(int32_t, int32_t) override {}
    void PostEvent_4k2kHDMIDisableDualView(int32_t, int32_t) override {}
    void PostEvent_4k2kHDMIDisableTravelingMode(int32_t, int32_t) override {}
    void PostEvent_OPRefreshQuery(int32_t, int32_t) override {}
    void PostEvent_OPServiceList(int32_t, int32_t) override {}
    void PostEvent_ExitOPServiceList(int32_t, int32_t) override {}
    void PostEvent_Emerency_Alert(int32_t, int32_t) override {}
    void PostEvent_DtvChannelInfoUpdate(int32_t, int32_t) override {}

private:
    // This strong reference and the client's hold on its listener form a cycle that reference
    // counting cannot free. connectService() breaks it with setListener(nullptr) before it
    // replaces the client; dropping pPlayerImpl alone would leak both objects.
    android::sp<android::PlayerImpl> mPlayerImpl;
};

#endif  // AUTOTEST_PLAYERIMPLCLIENTLISTENER_H
