// A small timer manager service on the generated stubs, for the client tests.
// It registers at once; setSleepTime(code) sends the client a transaction with
// that code carrying (code * 10, code * 10 + 1, code * 10 + 2), and
// getTimeZone() answers 8.
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include <cstdio>

#include "timermanager/ITimerManager.h"
#include "timermanager/ITimerManagerClient.h"
#include "timermanager/ITimerManagerService.h"

using namespace android;

namespace {

// Answers timer manager calls with fixed values, so the client tests know what to expect. main
// registers one Service; each connect() on it creates a Timers object that holds that caller's
// callback, and setSleepTime uses the callback to send events back. Nothing is stored between
// calls apart from that callback. The process then serves binder calls until it is stopped.
class Timers : public BnTimerManager {
public:
    explicit Timers(const sp<ITimerManagerClient>& client) : mClient(client) {}

    void disconnect() override {}
    int32_t addEpgEvent(EPG_EVENT_TIMER_INFO) override { return 1; }
    void cancelEpgTimerEvent(int, bool) override {}
    // Changes the year alone; the caller's other fields stay as they arrived.
    void convertSeconds2StTime(uint32_t, ST_TIME* t) override { t->u16Year = 2026; }
    uint32_t convertStTime2Seconds(const ST_TIME*) override { return 4000000000u; }
    bool delAllEpgEvent() override { return true; }
    bool delEpgEvent(int32_t) override { return true; }
    void getClkTime(tm& t) override {
        t.tm_year = 126;
        t.tm_hour = 21;
    }
    bool getEpgTimerEventByIndex(EPG_EVENT_TIMER_INFO&, uint32_t) override { return true; }
    // The small integer results run from 1 to 9 without a repeat across the operations, so an
    // answer taken from the wrong operation is noticeable.
    uint32_t getEpgTimerEventCount() override { return 2; }
    bool getEpgTimerRecordingProgram(EPG_EVENT_TIMER_INFO&) override { return true; }
    uint32_t getNextNDayClkTimeInSeconds(uint16_t) override { return 3; }
    int32_t getSleeperState() override { return 4; }
    void getStClkTime(ST_TIME&) override {}
    void getStOnTime(ST_TIME&) override {}
    int32_t getTimeZone() override { return 8; }
    bool isEpgScheduleRecordRemiderExist(int32_t) override { return true; }
    int32_t isEpgTimerSettingValid(EPG_EVENT_TIMER_INFO) override { return 5; }
    bool isTimeFormat12Hrs() override { return false; }
    bool setLinuxTimeSource(int32_t) override { return false; }
    int32_t getLinuxTimeSource() override { return 6; }
    void setClkTime(ST_TIME, bool) override {}
    void setTimeFormat12Hrs() override {}
    void setTimeFormat24Hrs() override {}
    void setTimeZone(int32_t, bool) override {}
    void getOffModeStatus(ST_TIME&, int32_t&) override {}
    void setOffModeStatus(const ST_TIME&, int32_t, bool) override {}
    void getUTCTimeOffset(int32_t&, int32_t&, uint32_t&) override {}
    void getOnTime(ST_TIME&, int32_t&, TimerOnTimeTvDes&, int32_t&) override {}
    void setOnTime(const ST_TIME&, int32_t, const TimerOnTimeTvDes&, bool, bool, int32_t) override {}
    void setSleepModeTime(int32_t) override {}
    // The code is not checked against the interface, which lets a test send one the client does
    // not know, such as 42. For code 3 the values are 30, 31 and 32.
    void setSleepTime(int32_t code) override {
        // A caller may connect without a callback; there is then nobody to notify.
        if (mClient == nullptr) return;
        Parcel data, reply;
        data.writeInterfaceToken(ITimerManagerClient::descriptor);
        data.writeInt32(code * 10);
        data.writeInt32(code * 10 + 1);
        data.writeInt32(code * 10 + 2);
        // Uses the raw binder, since the interface's own methods would fix the code. Flags 0 make
        // it a two-way call: the client has handled the event before setSleepTime returns, and the
        // tests count on that.
        mClient->asBinder()->transact(static_cast<uint32_t>(code), data, &reply, 0);
    }
    uint8_t getSleepModeTime() override { return 30; }
    bool deletePastEpgTimer() override { return true; }
    bool execEpgTimerAction() override { return true; }
    void disablePowerOffMode(int32_t) override {}
    int32_t getRtcClock() override { return 7; }
    int32_t getClockOffset() override { return 9; }
    void setDebugMode(bool) override {}
    void setDaylightSavingState(bool) override {}
    bool getDaylightSavingState() override { return true; }

private:
    sp<ITimerManagerClient> mClient;
};

class Service : public BnTimerManagerService {
public:
    // Every connection gets its own object, so events go only to the client that asked for them.
    sp<ITimerManager> connect(const sp<ITimerManagerClient>& client) override { return new Timers(client); }
};

}  // namespace

int main() {
    // Output redirected to a file is fully buffered by default; line buffering gets each line out
    // even if the process is killed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sp<ProcessState> ps = ProcessState::self();
    // When registration fails the process exits with 1, and a test waiting for the name runs into
    // its time limit.
    if (defaultServiceManager()->addService(String16("orvan.TimerManager"), new Service()) != NO_ERROR) {
        fprintf(stderr, "timermanager_test_service: registration refused\n");
        return 1;
    }
    ps->startThreadPool();
    // The main thread serves calls as well, which keeps the process alive.
    IPCThreadState::self()->joinThreadPool();
    return 0;
}
