// A player listener that records every event it receives, with the values a
// parcel event carried, for the tests of the client.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "playerimpl/PlayerImplListener.h"
#include "Waits.h"

namespace testsupport {

// Turns each callback into an Event and appends it to one list under a mutex, waking whoever waits
// for it. Tests read the list through copies or block in waitUntil, so callbacks may arrive on
// another thread than the test's. Events stay in order of arrival and are never removed, so a
// condition sees everything since construction.
class RecordingPlayerListener : public android::PlayerImplListener {
public:
    struct Event {
        std::string name;
        std::vector<int32_t> values;  // ext1, ext2, or what the parcel held
    };

    // Returns a copy, so the caller can walk it without the lock while further events arrive.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(mMutex);
        return mEvents;
    }
    // Waits until the events received satisfy done (given all of them).
    template <typename Done>
    bool waitUntil(Done done, int timeoutMs = testsupport::kEventTimeoutMs) {
        std::unique_lock<std::mutex> g(mMutex);
        // The condition is tested before the first wait, so events that came earlier count. On
        // timeout the result is whatever done gives at that moment. done runs with mMutex held and
        // must not call events() or named(), which would lock the same mutex again.
        return mChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return done(mEvents); });
    }
    std::vector<Event> named(const std::string& name) {
        std::vector<Event> out;
        for (const Event& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }

// The method's own name, turned into a string, becomes the event name, so tests look events up by
// the exact spelling of the callback.
#define PLAIN(op) \
    void op(int32_t ext1, int32_t ext2) override { add({#op, {ext1, ext2}}); }
#define PARCEL(op) \
    void op(const android::Parcel& obj) override { add({#op, valuesOf(obj)}); }
    void notify(int32_t nEvt, const android::Parcel& obj) override {
        Event e{"notify", valuesOf(obj)};
        // The event number goes in front of the parcel's values: notify(5, ...) with 7 and 8 in
        // the parcel is stored as {5, 7, 8}.
        e.values.insert(e.values.begin(), nEvt);
        add(e);
    }
    PARCEL(PostEvent_AtvAutoTuning)
    PARCEL(PostEvent_ManualTuning)
    PARCEL(PostEvent_DtvAutoTuning)
    PARCEL(PostEvent_HbbtvEvent)
    PLAIN(PostEvent_ChannelNameReady)
    PLAIN(PostEvent_ProgramInfoReady)
    PLAIN(PostEvent_SignalLock)
    PLAIN(PostEvent_SignalUnlock)
    PLAIN(PostEvent_PopupDialog)
    PLAIN(PostEvent_ScreenSaverMode)
    PLAIN(PostEvent_CiLoadCredentialFail)
    PLAIN(PostEvent_EpgTimerSimulcast)
    PLAIN(PostEvent_HbbtvStatusMode)
    PLAIN(PostEvent_Mheg5StatusMode)
    PLAIN(PostEvent_Mheg5ReturnKey)
    PLAIN(PostEvent_OadHandler)
    PLAIN(PostEvent_OadDownload)
    PLAIN(PostEvent_PvrPlaybackTime)
    PLAIN(PostEvent_PvrPlaybackSpeedChange)
    PLAIN(PostEvent_PvrRecordTime)
    PLAIN(PostEvent_PvrRecordSize)
    PLAIN(PostEvent_PvrRecordStop)
    PLAIN(PostEvent_PvrPlaybackStop)
    PLAIN(PostEvent_PvrPlaybackBegin)
    PLAIN(PostEvent_PvrTimeshiftBefore)
    PLAIN(PostEvent_PvrTimeshiftAfter)
    PLAIN(PostEvent_OverRun)
    PLAIN(PostEvent_UsbRemoved)
    PLAIN(PostEvent_CiPlusProtection)
    PLAIN(PostEvent_ParentalControl)
    PLAIN(PostEvent_AlwaysTimeshiftProgramReady)
    PLAIN(PostEvent_AlwaysTimeShiftProgramNotReady)
    PLAIN(PostEvent_PvrCiPlusRetentionLimit)
    PLAIN(PostEvent_AutoUpdateScan)
    PLAIN(PostEvent_TsChange)
    PLAIN(PostEvent_PopupScanDialogLossSignal)
    PLAIN(PostEvent_PopupScanDialogNewMultiplex)
    PLAIN(PostEvent_PopupScanDialogFreqChange)
    PLAIN(PostEvent_RctPresence)
    PLAIN(PostEvent_ChangeTtxStatus)
    PLAIN(PostEvent_PriComponentMissing)
    PLAIN(PostEvent_AudioModeChange)
    PLAIN(PostEvent_Mheg5EventHandler)
    PLAIN(PostEvent_OadTimeOut)
    PLAIN(PostEvent_GingaStatusMode)
    PLAIN(PostEvent_EpgUpdateList)
    PLAIN(PostEvent_JqServiceDeadth)
    PLAIN(PostEvent_4k2kHDMIDisablePip)
    PLAIN(PostEvent_4k2kHDMIDisablePop)
    PLAIN(PostEvent_4k2kHDMIDisableDualView)
    PLAIN(PostEvent_4k2kHDMIDisableTravelingMode)
    PLAIN(PostEvent_OPRefreshQuery)
    PLAIN(PostEvent_OPServiceList)
    PLAIN(PostEvent_ExitOPServiceList)
    PLAIN(PostEvent_Emerency_Alert)
    PLAIN(PostEvent_DtvChannelInfoUpdate)
#undef PLAIN
#undef PARCEL

private:
    // The int32 values from the parcel's position to its end.
    static std::vector<int32_t> valuesOf(const android::Parcel& obj) {
        // Reading moves the parcel's position, const reference or not, so a second pass would find
        // nothing. One to three bytes left at the end are ignored, and a string in the parcel
        // would appear as plain words.
        std::vector<int32_t> v;
        while (obj.dataAvail() >= 4) v.push_back(obj.readInt32());
        return v;
    }
    void add(Event e) {
        // The list changes only under the lock that waitUntil holds while testing its condition,
        // so an event cannot slip in between the test and the wait.
        std::lock_guard<std::mutex> g(mMutex);
        mEvents.push_back(std::move(e));
        mChanged.notify_all();
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Event> mEvents;
};

}  // namespace testsupport
