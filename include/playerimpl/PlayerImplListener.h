// What a user of PlayerImpl implements to receive the player's events. The
// slot order is part of the contract: the death operation sits between the
// EPG update and the first 4K2K event, and the parcel events take the parcel
// alone, positioned at the event's first value.
#pragma once

#include <binder/Parcel.h>
#include <utils/RefBase.h>

#include <cstdint>

namespace android {

// Hands the player's events to the user of PlayerImpl as method calls: which method runs tells
// what happened, and only notify carries an event number as well. Most operations bring two plain
// integers, while a few bring a Parcel that the implementation must read in the sender's order.
// Every operation is pure virtual, so a subclass has to define them all, even with empty bodies,
// before it can be instantiated. RefBase supplies the reference count through which sp pointers
// keep a listener alive.
class PlayerImplListener : public virtual RefBase {
public:
    // Parcel cannot be copied, so an implementation that needs the contents later has to read them
    // out into its own variables. Reading moves the position even though obj is const.
    virtual void notify(int32_t nEvt, const Parcel& obj) = 0;
    virtual void PostEvent_ChannelNameReady(int32_t ext1, int32_t ext2) = 0;
    // Five values of stAtvEventScan come first, so ext2 is reached only after all five have been
    // read.
    virtual void PostEvent_AtvAutoTuning(const Parcel& obj) = 0;
    virtual void PostEvent_ManualTuning(const Parcel& obj) = 0;
    // The number of values is not passed, but dataAvail() bounds the reading: three int32 values
    // leave 12 bytes at the start. A read past the end returns 0, which looks like a real zero
    // unless the status form is used.
    virtual void PostEvent_DtvAutoTuning(const Parcel& obj) = 0;
    virtual void PostEvent_ProgramInfoReady(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_SignalLock(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_SignalUnlock(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PopupDialog(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_ScreenSaverMode(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_CiLoadCredentialFail(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_EpgTimerSimulcast(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_HbbtvStatusMode(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_Mheg5StatusMode(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_Mheg5ReturnKey(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_OadHandler(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_OadDownload(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrPlaybackTime(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrPlaybackSpeedChange(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrRecordTime(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrRecordSize(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrRecordStop(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrPlaybackStop(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrPlaybackBegin(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrTimeshiftBefore(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrTimeshiftAfter(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_OverRun(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_UsbRemoved(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_CiPlusProtection(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_ParentalControl(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_AlwaysTimeshiftProgramReady(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_AlwaysTimeShiftProgramNotReady(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PvrCiPlusRetentionLimit(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_AutoUpdateScan(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_TsChange(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PopupScanDialogLossSignal(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PopupScanDialogNewMultiplex(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PopupScanDialogFreqChange(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_RctPresence(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_ChangeTtxStatus(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_PriComponentMissing(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_AudioModeChange(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_Mheg5EventHandler(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_OadTimeOut(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_GingaStatusMode(int32_t ext1, int32_t ext2) = 0;
    // Eleven values, eEvent and then aU32Param[0] to aU32Param[9], precede ext2.
    virtual void PostEvent_HbbtvEvent(const Parcel& obj) = 0;
    virtual void PostEvent_EpgUpdateList(int32_t ext1, int32_t ext2) = 0;
    // An override must keep this exact spelling; with another one it declares a new method and the
    // subclass stays abstract.
    virtual void PostEvent_JqServiceDeadth(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_4k2kHDMIDisablePip(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_4k2kHDMIDisablePop(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_4k2kHDMIDisableDualView(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_4k2kHDMIDisableTravelingMode(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_OPRefreshQuery(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_OPServiceList(int32_t ext1, int32_t ext2) = 0;
    virtual void PostEvent_ExitOPServiceList(int32_t ext1, int32_t ext2) = 0;
    // Two integers cannot hold the alert's texts or location list, which have their own record in
    // MwAtscEasInfo.
    virtual void PostEvent_Emerency_Alert(int32_t ext1, int32_t ext2) = 0;
    // An event inserted above this one shifts the virtual slots of those after it, so callers and
    // listeners must be rebuilt together.
    virtual void PostEvent_DtvChannelInfoUpdate(int32_t ext1, int32_t ext2) = 0;
    virtual ~PlayerImplListener() {}
};

}  // namespace android
