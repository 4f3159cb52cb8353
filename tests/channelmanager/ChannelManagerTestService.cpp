// A small channel manager service on the generated stubs, for the client tests.
// It registers when SIGUSR1 arrives (or at once with --now), and a few
// operations drive it: moveProgram(a, b) sends the event (a, b, 42) to the
// client, switchPrograms(code, n) sends a bare transaction with that code, and
// getCurrChannelNumber() tells how many operations have been served.
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "channelmanager/IChannelManager.h"
#include "channelmanager/IChannelManagerClient.h"
#include "channelmanager/IChannelManagerService.h"

using namespace android;

namespace {

// Serves canned answers in a process of its own. main registers a Service, whose connect makes a
// new Channels object for the caller and hands it that caller's callback interface. The objects
// share this counter, so one connection can observe what was served on another. It is atomic
// because calls may run on several pool threads at once.
std::atomic<int> gServed{0};

class Channels : public BnChannelManager {
public:
    explicit Channels(const sp<IChannelManagerClient>& client) : mClient(client) {}

    void disconnect() override { ++gServed; }
    void addProgramToFavorite(int32_t, int32_t, int16_t, int32_t) override { ++gServed; }
    // The comma operator counts the call first and then yields the value to return; the other
    // one-line answers below do the same.
    bool changeToFirstService(int32_t, int32_t) override { return ++gServed, true; }
    bool genMixProgList(bool) override { return ++gServed, true; }
    void deleteProgramFromFavorite(int32_t, int32_t, int16_t, int32_t) override { ++gServed; }
    // The one operation here that does not count itself, so reading the total leaves it unchanged.
    int32_t getCurrChannelNumber() override { return gServed.load(); }
    bool getProgramAttribute(int32_t, int32_t, int8_t, int16_t) override { return ++gServed, true; }
    // The answer depends on the argument, so a test can tell its own reply from a default: type 3
    // gives 103.
    int32_t getProgramCount(int32_t type) override { return ++gServed, 100 + type; }
    void getProgramInfo(ProgramInfoQueryCriteria& q, int32_t, ProgramInfo* p) override {
        ++gServed;
        p->number = q.number;
        // Larger than 16 bits can hold, so a form that narrowed it would give 4464.
        p->progId = 70000;
        p->serviceName = String8("Channel ") + String8::format("%d", q.number);
    }
    void getProgramName(int32_t, int16_t, int16_t, String8& name) override { ++gServed, name = String8("name"); }
    void moveProgram(int32_t a, int32_t b) override {
        ++gServed;
        // The client is null when the caller connected without a callback object.
        if (mClient != nullptr) mClient->PostEvent_Template(a, b, 42);
    }
    void programDown(int32_t) override { ++gServed; }
    void programUp(int32_t) override { ++gServed; }
    void returnToPreviousProgram() override { ++gServed; }
    void selectProgram(int32_t, int8_t, int16_t) override { ++gServed; }
    void setProgramAttribute(int32_t, int32_t, int16_t, int32_t, bool) override { ++gServed; }
    void setProgramName(int32_t, int16_t, int32_t, String8) override { ++gServed; }
    void switchPrograms(int32_t code, int32_t n) override {
        ++gServed;
        if (mClient == nullptr) return;
        Parcel data, reply;
        // The client's stub compares the token first, so without it the transaction would be
        // refused before its code is looked at.
        data.writeInterfaceToken(IChannelManagerClient::descriptor);
        data.writeInt32(n);
        // Goes past the proxy, which has no method for an arbitrary code. With flags 0 the call is
        // two-way: the client has dealt with it by the time switchPrograms returns.
        mClient->asBinder()->transact(static_cast<uint32_t>(code), data, &reply, 0);
    }
    int32_t getNvodReferenceServicesCount() override { return ++gServed, 7; }
    void getNvodReferenceServicesInfo(int32_t, GetServiceInfos&) override { ++gServed; }
    bool UpdateSscPara() override { return ++gServed, true; }
    void setDebugMode(bool) override { ++gServed; }
    bool selectProgram(uint16_t, uint16_t) override { return ++gServed, true; }
    void setProgramName(uint16_t, uint16_t, String8) override { ++gServed; }
    void getProgramInfo(int32_t, ProgramInfo*) override { ++gServed; }
    void getCurrentProgramInfo(ProgramInfo*) override { ++gServed; }
    bool changeDtvToManualFirstService(int32_t) override { return ++gServed, true; }
    bool deleteAllMainList() override { return ++gServed, true; }
    bool deleteDtvMainList() override { return ++gServed, true; }
    bool deleteAtvMainList() override { return ++gServed, true; }
    bool deleteChannelInformationByRf(int16_t) override { return ++gServed, true; }
    void getCurrentChannelInformation(ChannelInfo*) override { ++gServed; }
    bool changeProgramList() override { return ++gServed, true; }
    status_t getProgramInfoById(const Parcel& request, Parcel* reply) override {
        ++gServed;
        // Doubling shows that the integer was read from behind the token and not merely echoed: 21
        // gives 42.
        reply->writeInt32(request.readInt32() * 2);
        return NO_ERROR;
    }

private:
    sp<IChannelManagerClient> mClient;
};

class Service : public BnChannelManagerService {
public:
    // Each connect gets its own object, so events go to the client that made the call.
    sp<IChannelManager> connect(const sp<IChannelManagerClient>& client) override { return new Channels(client); }
};

}  // namespace

int main(int argc, char** argv) {
    // Line buffering gets each line out at once even when stdout is a file or a pipe, where full
    // buffering is usual.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool now = argc > 1 && strcmp(argv[1], "--now") == 0;
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // New threads inherit this mask. If one left SIGUSR1 unblocked, the signal could be delivered
    // there and end the process by its default action. While blocked it stays pending, so one that
    // comes before sigwait is not lost.
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);  // before any thread starts
    sp<ProcessState> ps = ProcessState::self();
    if (!now) {
        int sig = 0;
        sigwait(&usr1, &sig);
    }
    if (defaultServiceManager()->addService(String16("orvan.channelManager"), new Service()) != NO_ERROR) {
        fprintf(stderr, "channelmanager_test_service: registration refused\n");
        return 1;
    }
    ps->startThreadPool();
    // The main thread serves calls as well, which also keeps the process from returning from main.
    IPCThreadState::self()->joinThreadPool();
    return 0;
}
