// A TV manager listener that records which slot each event reached, with its
// three values; events may arrive on any binder thread.
#pragma once

#include <tvmanager/TvManagerListener.h>

#include <cstdint>
#include <mutex>
#include <vector>

// Each override hands its fixed slot number and its three arguments to add(), which appends them
// to one vector under a mutex, so the vector keeps the order of arrival across threads. Readers go
// through events(), which copies the vector under the same mutex, and count() works on such a
// copy. A test can therefore poll while binder threads are still appending.
class SlotListener : public android::TvManagerListener {
public:
    struct Event {
        int slot;
        int32_t a, b, c;
    };
    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(mMutex);
        return mEvents;
    }
    int count(int slot) {
        int n = 0;
        // The temporary copy lives for the whole loop, so no lock is held while counting. Locking
        // mMutex here as well would deadlock inside events(), because std::mutex is not recursive.
        for (const Event& e : events()) n += e.slot == slot;
        return n;
    }

    void notify(int32_t a, int32_t b, int32_t c) override { add(0, a, b, c); }
    void PostEvent_DtvReadyPopupDialog(int32_t a, int32_t b, int32_t c) override { add(1, a, b, c); }
    void PostEvent_ScartMuteOsdMode(int32_t a, int32_t b, int32_t c) override { add(2, a, b, c); }
    void PostEvent_SignalUnlock(int32_t a, int32_t b, int32_t c) override { add(3, a, b, c); }
    void PostEvent_SignalLock(int32_t a, int32_t b, int32_t c) override { add(4, a, b, c); }
    void PostEvent_UnityEvent(int32_t a, int32_t b, int32_t c) override { add(5, a, b, c); }
    void PostEvent_ScreenSaverMode(int32_t a, int32_t b, int32_t c) override { add(6, a, b, c); }
    void PostEvent_PopupDialog(int32_t a, int32_t b, int32_t c) override { add(7, a, b, c); }
    // Slot numbers follow the order of these methods, not the transaction codes: code 10 lands in
    // slot 9.
    void PostEvent_JqServiceDeadth(int32_t a, int32_t b, int32_t c) override { add(8, a, b, c); }
    void PostEvent_4k2kHDMIDisablePip(int32_t a, int32_t b, int32_t c) override { add(9, a, b, c); }
    void PostEvent_4k2kHDMIDisablePop(int32_t a, int32_t b, int32_t c) override { add(10, a, b, c); }
    void PostEvent_4k2kHDMIDisableDualView(int32_t a, int32_t b, int32_t c) override { add(11, a, b, c); }
    void PostEvent_4k2kHDMIDisableTravelingMode(int32_t a, int32_t b, int32_t c) override { add(12, a, b, c); }

private:
    void add(int slot, int32_t a, int32_t b, int32_t c) {
        std::lock_guard<std::mutex> g(mMutex);
        mEvents.push_back({slot, a, b, c});
    }
    std::mutex mMutex;
    std::vector<Event> mEvents;
};

