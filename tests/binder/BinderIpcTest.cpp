// The runtime between real processes: the service manager, calls and nested
// calls, one-way order, objects across three processes, reference counts,
// death, bad input from a raw socket, limits and the trace.
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "CaptureStdout.h"
#include "PrivateServiceManager.h"
#include "TestService.h"
#include "Waits.h"

TV_USE_PRIVATE_SERVICE_MANAGER();

// Tests of the socket transport's own mechanisms (its frames, tokens,
// connections, socket files and directory) have nothing to act on when the
// runtime runs on the kernel driver.
#define TV_SOCKET_TRANSPORT_ONLY(what)                                                   \
    if (testsupport::usesBinderDriver()) GTEST_SKIP() << "socket transport only: " what


// Sanitizers hold freed memory back to catch its later use: resident memory
// says nothing about leaks there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TV_SANITIZED 1
#endif
#endif
#ifndef TV_SANITIZED
#define TV_SANITIZED 0
#endif

using namespace android;
using namespace std::chrono_literals;

namespace {

pid_t tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A binder under name that answers. A peer killed just before that had the
// same name may still be handed out until the manager has read its end.
sp<IBinder> waitForService(const char* name) {
    const auto end = std::chrono::steady_clock::now() + testsupport::kEventTimeout;
    while (std::chrono::steady_clock::now() < end) {
        sp<IBinder> b = defaultServiceManager()->checkService(String16(name));
        if (b != nullptr && b->pingBinder() == NO_ERROR) return b;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// A peer process serving a TestService under a name; killed at the end.
// env: variables set for it alone; out: where its output goes.
class Peer {
public:
    explicit Peer(const char* name, const std::vector<std::pair<const char*, const char*>>& env = {},
                  const std::string& out = "") {
        for (const auto& [k, v] : env) setenv(k, v, 1);
        mPid = testsupport::startProgram("binder_test_peer", {"service", name}, out);
        for (const auto& [k, v] : env) unsetenv(k);
        mService = interface_cast<ITestService>(waitForService(name));
        // One that never came up ends the test here, saying so, instead of
        // through a null service a line later.
        if (mService == nullptr) {
            int status = 0;
            const bool ended = waitpid(mPid, &status, WNOHANG) == mPid;
            if (ended) mPid = -1;
            kill();
            throw std::runtime_error(std::string("peer ") + name + " did not come up in " +
                                     std::to_string(testsupport::kEventTimeoutMs / 1000) + " s" +
                                     (ended ? ", it ended with status " + std::to_string(status)
                                            : ", it still ran"));
        }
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
bool eventually(Pred pred, std::chrono::milliseconds limit = testsupport::kEventTimeout) {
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
        // The driver queues a peer's release for the process and hands such work only to
        // looper threads; a caller made a looper would be handed incoming calls as well.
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

// A peer killed while this process's other threads keep calling a third one:
// its death is handled on a pool thread (whose recipient calls the third
// process too) while two callers share, or take lanes of, the connection to
// it. No call to the living peer may wait on anything but its own reply.
TEST(ObituaryTest, APeerKilledWhileOthersCallAThirdProcessHoldsUpNoCall) {
    ProcessState::self()->startThreadPool();
    Peer steady("t.steady");
    struct CallingRecipient : IBinder::DeathRecipient {
        explicit CallingRecipient(sp<ITestService> s) : service(std::move(s)) {}
        void binderDied(const wp<IBinder>&) override {
            good += service->echo(7) == 8;
            count++;
        }
        sp<ITestService> service;
        std::atomic<int> count{0}, good{0};
    };
    sp<CallingRecipient> recipient = new CallingRecipient(steady.service());
    std::atomic<bool> done{false};
    std::atomic<int64_t> slowestMs{0};
    std::atomic<int> wrong{0};
    auto caller = [&](int32_t sleepMs) {
        for (int32_t i = 0; !done; i++) {
            const auto start = std::chrono::steady_clock::now();
            const bool right = sleepMs > 0 ? steady.service()->sleepMs(sleepMs) == sleepMs
                                           : steady.service()->echo(i) == i + 1;
            wrong += !right;
            const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start).count();
            int64_t seen = slowestMs;
            while (ms > seen && !slowestMs.compare_exchange_weak(seen, ms)) {
            }
        }
    };
    std::thread echoing(caller, 0), sleeping(caller, 1);
    constexpr int kRounds = 10;
    int round = 0;
    try {
        for (; round < kRounds; round++) {
            Peer doomed("t.doomed");
            if (doomed.binder()->linkToDeath(recipient) != NO_ERROR || doomed.service()->echo(1) != 2) break;
            doomed.kill();
            if (!eventually([&] { return recipient->count == round + 1; })) break;
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();  // the callers are stopped below all the same
    }
    done = true;
    echoing.join();
    sleeping.join();
    EXPECT_EQ(round, kRounds) << "the peer of that round could not be reached, or its death was not told";
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(recipient->good, recipient->count);
    // Liveness, not speed: a call held up behind a death waits for ever.
    EXPECT_LT(slowestMs, testsupport::kEventTimeoutMs);
}

// The descriptors of the kinds the runtime opens (sockets; eventfds, epoll
// sets and timers), and the pool's threads: each thread that makes or serves
// calls holds a wake-up of its own, so a pool that grew under load holds more
// of those without anything having leaked. A pool thread names itself, with
// a name of its own, once its wake-up is open; one still being born bears the
// name of the thread that started it, so pool threads are counted by their
// distinct names (counted by their tasks, one being born when the first
// snapshot was taken made a leak of one out of the wake-up it opened later).
// Pipes and files are left out: the runtime opens none, and a sanitizer's
// symbolizer does.
struct Descriptors {
    int sockets = 0;
    int events = 0;
    int poolThreads = 0;
    int threads = 0;
    std::string kinds;  // what is open, for a failure's message
};

Descriptors ownDescriptors() {
    Descriptors d;
    std::map<std::string, int> kinds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
            char target[256] = {};
            if (readlinkat(own, e->d_name, target, sizeof target - 1) < 0) continue;  // closed meanwhile
            std::string kind = target;
            // "anon_inode:[eventfd]" stays whole: which kind grew is the clue.
            if (kind.rfind("anon_inode", 0) != 0) kind = kind.substr(0, kind.find(":["));
            if (kind == "socket") d.sockets++;
            if (kind.rfind("anon_inode", 0) == 0) d.events++;
            kinds[kind]++;
        }
        closedir(dir);
    }
    if (DIR* dir = opendir("/proc/self/task")) {
        std::set<std::string> poolNames;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            d.threads++;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name.rfind("Binder_", 0) == 0) poolNames.insert(name);
        }
        closedir(dir);
        d.poolThreads = int(poolNames.size());
    }
    d.kinds = std::to_string(d.threads) + " threads (" + std::to_string(d.poolThreads) + " of the pool);";
    for (const auto& [kind, n] : kinds) d.kinds += " " + kind + " " + std::to_string(n);
    return d;
}

// A dead peer's socket and its lanes go with its death, while proxies of it
// that are still held answer DEAD_OBJECT: kill/restart cycles of a service
// leave this process's sockets where they were, and nothing else beyond the
// wake-ups of threads the pool added meanwhile.
TEST(ObituaryTest, DeadPeersLeaveNoDescriptorsBehindWhileTheirProxiesLive) {
    ProcessState::self()->startThreadPool();
    std::vector<sp<ITestService>> dead;
    auto cycle = [&] {
        Peer a("t.cycle");
        // Two callers at once, so that the connection has lanes too.
        std::thread other([&] {
            for (int i = 0; i < 50; i++) EXPECT_EQ(a.service()->echo(i), i + 1);
        });
        for (int i = 0; i < 50; i++) EXPECT_EQ(a.service()->echo(i), i + 1);
        other.join();
        a.kill();
        ASSERT_TRUE(eventually([&] { return !a.binder()->isBinderAlive(); }));
        dead.push_back(a.service());
    };
    constexpr int kWarmUp = 3, kCycles = 12;
    for (int i = 0; i < kWarmUp && !HasFatalFailure(); i++) cycle();
    ASSERT_FALSE(HasFatalFailure());
    const Descriptors before = ownDescriptors();
    for (int i = 0; i < kCycles && !HasFatalFailure(); i++) cycle();
    ASSERT_FALSE(HasFatalFailure());
    // The last death may still be being handled: its socket goes once it is.
    Descriptors after;
    EXPECT_TRUE(eventually([&] {
        after = ownDescriptors();
        return after.sockets <= before.sockets &&
               after.events - before.events <= after.poolThreads - before.poolThreads;
    }, 3000ms)) << "before " << kCycles << " cycles: " << before.kinds << "\nafter: " << after.kinds;
    for (const sp<ITestService>& s : dead) EXPECT_EQ(IInterface::asBinder(s)->pingBinder(), DEAD_OBJECT);
}

int connectRawPath(const std::string& path) {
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

// A raw connection to the socket a process listens at.
int connectRaw(pid_t pid) {
    return connectRawPath(testsupport::serviceManager().dir() + "/" + std::to_string(pid));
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
            {"sizes disagree", hello() + transactionTo(0, 100, 0, 8)},
            {"object table out of bounds",
             hello() + [] {
                 auto t = transactionTo(0x42, 16, 1, 16 + 4);
                 const uint32_t off = 8;  // 8 + 16 > 16
                 memcpy(t.data() + t.size() - 4, &off, 4);
                 return t;
             }()},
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
    if (testsupport::usesBinderDriver()) {
        EXPECT_GT(refused, 0) << "the held service never ran out of space";
    }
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
    // The echo's line (the peer was pinged before it).
    const std::string call = "recv-call peer=" + std::to_string(getpid());
    std::string line;
    for (size_t at = trace.find(call); at != std::string::npos && line.find("code=0x00000001") == std::string::npos;
         at = trace.find(call, at + 1)) {
        line = trace.substr(at, trace.find('\n', at) - at);
    }
    ASSERT_FALSE(line.empty()) << trace;
    EXPECT_NE(line.find("code=0x00000001 flags=0x0 size=48 00010000110000007400650073007400"), std::string::npos)
            << line;
    EXPECT_NE(line.find("29000000"), std::string::npos) << line;
    EXPECT_NE(trace.find("send-reply peer=" + std::to_string(getpid())), std::string::npos);
    EXPECT_NE(trace.find("status=0 size=4 2a000000"), std::string::npos) << trace;
}


// --- a raw peer that speaks the frames itself -------------------------------

bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// One frame, or false at the end of the stream or after the time limit.
bool readFrame(int fd, uint32_t* command, std::vector<uint8_t>* body, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto readExactly = [&](uint8_t* p, size_t len) {
        while (len > 0) {
            pollfd pf{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&pf, 1, int(left.count())) <= 0) return false;
            const ssize_t n = recv(fd, p, len, 0);
            if (n <= 0) return false;
            p += n;
            len -= size_t(n);
        }
        return true;
    };
    uint8_t header[8];
    if (!readExactly(header, 8)) return false;
    uint32_t len;
    memcpy(&len, header, 4);
    memcpy(command, header + 4, 4);
    body->resize(len);
    return readExactly(body->data(), len);
}

struct RawReply {
    bool got = false;
    int32_t status = 0;
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
};

// Reads frames until the reply to seq; others (the greeting, counts) are skipped.
RawReply readReply(int fd, uint32_t seq) {
    RawReply r;
    uint32_t command;
    std::vector<uint8_t> body;
    while (readFrame(fd, &command, &body)) {
        uint32_t replySeq;
        if (command != 3 || body.size() < 16 || (memcpy(&replySeq, body.data(), 4), replySeq != seq)) continue;
        uint32_t dataSize, objects;
        memcpy(&r.status, body.data() + 4, 4);
        memcpy(&dataSize, body.data() + 8, 4);
        memcpy(&objects, body.data() + 12, 4);
        r.data.assign(body.begin() + 16, body.begin() + 16 + dataSize);
        r.offsets.resize(objects);
        if (objects != 0) memcpy(r.offsets.data(), body.data() + 16 + dataSize, objects * 4);
        r.got = true;
        break;
    }
    return r;
}

// A parcel's bytes with flattened objects (owner pid, token) appended, and their offsets.
struct RawParcel {
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
};

RawParcel rawParcel(const Parcel& p, const std::vector<std::pair<pid_t, uint64_t>>& objects = {}) {
    RawParcel r;
    r.data.assign(p.data(), p.data() + p.dataSize());
    for (const auto& [pid, token] : objects) {
        r.offsets.push_back(uint32_t(r.data.size()));
        const uint32_t kind = B_PACK_CHARS('s', 'b', '*', 0x85), owner = uint32_t(pid);
        r.data.resize(r.data.size() + 16);
        memcpy(r.data.data() + r.data.size() - 16, &kind, 4);
        memcpy(r.data.data() + r.data.size() - 12, &owner, 4);
        memcpy(r.data.data() + r.data.size() - 8, &token, 8);
    }
    return r;
}

std::vector<uint8_t> rawCall(uint64_t token, uint32_t code, uint32_t seq, const RawParcel& p, uint32_t flags = 0) {
    std::vector<uint8_t> h(40, 0);
    const uint32_t dataSize = uint32_t(p.data.size()), objects = uint32_t(p.offsets.size());
    memcpy(h.data(), &token, 8);
    memcpy(h.data() + 8, &code, 4);
    memcpy(h.data() + 12, &flags, 4);
    memcpy(h.data() + 16, &seq, 4);
    memcpy(h.data() + 28, &dataSize, 4);
    memcpy(h.data() + 32, &objects, 4);
    h.insert(h.end(), p.data.begin(), p.data.end());
    const auto* o = reinterpret_cast<const uint8_t*>(p.offsets.data());
    h.insert(h.end(), o, o + objects * 4);
    return frame(2, h);
}

std::vector<uint8_t> refFrame(uint32_t command, uint64_t token, uint32_t count) {
    std::vector<uint8_t> body(16, 0);
    memcpy(body.data(), &token, 8);
    memcpy(body.data() + 8, &count, 4);
    return frame(command, body);
}

RawParcel checkServiceParcel(const char* name) {
    Parcel p;
    p.writeInterfaceToken(String16("android.os.IServiceManager"));
    p.writeString16(String16(name));
    return rawParcel(p);
}

// A raw connection to the manager, greeted, and the token there of a service.
int rawToManager() {
    const int fd = connectRawPath(testsupport::serviceManager().dir() + "/servicemanager");
    if (fd >= 0) sendAll(fd, hello());
    return fd;
}

uint64_t tokenOf(const char* name) {
    const int fd = rawToManager();
    sendAll(fd, rawCall(0, IServiceManager::CHECK_SERVICE_TRANSACTION, 1, checkServiceParcel(name)));
    const RawReply r = readReply(fd, 1);
    close(fd);
    uint64_t token = 0;
    if (r.got && r.offsets.size() == 1 && r.offsets[0] + 16 <= r.data.size()) {
        memcpy(&token, r.data.data() + r.offsets[0] + 8, 8);
    }
    return token;
}

RawParcel echoParcel(int32_t v, const std::vector<std::pair<pid_t, uint64_t>>& objects = {}) {
    Parcel p;
    p.writeInterfaceToken(ITestService::descriptor);
    p.writeInt32(v);
    return rawParcel(p, objects);
}

bool stillOpen(int fd) {
    // Open when a ping answers on it.
    const Parcel empty;
    if (!sendAll(fd, rawCall(0, IBinder::PING_TRANSACTION, 77, rawParcel(empty)))) return false;
    return readReply(fd, 77).got;
}

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 7 + n);
    return bytes;
}

bool sameBytes(const void* p, const std::vector<uint8_t>& bytes) {
    return bytes.empty() || (p != nullptr && memcmp(p, bytes.data(), bytes.size()) == 0);
}

// Parcels of every size arrive whole both ways, with the object inside at
// its place: small ones are copied out of the read, large ones keep the
// block they were read into, the largest take several reads.
TEST(PayloadTest, BytesAndObjectsArriveWholeAtEverySize) {
    Peer a("t.a");
    sp<TestService> local = new TestService();
    for (size_t n : {0, 3, 1000, 1024, 4096, 65000, 65536, 70000, 300001, 500000}) {
        const std::vector<uint8_t> bytes = pattern(n);
        std::unique_ptr<Parcel> data(tokenParcel());
        data->writeInt32(int32_t(n));
        data->write(bytes.data(), n);
        data->writeStrongBinder(local);
        Parcel reply;
        ASSERT_EQ(a.binder()->transact(ITestService::MIRROR, *data, &reply), NO_ERROR) << n;
        ASSERT_EQ(reply.readInt32(), int32_t(n)) << n;
        const void* back = reply.readInplace(n);
        ASSERT_NE(back, nullptr) << n;
        EXPECT_TRUE(sameBytes(back, bytes)) << n;
        EXPECT_EQ(reply.readStrongBinder().get(), static_cast<IBinder*>(local.get())) << n;
        // The received parcel still grows as any other.
        const size_t end = reply.dataSize();
        reply.setDataPosition(end);
        reply.writeInt32(42);
        reply.setDataPosition(4);
        EXPECT_TRUE(sameBytes(reply.readInplace(n), bytes)) << n;
        reply.setDataPosition(end);
        EXPECT_EQ(reply.readInt32(), 42) << n;
    }
}

// Calls that share a read or that reads cut arrive whole: large ones behind
// and before small ones in one send, and a large one sent in two pieces with
// a small one right behind it.
TEST(PayloadTest, CallsThatShareOrSplitAReadArriveWhole) {
    TV_SOCKET_TRANSPORT_ONLY("raw frames");
    Peer a("t.a");
    const uint64_t token = tokenOf("t.a");
    auto mirror = [&](uint32_t seq, size_t n) {
        std::unique_ptr<Parcel> p(tokenParcel());
        p->writeInt32(int32_t(n));
        const std::vector<uint8_t> bytes = pattern(n);
        p->write(bytes.data(), n);
        p->writeStrongBinder(nullptr);
        return rawCall(token, ITestService::MIRROR, seq, rawParcel(*p));
    };
    // Replies come in any order: the calls run on several pool threads.
    auto expectMirrored = [](int fd, const std::map<uint32_t, size_t>& sizes, const char* what) {
        std::map<uint32_t, std::vector<uint8_t>> got;
        uint32_t command;
        std::vector<uint8_t> body;
        while (got.size() < sizes.size() && readFrame(fd, &command, &body)) {
            uint32_t seq, dataSize;
            if (command != 3 || body.size() < 16) continue;
            memcpy(&seq, body.data(), 4);
            memcpy(&dataSize, body.data() + 8, 4);
            got[seq].assign(body.begin() + 16, body.begin() + 16 + std::min<size_t>(dataSize, body.size() - 16));
        }
        for (const auto& [seq, n] : sizes) {
            const std::vector<uint8_t>& d = got[seq];
            const std::vector<uint8_t> bytes = pattern(n);
            ASSERT_GE(d.size(), 4 + n) << what << " seq " << seq;
            EXPECT_TRUE(sameBytes(d.data() + 4, bytes)) << what << " seq " << seq;
        }
    };
    const int fd = connectRaw(a.pid());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, hello() + refFrame(6, token, 1)));
    ASSERT_TRUE(sendAll(fd, mirror(1, 10) + mirror(2, 5000) + mirror(3, 20) + mirror(4, 3000)));
    expectMirrored(fd, {{1, 10}, {2, 5000}, {3, 20}, {4, 3000}}, "one send");
    const std::vector<uint8_t> big = mirror(5, 200000);
    const size_t cut = 90000;
    ASSERT_TRUE(sendAll(fd, std::vector<uint8_t>(big.begin(), big.begin() + cut)));
    std::this_thread::sleep_for(50ms);  // read apart
    ASSERT_TRUE(sendAll(fd, std::vector<uint8_t>(big.begin() + cut, big.end()) + mirror(6, 2000)));
    expectMirrored(fd, {{5, 200000}, {6, 2000}}, "two pieces");
    close(fd);
}

constexpr uint64_t kForged = 0x5eed5eed5eed5eedULL;

// A reference to an object the sender was never given costs that call at
// most, never a connection between other processes: not the manager's
// registration of a service, a service's of the manager, nor a client's
// proxy of a service.
TEST(ForgedReferenceTest, AForgedReferenceHurtsOnlyTheCallThatCarriesIt) {
    TV_SOCKET_TRANSPORT_ONLY("forged tokens in raw frames; the driver checks handles itself");
    ProcessState::self()->startThreadPool();
    Peer a("t.a"), b("t.b");
    // b is a client of a.
    b.service()->store(a.binder());
    ASSERT_EQ(b.service()->callStored(1), 2);
    const pid_t manager = testsupport::serviceManager().pid();
    const uint64_t aToken = tokenOf("t.a");
    ASSERT_NE(aToken, 0u);

    struct Case {
        const char* name;
        bool toManager;  // else to a
        std::vector<std::pair<pid_t, uint64_t>> objects;
        uint64_t target;      // 0: the object the case calls
        int32_t wantStatus;   // of the forged call
    };
    const Case cases[] = {
            {"to the manager, naming a service", true, {{a.pid(), kForged}}, 0, NO_ERROR},
            {"to a service, naming the manager", false, {{manager, kForged}}, 0, NO_ERROR},
            {"to a service, naming one of its clients", false, {{b.pid(), kForged}}, 0, NO_ERROR},
            {"to a service, naming an object of its own", false, {{a.pid(), kForged}}, 0, FAILED_TRANSACTION},
            {"to an object never given", false, {}, kForged, FAILED_TRANSACTION},
    };
    for (const Case& c : cases) {
        const int fd = c.toManager ? rawToManager() : connectRaw(a.pid());
        ASSERT_GE(fd, 0) << c.name;
        if (!c.toManager) sendAll(fd, hello() + refFrame(6, aToken, 1));  // takes up what the manager handed on
        const uint64_t target = c.toManager ? 0 : (c.target != 0 ? c.target : aToken);
        const RawParcel p = c.toManager ? [&] {
            RawParcel q = checkServiceParcel("t.none");
            const RawParcel extra = rawParcel(Parcel(), c.objects);
            for (uint32_t off : extra.offsets) q.offsets.push_back(off + uint32_t(q.data.size()));
            q.data.insert(q.data.end(), extra.data.begin(), extra.data.end());
            return q;
        }()
                                        : echoParcel(1, c.objects);
        ASSERT_TRUE(sendAll(fd, rawCall(target, c.toManager ? 2 : ITestService::ECHO, 5, p))) << c.name;
        const RawReply r = readReply(fd, 5);
        EXPECT_TRUE(r.got) << c.name;
        EXPECT_EQ(r.status, c.wantStatus) << c.name;
        EXPECT_TRUE(stillOpen(fd)) << c.name << ": the sender's own connection was dropped";
        close(fd);

        // What the claim would have cost: give it time to arrive, then look.
        EXPECT_FALSE(eventually([] { return defaultServiceManager()->checkService(String16("t.a")) == nullptr; },
                                300ms))
                << c.name << ": the manager forgot t.a";
        EXPECT_NE(defaultServiceManager()->checkService(String16("t.b")), nullptr) << c.name;
        EXPECT_EQ(b.service()->callStored(1), 2) << c.name << ": the client lost its proxy";
        EXPECT_EQ(a.service()->echo(1), 2) << c.name;
    }
}

// Counts a peer breaks are still its own fault, and end its connection only.
TEST(ForgedReferenceTest, ReleasingMoreThanHeldEndsOnlyThatConnection) {
    TV_SOCKET_TRANSPORT_ONLY("release frames on a raw connection");
    Peer a("t.a");
    const uint64_t aToken = tokenOf("t.a");
    const int fd = connectRaw(a.pid());
    sendAll(fd, hello() + refFrame(4, aToken, 1));
    EXPECT_TRUE(closedByPeer(fd));
    close(fd);
    // Unknown tokens are refused by themselves.
    const int other = connectRaw(a.pid());
    sendAll(other, hello() + refFrame(4, kForged, 1) + refFrame(6, kForged, 1));
    EXPECT_TRUE(stillOpen(other));
    close(other);
    EXPECT_EQ(a.service()->echo(1), 2);
}

// --- slow and mute peers, and limits ----------------------------------------

// A client that pipelines calls and never reads a reply holds no thread of
// the service: it is dropped once its replies pile up, and others are served
// meanwhile.
TEST(SlowPeerTest, APeerThatNeverReadsIsDroppedWhileOthersAreServed) {
    TV_SOCKET_TRANSPORT_ONLY("a raw connection that never reads");
    Peer a("t.a");
    const uint64_t token = tokenOf("t.a");
    const int fd = connectRaw(a.pid());
    ASSERT_GE(fd, 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sendAll(fd, hello() + refFrame(6, token, 1));
    std::thread flood([&] {
        // Calls in batches, each answered with a short reply that is never read.
        std::vector<uint8_t> batch;
        for (uint32_t seq = 1; seq <= 1000; seq++) batch = batch + rawCall(token, ITestService::ECHO, seq, echoParcel(1));
        for (int i = 0; i < 400; i++) {
            if (!sendAll(fd, batch)) break;
        }
    });
    for (int i = 0; i < 50; i++) ASSERT_EQ(a.service()->echo(i), i + 1) << "call " << i;
    flood.join();
    EXPECT_TRUE(closedByPeer(fd)) << "the peer that never reads is still connected";
    close(fd);
    EXPECT_EQ(a.service()->echo(7), 8);
}

// Descriptors a process has open, and its resident memory in KiB.
// Sockets only: what a connection or a lane holds. A pool grows under load,
// and each thread it adds holds a wake-up descriptor of its own.
int openSockets(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        char target[64];
        const ssize_t len = readlink((dir + e->d_name).c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, size_t(len)).rfind("socket:", 0) == 0) n++;
    }
    closedir(d);
    return n;
}

long residentKiB(pid_t pid) {
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : strtol(status.c_str() + at + 6, nullptr, 10);
}

// A peer that pipelines calls without reading the replies and is dropped for
// it leaves nothing behind: its socket, the replies that waited for it and
// its calls still queued or running go at once. Many rounds of it leave the
// process's descriptors and memory where they were, and a real client is
// served after.
TEST(DroppedPeerTest, RoundsOfCallsWithoutReadingLeaveNothingBehind) {
    TV_SOCKET_TRANSPORT_ONLY("raw connections that never read");
    Peer a("t.a");
    const uint64_t token = tokenOf("t.a");
    ASSERT_NE(token, 0u);
    struct Target {
        const char* name;
        pid_t pid;
        std::function<int()> connect;
        std::vector<uint8_t> calls;  // more than a connection may have at once
    };
    std::vector<uint8_t> managerCalls, serviceCalls;
    for (uint32_t seq = 1; seq <= 600; seq++) {
        managerCalls = managerCalls + rawCall(0, IServiceManager::CHECK_SERVICE_TRANSACTION, seq,
                                              checkServiceParcel("t.a"));
        serviceCalls = serviceCalls + rawCall(token, ITestService::ECHO, seq, echoParcel(1));
    }
    const Target targets[] = {
            {"the manager", testsupport::serviceManager().pid(), [] { return rawToManager(); }, managerCalls},
            {"a service", a.pid(),
             [&] {
                 const int fd = connectRaw(a.pid());
                 if (fd >= 0) sendAll(fd, hello() + refFrame(6, token, 1));
                 return fd;
             },
             serviceCalls},
    };
    constexpr int kWarmUp = 3, kRounds = 12;
    for (const Target& t : targets) {
        int socketsBefore = 0;
        long rssBefore = 0;
        int dropped = 0;
        for (int round = 0; round < kWarmUp + kRounds; round++) {
            if (round == kWarmUp) {
                socketsBefore = openSockets(t.pid);
                rssBefore = residentKiB(t.pid);
            }
            const int fd = t.connect();
            ASSERT_GE(fd, 0) << t.name << ", round " << round;
            timeval tv{0, 200 * 1000};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            // Calls, never a reply read: answers pile up in the other side's
            // output, then more calls than it runs at once.
            sendAll(fd, t.calls);
            std::this_thread::sleep_for(30ms);
            bool gone = false;
            for (int i = 0; i < 50 && !gone; i++) {
                for (int j = 0; j < 3; j++) sendAll(fd, t.calls);
                pollfd p{fd, POLLRDHUP, 0};
                gone = poll(&p, 1, i < 2 ? 0 : 100) == 1;
            }
            if (gone) dropped++;
            close(fd);
        }
        EXPECT_GT(dropped, kRounds / 2) << t.name << ": the peer was not dropped";
        // What a dropped peer held goes at once; a call still running lets go
        // of it when it returns.
        int socketsAfter = 0;
        EXPECT_TRUE(eventually([&] { return (socketsAfter = openSockets(t.pid)) <= socketsBefore + 2; }))
                << t.name << ": " << socketsBefore << " sockets before, " << socketsAfter << " after " << kRounds
                << " rounds";
        const long rssAfter = residentKiB(t.pid);
        if (!TV_SANITIZED) {
            EXPECT_LT(rssAfter - rssBefore, 8 * 1024)
                    << t.name << ": " << rssBefore << " KiB before, " << rssAfter << " KiB after";
        }
    }
    EXPECT_NE(defaultServiceManager()->checkService(String16("t.a")), nullptr);
    EXPECT_EQ(a.service()->echo(1), 2);
}

TEST(LimitTest, ConnectionsAreBoundedAndIdleOnesEnd) {
    TV_SOCKET_TRANSPORT_ONLY("connection bounds of the socket server");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
        int connections;  // opened after the proxy's own, all greeted but the mute one
        bool greet;
    };
    const Case cases[] = {
            {"never greets", {{"BINDER_HANDSHAKE_TIMEOUT_MS", "200"}}, 1, false},
            {"too many from one peer", {}, 12, true},
            {"no descriptors left", {{"TEST_PEER_FILL_FDS", "1"}}, 1, true},
    };
    for (const Case& c : cases) {
        const std::string out = testsupport::serviceManager().dir() + "/limits.log";
        Peer a("t.a", c.env, out);
        ASSERT_EQ(a.service()->echo(1), 2) << c.name;
        if (!c.env.empty() && strcmp(c.env[0].first, "TEST_PEER_FILL_FDS") == 0) {
            ASSERT_TRUE(eventually([&] { return testsupport::readFile(out).find("descriptors used up") != std::string::npos; }))
                    << c.name;
        }
        std::vector<int> fds;
        for (int i = 0; i < c.connections; i++) {
            const int fd = connectRaw(a.pid());
            ASSERT_GE(fd, 0) << c.name;
            if (c.greet) sendAll(fd, hello());
            fds.push_back(fd);
        }
        // The last one is beyond the bound, or the mute one, or the one
        // without a descriptor: it ends. The first of many stays.
        EXPECT_TRUE(closedByPeer(fds.back())) << c.name;
        if (fds.size() > 1) {
            EXPECT_TRUE(stillOpen(fds.front())) << c.name;
        }
        for (int fd : fds) close(fd);
        EXPECT_EQ(a.service()->echo(2), 3) << c.name << ": the proxy's own connection suffered";
        a.kill();
        unlink(out.c_str());
    }
}

// A peer that keeps connecting beyond its bound is told once a second at
// most, with the count of the refusals not logged: its refusals cost no log.
TEST(LimitTest, RefusedConnectionsAreLoggedOnceASecondWithTheirCount) {
    TV_SOCKET_TRANSPORT_ONLY("connection bounds of the socket server");
    const std::string out = testsupport::serviceManager().dir() + "/refusals.log";
    Peer a("t.a", {}, out);
    ASSERT_EQ(a.service()->echo(1), 2);
    std::vector<int> held;
    for (int i = 0; i < 8; i++) {
        const int fd = connectRaw(a.pid());
        sendAll(fd, hello());
        held.push_back(fd);
    }
    int refused = 0;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = connectRaw(a.pid());
        if (fd < 0) continue;
        refused += closedByPeer(fd) ? 1 : 0;
        close(fd);
    }
    ASSERT_GT(refused, 50);
    std::string log;
    const std::string line = "refused connection from pid " + std::to_string(getpid());
    auto lines = [&] {
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
        return n;
    };
    ASSERT_TRUE(eventually([&] {
        log = testsupport::readFile(out);
        return log.find("more not logged") != std::string::npos;
    })) << log;
    EXPECT_LE(lines(), 4u) << refused << " refusals\n" << log;
    for (int fd : held) close(fd);
    a.kill();
    unlink(out.c_str());
}

// --- identity and trust -----------------------------------------------------

TEST(IdentityTest, ACallerThatDropsItsPrivilegesLosesThemAtOnce) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    const pid_t pid = testsupport::startProgram("binder_test_peer", {"register-after-dropping", "t.dropped"});
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "registered with the rights it gave up";
    EXPECT_EQ(defaultServiceManager()->checkService(String16("t.dropped")), nullptr);
    const std::string log = testsupport::readFile(testsupport::serviceManager().log());
    EXPECT_NE(log.find("add_service('t.dropped') uid=65534 - PERMISSION DENIED"), std::string::npos) << log;
}

// A client talks to a manager only in a directory no one else may write to,
// and only to one run by root or by its own user.
TEST(ManagerTrustTest, ClientsRefuseAManagerTheyCannotTrust) {
    TV_SOCKET_TRANSPORT_ONLY("the socket directory's owner and mode");
    struct Case {
        const char* name;
        mode_t mode;
        uid_t dirOwner;
        uid_t listener;
        const char* logged;
        bool needsRoot;
    };
    const uid_t me = getuid();
    const Case cases[] = {
            {"directory writable by all", 0777, me, me, "writable by others or owned by another user", false},
            {"directory of another user", 0755, 65534, me, "writable by others or owned by another user", true},
            {"manager run by another user", 0755, me, 65534, "not trusting the service manager", true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && me != 0) continue;
        char tmpl[] = "/tmp/tvbinder-trust-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        const std::string path = dir + "/servicemanager";
        // The impostor listens before the directory gets its final owner and mode.
        chmod(dir.c_str(), 0755);
        const pid_t impostor =
                testsupport::startProgram("binder_test_peer", {"listen-as", std::to_string(c.listener), path});
        ASSERT_TRUE(testsupport::waitForListener(path)) << c.name;
        ASSERT_EQ(chown(dir.c_str(), c.dirOwner, static_cast<gid_t>(-1)), 0) << c.name;
        chmod(dir.c_str(), c.mode);
        const std::string out = dir + ".log";
        const std::string saved = getenv("BINDER_SOCKET_DIR");
        setenv("BINDER_SOCKET_DIR", dir.c_str(), 1);
        const pid_t client = testsupport::startProgram("binder_test_peer", {"check-manager"}, out);
        setenv("BINDER_SOCKET_DIR", saved.c_str(), 1);
        int status = -1;
        // A client that trusted the impostor waits for a reply that never comes.
        const bool ended = eventually([&] { return waitpid(client, &status, WNOHANG) == client; }, 20000ms);
        if (!ended) testsupport::stopProgram(client);
        testsupport::stopProgram(impostor);
        const std::string log = testsupport::readFile(out);
        EXPECT_TRUE(ended) << c.name << ": the client talked to the impostor";
        EXPECT_NE(log.find("manager alive=0"), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        unlink(out.c_str());
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
}

// --- ends of processes and connections --------------------------------------

TEST(EndTest, AClientThatExitsIsNotLoggedButABrokenFrameIs) {
    TV_SOCKET_TRANSPORT_ONLY("frames on a raw connection");
    const std::string out = testsupport::serviceManager().dir() + "/a.log";
    Peer a("t.a", {}, out);
    // Greets and goes without reading the greeting back: an exit like any other.
    for (int i = 0; i < 3; i++) {
        const int fd = connectRaw(a.pid());
        sendAll(fd, hello());
        ASSERT_TRUE(eventually([&] {
            pollfd p{fd, POLLIN, 0};
            return poll(&p, 1, 0) > 0;
        })) << "no greeting";
        close(fd);
    }
    // Goes in the middle of a frame.
    const int fd = connectRaw(a.pid());
    uint32_t command;
    std::vector<uint8_t> body;
    ASSERT_TRUE(readFrame(fd, &command, &body));
    const auto half = hello() + frame(2, std::vector<uint8_t>(40, 0));
    sendAll(fd, std::vector<uint8_t>(half.begin(), half.end() - 10));
    close(fd);
    ASSERT_TRUE(eventually([&] { return testsupport::readFile(out).find("truncated frame") != std::string::npos; }))
            << testsupport::readFile(out);
    const std::string log = testsupport::readFile(out);
    size_t drops = 0;
    for (size_t at = 0; (at = log.find("dropped connection", at)) != std::string::npos; at++) drops++;
    EXPECT_EQ(drops, 1u) << log;
}

// A peer that sends a call and closes its side still gets the reply, every time.
TEST(EndTest, ACallSentBeforeAHalfCloseIsAnswered) {
    TV_SOCKET_TRANSPORT_ONLY("a half-closed raw connection");
    const Parcel empty;
    for (int round = 0; round < 30; round++) {
        const int fd = rawToManager();
        ASSERT_GE(fd, 0);
        sendAll(fd, rawCall(0, IBinder::PING_TRANSACTION, 3, rawParcel(empty)));
        shutdown(fd, SHUT_WR);
        const RawReply r = readReply(fd, 3);
        EXPECT_TRUE(r.got) << "round " << round;
        EXPECT_EQ(r.status, NO_ERROR) << "round " << round;
        EXPECT_TRUE(closedByPeer(fd)) << "round " << round;
        close(fd);
    }
}

TEST(EndTest, TheSocketOfAKilledProcessIsClearedByTheNextStart) {
    TV_SOCKET_TRANSPORT_ONLY("socket files of the socket directory");
    Peer a("t.a");
    const std::string stale = testsupport::serviceManager().dir() + "/" + std::to_string(a.pid());
    ASSERT_TRUE(testsupport::waitForPath(stale));
    a.kill();
    struct stat st;
    ASSERT_EQ(stat(stale.c_str(), &st), 0) << "the killed process left nothing to clear";
    Peer b("t.b");
    ASSERT_NE(b.service(), nullptr);
    EXPECT_NE(stat(stale.c_str(), &st), 0) << "stale socket still there";
}

// --- one-way queues ---------------------------------------------------------

// One-way calls to an object that does not keep up wait within a bound;
// beyond it the sender's call fails, and once the object has caught up it
// takes calls again, in order.
TEST(OnewayTest, OneWayCallsToABusyObjectAreBounded) {
    // The driver bounds one-way calls by the receiver's buffer space, about
    // 20000 calls this small; once a tenth of that space is left it walks
    // every queued buffer on each further call, which under emulation makes
    // the last few thousand take longer than a hold lasts. Calls of 1 KiB
    // reach the same bound in about a thousand.
    const std::vector<uint8_t> pad(testsupport::usesBinderDriver() ? 1024 : 0, 0x5a);
    Peer a("t.a");
    a.service()->hold();
    int sent = 0;
    status_t failed = NO_ERROR;
    auto record = [&](int32_t seq) {
        Parcel data;
        data.writeInterfaceToken(ITestService::descriptor);
        data.writeInt32(1);
        data.writeInt32(seq);
        if (!pad.empty()) data.write(pad.data(), pad.size());
        return a.binder()->transact(ITestService::RECORD, data, nullptr, IBinder::FLAG_ONEWAY);
    };
    for (int n = 0; n < 200000 && failed == NO_ERROR; n++) {
        failed = record(sent);
        if (failed == NO_ERROR) sent++;
    }
    EXPECT_EQ(failed, FAILED_TRANSACTION) << "after " << sent << " calls";
    EXPECT_EQ(a.service()->letGo(), 1);
    // The owner catches up and reports; then calls go again.
    status_t again = FAILED_TRANSACTION;
    ASSERT_TRUE(eventually([&] {
        a.service()->echo(0);  // this process has no pool: let a call read the reports
        again = record(sent);
        return again == NO_ERROR;
    }));
    std::vector<std::pair<int32_t, int32_t>> seen;
    ASSERT_TRUE(eventually([&] {
        seen = a.service()->recorded();
        return seen.size() == size_t(sent + 1);
    })) << seen.size() << " of " << sent + 1;
    for (int i = 0; i <= sent; i++) ASSERT_EQ(seen[i].second, i);
}

// --- lanes: callers on several threads ------------------------------------

// Eight threads of a process without a pool call one service at once, each
// with an object of its own that the service calls back: every caller gets
// its own answers, and the callbacks run on the thread that waits.
TEST(LaneTest, ManyCallersWithoutAPoolGetTheirOwnRepliesAndCallbacks) {
    Peer a("t.a");
    constexpr int kCallers = 8, kRounds = 30;
    std::vector<sp<TestService>> locals;
    for (int i = 0; i < kCallers; i++) locals.push_back(new TestService());
    std::vector<pid_t> callerTids(kCallers);
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; i++) {
        callers.emplace_back([&, i] {
            callerTids[i] = tid();
            for (int n = 0; n < kRounds; n++) {
                good += a.service()->echo(i * 1000 + n) == i * 1000 + n + 1;
                good += a.service()->callBack(locals[i], 3) == 103;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(good, 2 * kCallers * kRounds);
    for (int i = 0; i < kCallers; i++) {
        const std::vector<pid_t> threads = locals[i]->threads();
        EXPECT_EQ(threads.size(), size_t(2 * kRounds)) << "caller " << i;  // depths 2 and 0 ran here
        for (pid_t t : threads) ASSERT_EQ(t, callerTids[i]) << "caller " << i;
    }
}

// Objects handed over by callers on many threads at once are counted with
// the connection they share: the peer's releases free them, and nothing is
// taken for a broken count.
TEST(LaneTest, ObjectsHandedOverByManyCallersAreFreedWhenThePeerLetsGo) {
    ProcessState::self()->startThreadPool();
    Peer a("t.a");
    constexpr int kCallers = 8;
    std::vector<wp<TestService>> weaks(kCallers);
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; i++) {
        callers.emplace_back([&, i] {
            sp<TestService> local = new TestService();
            weaks[i] = local;
            for (int n = 0; n < 20; n++) good += a.service()->callBack(local, 1) == 101;
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(good, kCallers * 20);
    for (int i = 0; i < kCallers; i++) {
        EXPECT_TRUE(eventually([&] { return weaks[i].promote() == nullptr; })) << "caller " << i << "'s object";
    }
    EXPECT_EQ(a.service()->echo(1), 2);
}

TEST(LaneTest, AServiceKilledWhileManyCallersWaitFailsEveryCall) {
    Peer a("t.a");
    constexpr int kCallers = 8;
    std::atomic<int> dead{0}, started{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; i++) {
        callers.emplace_back([&] {
            std::unique_ptr<Parcel> data(tokenParcel());
            data->writeInt32(20000);
            Parcel reply;
            started++;
            dead += a.binder()->transact(ITestService::SLEEP, *data, &reply) == DEAD_OBJECT;
        });
    }
    while (started < kCallers) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    a.kill();
    for (auto& c : callers) c.join();
    EXPECT_EQ(dead, kCallers);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// A peer whose descriptors are used up cannot take a lane: it refuses it and
// keeps the connection, and the callers share that; once it has descriptors
// again, callers get lanes again.
TEST(LaneTest, APeerWithoutDescriptorsRefusesLanesAndServesOn) {
    TV_SOCKET_TRANSPORT_ONLY("lanes are sockets");
    const std::string out = testsupport::serviceManager().dir() + "/lanes.log";
    Peer a("t.a", {{"TEST_PEER_FILL_FDS", "1"}}, out);
    ASSERT_EQ(a.service()->echo(1), 2);
    ASSERT_TRUE(eventually([&] { return testsupport::readFile(out).find("descriptors used up") != std::string::npos; }));
    constexpr int kCallers = 8;
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; i++) {
        callers.emplace_back([&, i] {
            for (int n = 0; n < 50; n++) good += a.service()->echo(i * 100 + n) == i * 100 + n + 1;
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(good, kCallers * 50);
    const std::string log = testsupport::readFile(out);
    EXPECT_NE(log.find("refused: no descriptor left here"), std::string::npos) << log;
    EXPECT_EQ(log.find("dropped connection"), std::string::npos) << log;

    ASSERT_EQ(a.service()->echo(-1), 0);  // the peer gives its descriptors back
    std::this_thread::sleep_for(1100ms);   // past the time calls share the connection after a refusal
    const int fdsBefore = openSockets(a.pid());
    callers.clear();
    good = 0;
    for (int i = 0; i < kCallers; i++) {
        callers.emplace_back([&, i] {
            for (int n = 0; n < 50; n++) good += a.service()->echo(i * 100 + n) == i * 100 + n + 1;
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(good, kCallers * 50);
    // Each lane it took is a descriptor there.
    EXPECT_GT(openSockets(a.pid()), fdsBefore) << "no lane taken up once descriptors were back";
    a.kill();
    unlink(out.c_str());
}

// Sends bytes with descriptors attached, as a lane frame travels with one.
bool sendWithDescriptors(int fd, const std::vector<uint8_t>& bytes, const std::vector<int>& passed) {
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(passed.size() * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(passed.size() * sizeof(int));
    memcpy(CMSG_DATA(c), passed.data(), passed.size() * sizeof(int));
    return sendmsg(fd, &msg, MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool sendWithDescriptor(int fd, const std::vector<uint8_t>& bytes, int passed) {
    return sendWithDescriptors(fd, bytes, {passed});
}

// A lane of a raw connection, greeted both ways: its end here.
int rawLane(int base) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    const bool sent = sendWithDescriptor(base, frame(8, {}), sv[1]);
    close(sv[1]);
    uint32_t command = 0;
    std::vector<uint8_t> body;
    if (!sent || !readFrame(sv[0], &command, &body) || command != 1 || !sendAll(sv[0], hello())) {
        close(sv[0]);
        return -1;
    }
    return sv[0];
}

TEST(LaneTest, BadLaneFramesEndThatConnectionOnly) {
    TV_SOCKET_TRANSPORT_ONLY("lanes are sockets; the driver has a thread's calls go its own way by itself");
    Peer a("t.a");
    const Parcel empty;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int managers = rawToManager();
    struct Case {
        const char* name;
        std::function<bool(int)> send;
    };
    const Case cases[] = {
            {"lane frame without a descriptor", [](int fd) { return sendAll(fd, frame(8, {})); }},
            {"lane frame with a body", [&](int fd) { return sendWithDescriptor(fd, frame(8, {1, 2, 3, 4}), managers); }},
            {"lane frame with a pipe", [&](int fd) { return sendWithDescriptor(fd, frame(8, {}), pipeFds[0]); }},
            {"lane frame with another process's socket",
             [&](int fd) { return sendWithDescriptor(fd, frame(8, {}), managers); }},
            {"lane frame with two descriptors",
             [&](int fd) {
                 int sv[2];
                 if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
                 const bool sent = sendWithDescriptors(fd, frame(8, {}), {sv[1], sv[1]});
                 close(sv[0]);
                 close(sv[1]);
                 return sent;
             }},
            {"descriptor with a call", [&](int fd) {
                 return sendWithDescriptor(fd, rawCall(0, IBinder::PING_TRANSACTION, 5, rawParcel(empty)), pipeFds[0]);
             }},
    };
    for (const Case& c : cases) {
        const int fd = connectRaw(a.pid());
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_TRUE(sendAll(fd, hello())) << c.name;
        ASSERT_TRUE(c.send(fd)) << c.name;
        EXPECT_TRUE(closedByPeer(fd)) << c.name;
        close(fd);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(managers);

    // On a lane only synchronous calls and replies travel: anything else ends
    // the lane, and the connection it belongs to serves on.
    const uint64_t token = tokenOf("t.a");
    ASSERT_NE(token, 0u);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } onLane[] = {
            {"one-way call", rawCall(token, ITestService::ECHO, 0, echoParcel(1), IBinder::FLAG_ONEWAY)},
            {"count frame", refFrame(4, token, 1)},
            {"lane frame", frame(8, {})},
    };
    for (const auto& c : onLane) {
        const int base = connectRaw(a.pid());
        ASSERT_TRUE(sendAll(base, hello() + refFrame(6, token, 1))) << c.name;  // claims the service object
        const int lane = rawLane(base);
        ASSERT_GE(lane, 0) << c.name;
        ASSERT_TRUE(sendAll(lane, rawCall(token, ITestService::ECHO, 1, echoParcel(41))));
        const RawReply r = readReply(lane, 1);
        ASSERT_TRUE(r.got) << c.name;
        EXPECT_EQ(r.status, NO_ERROR) << c.name;
        ASSERT_TRUE(sendAll(lane, c.bytes)) << c.name;
        EXPECT_TRUE(closedByPeer(lane)) << c.name;
        EXPECT_TRUE(stillOpen(base)) << c.name;
        close(lane);
        close(base);
    }

    // A call written on a lane before the lane went carries no credentials:
    // it would speak with the connection's identity, so it ends the lane
    // unanswered.
    {
        const int base = connectRaw(a.pid());
        ASSERT_TRUE(sendAll(base, hello() + refFrame(6, token, 1)));
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        ASSERT_TRUE(sendAll(sv[0], hello() + rawCall(token, ITestService::ECHO, 1, echoParcel(41))));
        ASSERT_TRUE(sendWithDescriptor(base, frame(8, {}), sv[1]));
        close(sv[1]);
        EXPECT_FALSE(readReply(sv[0], 1).got) << "a call without credentials was answered";
        EXPECT_TRUE(stillOpen(base));
        close(sv[0]);
        close(base);
    }
    EXPECT_EQ(a.service()->echo(7), 8) << "the service did not survive";
}

// --- descriptors, shares and bounds of the process --------------------------

// A caller that cannot get a descriptor for what a call needs fails that call
// at once; none of its threads waits.
TEST(DescriptorTest, ACallerShortOfDescriptorsFailsAtOnceAndNeverWaits) {
    Peer a("t.a");
    for (const char* limit : {"10", "12", "14", "16", "18", "20", "24"}) {
        // The sanitizers' own checks need a descriptor or two of their own.
        if (TV_SANITIZED && atoi(limit) < 20) continue;
        const std::string out = testsupport::serviceManager().dir() + "/short.log";
        const pid_t pid = testsupport::startProgram("binder_test_peer", {"call-short-of-descriptors", "t.a", limit}, out);
        int status = -1;
        const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15000ms);
        if (!ended) testsupport::stopProgram(pid);
        EXPECT_TRUE(ended) << "limit " << limit << ": callers still wait\n" << testsupport::readFile(out);
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "limit " << limit;
        EXPECT_NE(testsupport::readFile(out).find("ok="), std::string::npos) << "limit " << limit;
        unlink(out.c_str());
    }
    EXPECT_EQ(a.service()->echo(1), 2);
}

// A caller whose wait fails (here poll refuses more descriptors than the
// limit) gives its call up and leaves nothing for the reply: when that comes,
// after the caller's thread has ended, it is dropped, and the connection serves
// on.
TEST(DescriptorTest, ACallWhoseWaitFailsLeavesNothingForItsReply) {
    TV_SOCKET_TRANSPORT_ONLY("a caller's wait in poll");
    Peer a("t.a");
    const std::string out = testsupport::serviceManager().dir() + "/waitfails.log";
    const pid_t pid = testsupport::startProgram("binder_test_peer", {"call-when-waiting-fails", "t.a"}, out);
    int status = -1;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15000ms);
    if (!ended) testsupport::stopProgram(pid);
    const std::string log = testsupport::readFile(out);
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("failed=" + std::to_string(UNKNOWN_ERROR) + " then=5"), std::string::npos) << log;
    EXPECT_EQ(log.find("dropped connection"), std::string::npos) << log;
    unlink(out.c_str());
}

// Processes of another user that hold what they may of a process: each opens
// up to `connections` connections (greeted or not) and `lanes` lanes on its
// first, then does `then` (with its first connection, or -1), and waits until
// killed. All hold when the constructor returns.
class Holders {
public:
    Holders(const std::string& path, int processes, int connections, bool greet, int lanes = 0,
            std::function<void(int)> then = nullptr) {
        for (int i = 0; i < processes; i++) {
            int ready[2];
            if (pipe(ready) != 0) return;
            const pid_t pid = fork();
            if (pid == 0) {
                close(ready[0]);
                if (setresuid(65534, 65534, 65534) != 0) _exit(2);
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // after the change of user, which clears it
                std::vector<int> fds;
                for (int c = 0; c < connections; c++) {
                    const int fd = connectRawPath(path);
                    if (fd < 0) continue;
                    // Taken once the other side greets; a refused one is
                    // closed. Either is waited for: one not yet known when
                    // the constructor returns would not be held yet.
                    uint32_t command = 0;
                    std::vector<uint8_t> body;
                    if ((!greet || sendAll(fd, hello())) && readFrame(fd, &command, &body)) fds.push_back(fd);
                }
                for (int l = 0; l < lanes && !fds.empty(); l++) rawLane(fds.front());
                if (then) then(fds.empty() ? -1 : fds.front());
                (void)!write(ready[1], "r", 1);
                for (;;) pause();
            }
            close(ready[1]);
            char c;
            (void)!read(ready[0], &c, 1);
            close(ready[0]);
            mPids.push_back(pid);
        }
    }
    ~Holders() {
        for (pid_t pid : mPids) testsupport::stopProgram(pid);
    }

private:
    std::vector<pid_t> mPids;
};

// Every bound that peers share is shared fairly: one user that takes all it
// may still leaves room for a client of another.
TEST(FairShareTest, OneUserAtItsShareLeavesRoomForOthers) {
    TV_SOCKET_TRANSPORT_ONLY("connection and lane bounds of the socket server");
    if (getuid() != 0) GTEST_SKIP() << "needs root to hold as another user";
    struct Case {
        const char* name;
        const char* nofile;  // the service's descriptor limit: what accepted connections may take is half
        int processes, connections;
        bool greet;
        int lanes;
    };
    const Case cases[] = {
            {"connections not yet greeted", "1024", 9, 8, false, 0},
            {"connections in all", "64", 5, 8, true, 0},
            {"lanes taken from peers", "64", 2, 1, true, 8},
    };
    for (const Case& c : cases) {
        Peer a("t.a", {{"TEST_PEER_NOFILE", c.nofile}, {"BINDER_HANDSHAKE_TIMEOUT_MS", "20000"}});
        ASSERT_EQ(a.service()->echo(1), 2) << c.name;
        const std::string path = testsupport::serviceManager().dir() + "/" + std::to_string(a.pid());
        Holders holders(path, c.processes, c.connections, c.greet, c.lanes);
        const int fd = connectRaw(a.pid());
        ASSERT_GE(fd, 0) << c.name;
        sendAll(fd, hello());
        EXPECT_TRUE(stillOpen(fd)) << c.name << ": a client of another user was refused";
        if (c.lanes != 0) {
            const int lane = rawLane(fd);
            EXPECT_GE(lane, 0) << c.name << ": the client's lane was refused";
            if (lane >= 0) {
                EXPECT_TRUE(stillOpen(lane)) << c.name;
                close(lane);
            }
        }
        close(fd);
        EXPECT_EQ(a.service()->echo(2), 3) << c.name;
    }
}

// One-way calls waiting in a process are bounded in all, and one user's share
// of that leaves room for the calls of others.
TEST(FairShareTest, OneWaySpaceIsBoundedInAllAndSharedBetweenUsers) {
    TV_SOCKET_TRANSPORT_ONLY("raw one-way frames from other users");
    if (getuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    Peer a("t.a");
    const uint64_t token = tokenOf("t.a");
    ASSERT_NE(token, 0u);
    a.service()->hold();
    const long rssBefore = residentKiB(a.pid());
    // Each connection keeps within the bound per object (2 MiB); 4 processes
    // of 8 connections could queue 64 MiB.
    std::vector<uint8_t> calls;
    {
        Parcel p;
        p.writeInterfaceToken(ITestService::descriptor);
        p.writeInt32(9);
        p.writeInt32(0);
        const std::vector<uint8_t> pad(60 * 1024, 0x5a);
        p.write(pad.data(), pad.size());
        const std::vector<uint8_t> one = rawCall(token, ITestService::RECORD, 0, rawParcel(p), IBinder::FLAG_ONEWAY);
        for (int i = 0; i < 32; i++) calls.insert(calls.end(), one.begin(), one.end());
    }
    std::vector<std::unique_ptr<Holders>> senders;
    const std::string path = testsupport::serviceManager().dir() + "/" + std::to_string(a.pid());
    for (int i = 0; i < 4; i++) {
        // Each of its own: one process holds up to 8 connections.
        senders.push_back(std::make_unique<Holders>(path, 1, 0, true, 0, [&](int) {
            for (int c = 0; c < 8; c++) {
                const int fd = connectRawPath(path);
                if (fd < 0) continue;
                sendAll(fd, hello() + refFrame(6, token, 1));
                sendAll(fd, calls);
            }
        }));
    }
    if (!TV_SANITIZED) {
        long grown = 0;
        EXPECT_FALSE(eventually([&] { return (grown = residentKiB(a.pid()) - rssBefore) > 24 * 1024; }, 2000ms))
                << "the receiver grew by " << grown << " KiB";
    }
    // A client of another user still gets its one-way calls queued, in order.
    for (int seq = 0; seq < 20; seq++) a.service()->record(7, seq);
    EXPECT_EQ(a.service()->letGo(), 1);
    std::vector<int32_t> mine;
    ASSERT_TRUE(eventually([&] {
        mine.clear();
        for (const auto& [sender, seq] : a.service()->recorded()) {
            if (sender == 7) mine.push_back(seq);
        }
        return mine.size() == 20;
    })) << mine.size() << " of the client's 20 calls ran";
    for (int i = 0; i < 20; i++) EXPECT_EQ(mine[i], i);
}

// --- programs the benchmark starts ------------------------------------------

TEST(BenchTest, ProgramsTheBenchmarkStartsEndWithIt) {
    const std::string bench = testsupport::binDir() + "/binder_bench";
    struct stat st;
    if (stat(bench.c_str(), &st) != 0) GTEST_SKIP() << "benchmarks not built";
    // What the benchmark leaves behind comes back to us to be reaped.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        GTEST_SKIP() << "no child subreaper here (user-mode emulation lacks it): " << strerror(errno);
    const pid_t pid = testsupport::startProgram("binder_bench", {"--help"}, "/dev/null");
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    auto leftovers = [] {
        std::vector<pid_t> out;
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        DIR* d = opendir("/proc");
        while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
            const pid_t p = atoi(e->d_name);
            if (p <= 0 || p == testsupport::serviceManager().pid()) continue;
            const std::string stat = testsupport::readFile("/proc/" + std::string(e->d_name) + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int ppid = 0;
            char state = 0;
            if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) out.push_back(p);
        }
        if (d != nullptr) closedir(d);
        return out;
    };
    const bool allGone = eventually([&] { return leftovers().empty(); });
    EXPECT_TRUE(allGone) << "binder_bench --help left programs running";
    for (pid_t left : leftovers()) testsupport::stopProgram(left);
}

}  // namespace
