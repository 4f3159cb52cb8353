// The runtime between real processes: the service manager, calls and nested
// calls, one-way order, objects across three processes, reference counts,
// death, bad input from a raw socket, limits and the trace.
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "CaptureStdout.h"
#include "PrivateServiceManager.h"
#include "TestService.h"

TV_USE_PRIVATE_SERVICE_MANAGER();

using namespace android;
using namespace std::chrono_literals;

namespace {

pid_t tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

sp<IBinder> waitForService(const char* name) {
    for (int i = 0; i < 500; i++) {
        sp<IBinder> b = defaultServiceManager()->checkService(String16(name));
        if (b != nullptr) return b;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// A peer process serving a TestService under a name; killed at the end.
class Peer {
public:
    explicit Peer(const char* name) {
        mPid = testsupport::startProgram("binder_test_peer", {"service", name});
        mService = interface_cast<ITestService>(waitForService(name));
    }
    ~Peer() { kill(); }
    void kill() {
        testsupport::stopProgram(mPid);
        mPid = -1;
    }
    pid_t pid() const { return mPid; }
    const sp<ITestService>& service() const { return mService; }
    sp<IBinder> binder() const { return IInterface::asBinder(mService); }

private:
    pid_t mPid = -1;
    sp<ITestService> mService;
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

Parcel* tokenParcel() {
    auto* p = new Parcel();
    p->writeInterfaceToken(ITestService::descriptor);
    return p;
}

class CountingRecipient : public IBinder::DeathRecipient {
public:
    void binderDied(const wp<IBinder>& who) override {
        mWho = who;
        mThread = tid();
        mCount++;
    }
    std::atomic<int> mCount{0};
    std::atomic<pid_t> mThread{0};
    wp<IBinder> mWho;
};

TEST(ServiceManagerTest, RegistersListsAndDropsServicesWhoseProcessDies) {
    Peer a("t.a");
    ASSERT_NE(a.service(), nullptr);
    EXPECT_EQ(a.service()->echo(41), 42);
    const Vector<String16> names = defaultServiceManager()->listServices();
    bool listed = false;
    for (size_t i = 0; i < names.size(); i++) listed |= names[i] == String16("t.a");
    EXPECT_TRUE(listed);

    a.kill();
    EXPECT_TRUE(eventually([] { return defaultServiceManager()->checkService(String16("t.a")) == nullptr; }));
}

TEST(ServiceManagerTest, GetServicePollsFiveTimesThenGivesUp) {
    sp<IBinder> found;
    const auto start = std::chrono::steady_clock::now();
    const std::string out =
            testsupport::captureStdout([&] { found = defaultServiceManager()->getService(String16("t.never")); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(found, nullptr);
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("Waiting for service t.never...", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, 5u) << out;
    EXPECT_EQ(out.rfind("I/ServiceManager(", 0), 0u) << out;
    EXPECT_GE(elapsed, 4500ms);  // the pauses are behaviour: one second each
}

TEST(ServiceManagerTest, GetServiceFindsAServiceThatComesLate) {
    std::atomic<pid_t> peer{-1};
    std::atomic<bool> done{false};
    std::thread late([&] {
        std::this_thread::sleep_for(1500ms);
        peer = testsupport::startProgram("binder_test_peer", {"service", "t.late"});
        // A started program lives as long as the thread that started it.
        while (!done) std::this_thread::sleep_for(10ms);
    });
    sp<IBinder> found;
    const std::string out =
            testsupport::captureStdout([&] { found = defaultServiceManager()->getService(String16("t.late")); });
    done = true;
    late.join();
    testsupport::stopProgram(peer);
    EXPECT_NE(found, nullptr);
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("Waiting for service t.late...", at)) != std::string::npos; at++) lines++;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 3u);
}

TEST(ServiceManagerTest, RefusesRegistrationFromAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    const pid_t pid = testsupport::startProgram("binder_test_peer", {"register-as-nobody", "t.intruder"});
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the registration was not refused";
    EXPECT_EQ(defaultServiceManager()->checkService(String16("t.intruder")), nullptr);
    const std::string log = testsupport::readFile(testsupport::serviceManager().log());
    EXPECT_NE(log.find("add_service('t.intruder') uid=65534 - PERMISSION DENIED"), std::string::npos) << log;
}

TEST(TransactionTest, CallerIdentityComesFromTheKernel) {
    Peer a("t.a");
    int32_t pid = 0, uid = -1;
    a.service()->caller(&pid, &uid);
    EXPECT_EQ(pid, getpid());
    EXPECT_EQ(uid, static_cast<int32_t>(getuid()));
    // Outside a transaction a thread sees itself.
    EXPECT_EQ(IPCThreadState::self()->getCallingPid(), getpid());
}

TEST(TransactionTest, RuntimeCodesAndUnknownCodes) {
    Peer a("t.a");
    EXPECT_EQ(a.binder()->pingBinder(), NO_ERROR);
    EXPECT_EQ(a.binder()->getInterfaceDescriptor(), ITestService::descriptor);
    Parcel data, reply;
    EXPECT_EQ(a.binder()->transact(0x00abcdef, data, &reply), UNKNOWN_TRANSACTION);
    std::unique_ptr<Parcel> wrong(new Parcel());
    wrong->writeInterfaceToken(String16("test.IOther"));
    wrong->writeInt32(1);
    EXPECT_EQ(a.binder()->transact(ITestService::ECHO, *wrong, &reply), PERMISSION_DENIED);
    EXPECT_EQ(reply.dataSize(), 0u);
}

// Within a burst of calls the serving thread keeps the connection to itself
// while a call runs; a call that another thread sends behind one that blocks
// must still be served, or letGo finds no hold to end.
TEST(TransactionTest, CallBehindABlockedCallOfABurstIsServed) {
    Peer a("t.a");
    for (int round = 0; round < 3; round++) {
        std::atomic<bool> calling{false};
        std::atomic<int32_t> ended{-1};
        std::thread burst([&] {
            for (int n = 0; n < 20; n++) a.service()->echo(n);
            calling = true;
            ended = a.service()->letGo();
        });
        while (!calling) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);  // letGo is most likely running by now
        a.service()->hold();
        burst.join();
        EXPECT_EQ(ended, 1) << "round " << round;
    }
}

TEST(NestedCallTest, CallbacksRunOnTheWaitingThreadWithoutAPool) {
    // This process never starts its pool: only the calling thread can serve.
    Peer a("t.a");
    sp<TestService> local = new TestService();
    EXPECT_EQ(a.service()->callBack(local, 6), 106);
    const std::vector<pid_t> threads = local->threads();
    ASSERT_EQ(threads.size(), 3u);  // depths 5, 3 and 1 ran here
    for (pid_t t : threads) EXPECT_EQ(t, tid());
}

TEST(NestedCallTest, ChainThroughAThirdProcessComesBackToTheWaitingThread) {
    // Us -> b -> a -> us: a reaches us on a connection of its own, and this
    // process still has no pool.
    Peer a("t.a"), b("t.b");
    b.service()->store(a.binder());
    sp<TestService> local = new TestService();
    EXPECT_EQ(b.service()->relay(local, 3), 103);  // a at 3, us at 2, a at 1, us at 0
    const std::vector<pid_t> threads = local->threads();
    ASSERT_EQ(threads.size(), 2u);
    for (pid_t t : threads) EXPECT_EQ(t, tid());
}

TEST(NestedCallTest, CallbacksWorkFromManyThreadsAtOnce) {
    ProcessState::self()->startThreadPool();
    Peer a("t.a");
    std::vector<std::thread> callers;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; i++) {
        callers.emplace_back([&] {
            sp<TestService> local = new TestService();
            for (int n = 0; n < 50; n++) good += a.service()->callBack(local, 3) == 103;
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(good, 200);
}

TEST(OnewayTest, OneObjectRunsOneWayCallsInTheOrderSentUnderLoad) {
    Peer a("t.a");
    constexpr int kSenders = 4, kCalls = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; s++) {
        senders.emplace_back([&, s] {
            for (int n = 0; n < kCalls; n++) a.service()->record(s, n);
        });
    }
    for (auto& t : senders) t.join();
    std::vector<std::pair<int32_t, int32_t>> seen;
    ASSERT_TRUE(eventually([&] {
        seen = a.service()->recorded();
        return seen.size() == size_t(kSenders * kCalls);
    }, 10000ms)) << seen.size();
    std::map<int32_t, int32_t> next;
    for (const auto& [sender, seq] : seen) {
        ASSERT_EQ(seq, next[sender]) << "sender " << sender;
        next[sender]++;
    }
}

// The thread running a one-way call reads that connection again only when the
// call returns; a call that comes behind a one-way call that blocks must still
// be served by another pool thread.
TEST(OnewayTest, CallBehindABlockedOneWayCallIsServed) {
    Peer a("t.a");
    for (int round = 0; round < 3; round++) {
        a.service()->hold();
        EXPECT_EQ(a.service()->letGo(), 1) << "round " << round;
    }
    a.service()->record(7, 0);  // runs once the hold has ended
    EXPECT_TRUE(eventually([&] { return a.service()->recorded().size() == 1; }));
}

TEST(ObjectTest, ProxyHandedOnReachesTheOwnerDirectly) {
    Peer a("t.a"), b("t.b");
    b.service()->store(a.binder());
    EXPECT_EQ(b.service()->callStored(1), 2);
    EXPECT_EQ(b.service()->storedCaller(), b.pid());  // a saw b calling, not us
    // And back: b hands a's object to us, which is the proxy we already hold.
    EXPECT_EQ(b.service()->stored(), a.binder());
}

TEST(ObjectTest, ObjectBackWithItsOwnerIsTheLocalObject) {
    Peer b("t.b");
    sp<TestService> local = new TestService();
    b.service()->store(local);
    const sp<IBinder> back = b.service()->stored();
    EXPECT_EQ(back.get(), static_cast<IBinder*>(local.get()));
    EXPECT_EQ(interface_cast<ITestService>(back).get(), static_cast<ITestService*>(local.get()));
}

TEST(RefCountTest, PeerReferenceKeepsAnObjectAliveUntilReleased) {
    if (testsupport::usesBinderDriver()) {
        GTEST_SKIP() << "on the driver a peer's release reaches a process only through its pool threads, "
                        "and this one has none (ObjectHeldOnlyByAPeerThatDiesIsFreed has a pool)";
    }
    Peer b("t.b");
    sp<TestService> local = new TestService();
    wp<TestService> weak = local;
    b.service()->store(local);
    local.clear();
    EXPECT_NE(weak.promote(), nullptr) << "freed while the peer holds it";
    b.service()->store(nullptr);
    EXPECT_TRUE(eventually([&] {
        b.service()->echo(0);  // this process has no pool: let the call read the release
        return weak.promote() == nullptr;
    })) << "never freed";
}

TEST(RefCountTest, ObjectHeldOnlyByAPeerThatDiesIsFreed) {
    ProcessState::self()->startThreadPool();
    Peer b("t.b");
    sp<TestService> local = new TestService();
    wp<TestService> weak = local;
    b.service()->store(local);
    local.clear();
    b.kill();
    EXPECT_TRUE(eventually([&] { return weak.promote() == nullptr; }));
}

TEST(ObituaryTest, KilledServiceFailsTheCallAndTellsEachRecipientOnce) {
    ProcessState::self()->startThreadPool();
    Peer a("t.a");
    sp<CountingRecipient> linked = new CountingRecipient(), unlinked = new CountingRecipient();
    ASSERT_EQ(a.binder()->linkToDeath(linked), NO_ERROR);
    ASSERT_EQ(a.binder()->linkToDeath(unlinked), NO_ERROR);
    EXPECT_EQ(a.binder()->unlinkToDeath(unlinked), NO_ERROR);

    std::thread killer([&] {
        std::this_thread::sleep_for(300ms);
        a.kill();
    });
    std::unique_ptr<Parcel> data(tokenParcel());
    data->writeInt32(20000);
    Parcel reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a.binder()->transact(ITestService::SLEEP, *data, &reply), DEAD_OBJECT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    killer.join();

    EXPECT_TRUE(eventually([&] { return linked->mCount == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(linked->mCount, 1);
    EXPECT_EQ(unlinked->mCount, 0);
    EXPECT_NE(linked->mThread, tid());
    EXPECT_EQ(linked->mWho.promote(), a.binder());

    EXPECT_EQ(a.binder()->transact(ITestService::ECHO, *data, &reply), DEAD_OBJECT);
    EXPECT_FALSE(a.binder()->isBinderAlive());
    EXPECT_EQ(a.binder()->linkToDeath(new CountingRecipient()), DEAD_OBJECT);
    EXPECT_EQ(a.service()->echo(1), 0);  // a proxy reads zeros from a dead service
}

int connectRaw(pid_t pid) {
    const std::string path = testsupport::serviceManager().dir() + "/" + std::to_string(pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closed the connection within the time limit.
bool closedByPeer(int fd) {
    char buf[256];
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0) return false;
        // The peer's greeting; keep reading.
    }
    return false;
}

std::vector<uint8_t> frame(uint32_t command, std::vector<uint8_t> body, int32_t lengthOverride = -1) {
    const uint32_t len = lengthOverride >= 0 ? uint32_t(lengthOverride) : uint32_t(body.size());
    std::vector<uint8_t> out(8 + body.size());
    memcpy(out.data(), &len, 4);
    memcpy(out.data() + 4, &command, 4);
    std::copy(body.begin(), body.end(), out.begin() + 8);
    return out;
}

std::vector<uint8_t> hello() { return frame(1, {'N', 'B', 'V', 'T', 1, 0, 0, 0}); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> transactionTo(uint64_t token, uint32_t dataSize, uint32_t objectCount, size_t realData) {
    std::vector<uint8_t> h(40, 0);
    memcpy(h.data(), &token, 8);
    const uint32_t code = 1, seq = 1, chain = 0;
    memcpy(h.data() + 8, &code, 4);
    memcpy(h.data() + 16, &seq, 4);
    memcpy(h.data() + 24, &chain, 4);
    memcpy(h.data() + 28, &dataSize, 4);
    memcpy(h.data() + 32, &objectCount, 4);
    h.resize(40 + realData, 0);
    return frame(2, h);
}

TEST(MalformedInputTest, BadFramesEndThatConnectionOnly) {
    if (testsupport::usesBinderDriver()) {
        GTEST_SKIP() << "raw socket frames: on the driver there is no socket to write them to; "
                        "what the driver hands over is checked by DriverBufferTest";
    }
    Peer a("t.a");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
            {"garbage", {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04, 0x05}},
            {"no greeting", frame(2, std::vector<uint8_t>(40, 0))},
            {"wrong magic", frame(1, {'X', 'X', 'X', 'X', 1, 0, 0, 0})},
            {"oversized frame", hello() + frame(2, {}, 0x7fffffff)},
            {"unknown command", hello() + frame(99, {1, 2, 3, 4})},
            {"object never given", hello() + transactionTo(0x1234567890abcdefULL, 0, 0, 0)},
            {"sizes disagree", hello() + transactionTo(0, 100, 0, 8)},
            {"object table out of bounds",
             hello() + [] {
                 auto t = transactionTo(0x42, 16, 1, 16 + 4);
                 const uint32_t off = 8;  // 8 + 16 > 16
                 memcpy(t.data() + t.size() - 4, &off, 4);
                 return t;
             }()},
            {"release never held", hello() + frame(4, std::vector<uint8_t>(16, 0x11))},
            {"reply to no call", hello() + frame(3, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        const int fd = connectRaw(a.pid());
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size())) << c.name;
        EXPECT_TRUE(closedByPeer(fd)) << c.name;
        close(fd);
    }
    // Half a frame, then gone.
    const int fd = connectRaw(a.pid());
    const auto half = hello() + frame(2, std::vector<uint8_t>(40, 0));
    send(fd, half.data(), half.size() - 10, MSG_NOSIGNAL);
    close(fd);

    EXPECT_EQ(a.service()->echo(7), 8) << "the service did not survive";
    EXPECT_EQ(kill(a.pid(), 0), 0);
}

TEST(LimitTest, TransactionsOverOneMiBAreRefused) {
    Peer a("t.a");
    EXPECT_EQ(a.service()->echoBytes(std::vector<uint8_t>(512 * 1024, 0x5a)), 512 * 1024);
    std::unique_ptr<Parcel> big(tokenParcel());
    std::vector<uint8_t> blob(1024 * 1024, 1);
    big->writeInt32(static_cast<int32_t>(blob.size()));
    big->write(blob.data(), blob.size());
    Parcel reply;
    EXPECT_EQ(a.binder()->transact(ITestService::ECHO_BYTES, *big, &reply), FAILED_TRANSACTION);
    EXPECT_EQ(a.service()->echo(1), 2);
}

// On the driver a receiver's one-way space is half its mapping, and a
// one-way call's buffer stays taken until the call has run: a held service
// runs out and the sender is told; over the sockets every send is taken.
// Either way the service serves on.
TEST(LimitTest, OneWayFloodOnAHeldServiceFailsCleanlyAndTheServiceServesOn) {
    Peer a("t.a");
    a.service()->hold();
    std::vector<uint8_t> blob(600 * 1024, 1);
    int refused = 0;
    for (int i = 0; i < 3; i++) {
        std::unique_ptr<Parcel> big(tokenParcel());
        big->write(blob.data(), blob.size());
        const status_t st = a.binder()->transact(0x7fff, *big, nullptr, IBinder::FLAG_ONEWAY);
        EXPECT_TRUE(st == NO_ERROR || st == FAILED_TRANSACTION) << st;
        if (st == FAILED_TRANSACTION) refused++;
    }
    if (testsupport::usesBinderDriver()) EXPECT_GT(refused, 0) << "the held service never ran out of space";
    EXPECT_EQ(a.service()->letGo(), 1);
    EXPECT_EQ(a.service()->echo(1), 2);
    a.service()->record(7, 0);  // one-way calls are taken again once the queue has run
    EXPECT_TRUE(eventually([&] { return a.service()->recorded().size() == 1; }));
}

TEST(TraceTest, OneLinePerTransactionAndReply) {
    const std::string path = testsupport::serviceManager().dir() + "/trace.txt";
    setenv("BINDER_TRACE", path.c_str(), 1);
    Peer a("t.traced");
    unsetenv("BINDER_TRACE");
    ASSERT_EQ(a.service()->echo(41), 42);
    a.kill();
    const std::string trace = testsupport::readFile(path);
    // The call: token (policy 0x100, "test.ITestService") then 41; the reply: 42.
    const std::string call = "recv-call peer=" + std::to_string(getpid());
    const size_t at = trace.find(call);
    ASSERT_NE(at, std::string::npos) << trace;
    const std::string line = trace.substr(at, trace.find('\n', at) - at);
    EXPECT_NE(line.find("code=0x00000001 flags=0x0 size=48 00010000110000007400650073007400"), std::string::npos)
            << line;
    EXPECT_NE(line.find("29000000"), std::string::npos) << line;
    EXPECT_NE(trace.find("send-reply peer=" + std::to_string(getpid())), std::string::npos);
    EXPECT_NE(trace.find("status=0 size=4 2a000000"), std::string::npos) << trace;
}

}  // namespace
