// The runtime against raw Unix sockets, side by side in one run: an empty
// synchronous call, a 4 KiB parcel, one-way sends, and eight callers on one
// service at once against eight raw socket pairs. Prints each ratio (runtime
// time / raw time) on its own line; the goals are 1.1, 1.1, 1.2 and 1.11 (the
// eight callers at 0.9 of the raw aggregate rate). Beside them, what taking
// the sender's credentials with every message costs the raw side, which the
// runtime pays on every message. Then the figures of bad peers and memory:
// the stall a good client sees while a peer that never reads runs, the memory
// an idle connection costs, and how far one-way calls to a busy object can
// grow a service.
//
// The ratios are measured twice in one run: on the machine as it is (idle),
// and loaded, with one busy process per CPU the program may use, started and
// ended by the program itself, as a TV keeps its CPUs busy decoding video:
// on an idle machine each side's wake-up dominates a round trip, under load
// the runtime's own cost shows. "loaded ratio" lines follow the plain ones,
// and "side by side" lines give both with the raw round trip's own time.
// BINDER_BENCH_LOAD=0 skips the loaded run.
//
// The program starts its own service manager, a binder echo service and a raw
// echo server (both by running itself again), in a temporary directory; they
// die with it, however it ends.
#include <benchmark/benchmark.h>
#include <binder/Binder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace android;

namespace {

constexpr uint32_t kEcho = IBinder::FIRST_CALL_TRANSACTION;
constexpr uint32_t kSink = IBinder::FIRST_CALL_TRANSACTION + 1;
constexpr uint32_t kHold = IBinder::FIRST_CALL_TRANSACTION + 2;     // one-way: waits until kRelease
constexpr uint32_t kRelease = IBinder::FIRST_CALL_TRANSACTION + 3;
const char* const kServiceName = "bench.echo";

std::string gRawPath;
std::string gDir;
std::vector<pid_t> gChildren;
pid_t gServicePid = -1;
pid_t gManagerPid = -1;

// --- the servers ---------------------------------------------------------

class EchoService : public BBinder {
protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code == kEcho) return reply->appendFrom(&data, 0, data.dataSize());
        if (code == kSink) return NO_ERROR;
        if (code == kHold) {
            std::unique_lock<std::mutex> lock(mLock);
            mHeld = true;
            mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return !mHeld; });
            return NO_ERROR;
        }
        if (code == kRelease) {
            std::lock_guard<std::mutex> lock(mLock);
            mHeld = false;
            mChanged.notify_all();
            return NO_ERROR;
        }
        return BBinder::onTransact(code, data, reply, flags);
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mHeld = false;
};

int serveBinder() {
    defaultServiceManager()->addService(String16(kServiceName), new EchoService());
    ProcessState::self()->startThreadPool();
    IPCThreadState::self()->joinThreadPool(true);
    return 0;
}

bool readFull(int fd, void* buf, size_t len) {
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = read(fd, p, len);
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool writeFull(int fd, const void* buf, size_t len) {
    auto* p = static_cast<const uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = write(fd, p, len);
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// One read with the sender's credentials, as the runtime reads every message.
ssize_t recvWithCredentials(int fd, void* buf, size_t len) {
    iovec iov{buf, len};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, 0);
    if (n > 0) {
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        if (c != nullptr && c->cmsg_type == SCM_CREDENTIALS) {
            ucred cred;
            memcpy(&cred, CMSG_DATA(c), sizeof cred);
            benchmark::DoNotOptimize(cred.uid);
        }
    }
    return n;
}

bool readFullWithCredentials(int fd, void* buf, size_t len) {
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = recvWithCredentials(fd, p, len);
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The raw baselines: on an echo connection every read is written straight
// back; on a sink connection bytes are read and dropped; the credentials
// kinds of both take the sender's credentials with every message (as the
// runtime does), both ways on an echo connection. The first byte of a
// connection says which: e, s, c (echo) or d (sink).
int serveRaw(const char* path) {
    const int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    unlink(path);
    if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 4) != 0) return 1;
    for (;;) {
        const int fd = accept(ls, nullptr, nullptr);
        if (fd < 0) continue;
        std::thread([fd] {
            std::vector<uint8_t> buf(1 << 16);
            char mode = 0;
            if (read(fd, &mode, 1) != 1) mode = 0;
            const bool credentials = mode == 'c' || mode == 'd';
            if (credentials) {
                const int on = 1;
                setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
            }
            for (;;) {
                const ssize_t n = credentials ? recvWithCredentials(fd, buf.data(), buf.size())
                                              : read(fd, buf.data(), buf.size());
                if (n <= 0) break;
                if (mode == 'c' && !writeFull(fd, buf.data(), static_cast<size_t>(n))) break;
                if (mode == 'e' && !writeFull(fd, buf.data(), static_cast<size_t>(n))) break;
            }
            close(fd);
        }).detach();
    }
}

// Started children die with the benchmark, however it ends (--help exits
// from inside the benchmark library).
pid_t startChild(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // The servers' warnings about the bad peers would bury the figures.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execve(path.c_str(), argv.data(), environ);
    _exit(127);
}

std::string selfPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    return self;
}

pid_t startSelf(const std::vector<std::string>& args) { return startChild(selfPath(), args); }

void stopChildren() {
    for (pid_t pid : gChildren) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    gChildren.clear();
    if (!gDir.empty()) {
        const std::string cmd = "rm -rf '" + gDir + "'";
        (void)!system(cmd.c_str());
        gDir.clear();
    }
}

bool waitForPath(const std::string& path) {
    struct stat st;
    for (int i = 0; i < 500; i++) {
        if (stat(path.c_str(), &st) == 0) return true;
        usleep(10000);
    }
    return false;
}

// --- the clients ---------------------------------------------------------

sp<IBinder> gService;
int gRawFd = -1;
int gRawSinkFd = -1;
int gRawCredFd = -1;
int gRawCredSinkFd = -1;

// A fixed-size message each way, as a raw protocol of known sizes would do.
void rawCall(int fd, std::vector<uint8_t>& buf) {
    writeFull(fd, buf.data(), buf.size());
    readFull(fd, buf.data(), buf.size());
}

void BM_Runtime_EmptyCall(benchmark::State& state) {
    for (auto _ : state) {
        Parcel data, reply;
        gService->transact(kEcho, data, &reply);
    }
}

void BM_Raw_EmptyCall(benchmark::State& state) {
    std::vector<uint8_t> buf(4);  // the least a stream can carry as one message
    for (auto _ : state) rawCall(gRawFd, buf);
}

void BM_Runtime_4KiBCall(benchmark::State& state) {
    std::vector<uint8_t> payload(4096, 0x5a);
    for (auto _ : state) {
        Parcel data, reply;
        data.write(payload.data(), payload.size());
        gService->transact(kEcho, data, &reply);
        benchmark::DoNotOptimize(reply.data());
    }
}

void BM_Raw_4KiBCall(benchmark::State& state) {
    std::vector<uint8_t> buf(4096, 0x5a);
    for (auto _ : state) rawCall(gRawFd, buf);
}

// Eight callers at once: eight threads of this process on the one service,
// against eight threads each on a raw echo connection of its own. With more
// than one thread the benchmark library reports wall time over every
// thread's calls: the inverse of the aggregate rate.
constexpr int kCallers = 8;
int gRawCallerFds[kCallers] = {-1, -1, -1, -1, -1, -1, -1, -1};

void BM_Runtime_EightCallers(benchmark::State& state) {
    for (auto _ : state) {
        Parcel data, reply;
        gService->transact(kEcho, data, &reply);
    }
}

int gRawCredCallerFds[kCallers] = {-1, -1, -1, -1, -1, -1, -1, -1};

void BM_Raw_EightCallers(benchmark::State& state) {
    std::vector<uint8_t> buf(4);
    const int fd = gRawCallerFds[state.thread_index() % kCallers];
    for (auto _ : state) rawCall(fd, buf);
}

void BM_Raw_EightCallersWithCredentials(benchmark::State& state) {
    std::vector<uint8_t> buf(4);
    const int fd = gRawCredCallerFds[state.thread_index() % kCallers];
    for (auto _ : state) {
        writeFull(fd, buf.data(), buf.size());
        readFullWithCredentials(fd, buf.data(), buf.size());
    }
}

void BM_Raw_EmptyCallWithCredentials(benchmark::State& state) {
    std::vector<uint8_t> buf(4);
    for (auto _ : state) {
        writeFull(gRawCredFd, buf.data(), buf.size());
        readFullWithCredentials(gRawCredFd, buf.data(), buf.size());
    }
}

void BM_Runtime_Oneway(benchmark::State& state) {
    for (auto _ : state) {
        Parcel data;
        data.writeInt32(1);
        // A server that falls behind by its queue bound refuses for a moment.
        while (gService->transact(kSink, data, nullptr, IBinder::FLAG_ONEWAY) == FAILED_TRANSACTION) {
            std::this_thread::yield();
        }
    }
    Parcel data, reply;
    gService->transact(kEcho, data, &reply);  // the server has caught up
}

void BM_Raw_Oneway(benchmark::State& state) {
    std::vector<uint8_t> buf(4, 1);
    for (auto _ : state) writeFull(gRawSinkFd, buf.data(), buf.size());
    rawCall(gRawFd, buf);
}

void BM_Raw_OnewayWithCredentials(benchmark::State& state) {
    std::vector<uint8_t> buf(4, 1);
    for (auto _ : state) writeFull(gRawCredSinkFd, buf.data(), buf.size());
    rawCall(gRawFd, buf);
}


// --- bad peers and memory --------------------------------------------------

// Raw frames, as a peer that speaks them itself would send them.
std::vector<uint8_t> rawFrame(uint32_t command, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(8 + body.size());
    const uint32_t len = static_cast<uint32_t>(body.size());
    memcpy(out.data(), &len, 4);
    memcpy(out.data() + 4, &command, 4);
    std::copy(body.begin(), body.end(), out.begin() + 8);
    return out;
}

std::vector<uint8_t> rawHello() {
    const uint32_t hello[2] = {B_PACK_CHARS('T', 'V', 'B', 'N'), 1};
    return rawFrame(1, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(hello),
                                            reinterpret_cast<const uint8_t*>(hello) + 8));
}

std::vector<uint8_t> rawCall(uint64_t token, uint32_t code, uint32_t seq, const Parcel& p) {
    std::vector<uint8_t> body(40, 0);
    const uint32_t size = static_cast<uint32_t>(p.dataSize());
    memcpy(body.data(), &token, 8);
    memcpy(body.data() + 8, &code, 4);
    memcpy(body.data() + 16, &seq, 4);
    memcpy(body.data() + 28, &size, 4);
    body.insert(body.end(), p.data(), p.data() + p.dataSize());
    return rawFrame(2, body);
}

int connectPath(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads frames until a reply; false at the end of the stream.
bool readReplyFrame(int fd, std::vector<uint8_t>* body) {
    for (;;) {
        uint32_t header[2];
        if (!readFull(fd, header, sizeof header)) return false;
        body->resize(header[0]);
        if (!readFull(fd, body->data(), body->size())) return false;
        if (header[1] == 3) return true;
    }
}

// The echo service's token, asked of the manager as a raw peer asks.
uint64_t serviceToken() {
    const int fd = connectPath(gDir + "/servicemanager");
    if (fd < 0) return 0;
    Parcel p;
    p.writeInterfaceToken(String16("android.os.IServiceManager"));
    p.writeString16(String16(kServiceName));
    std::vector<uint8_t> out = rawHello();
    const auto call = rawCall(0, IBinder::FIRST_CALL_TRANSACTION + 1, 1, p);
    out.insert(out.end(), call.begin(), call.end());
    writeFull(fd, out.data(), out.size());
    std::vector<uint8_t> body;
    uint64_t token = 0;
    if (readReplyFrame(fd, &body) && body.size() >= 16) {
        uint32_t size, objects;
        memcpy(&size, body.data() + 8, 4);
        memcpy(&objects, body.data() + 12, 4);
        uint32_t off = 0;
        if (objects == 1 && body.size() >= 16 + size + 4) {
            memcpy(&off, body.data() + 16 + size, 4);
            if (off + 16 <= size) memcpy(&token, body.data() + 16 + off + 8, 8);
        }
    }
    close(fd);
    return token;
}

// A greeted raw connection to the service that holds its object.
int rawToService(uint64_t token) {
    const int fd = connectPath(gDir + "/" + std::to_string(gServicePid));
    if (fd < 0) return -1;
    std::vector<uint8_t> out = rawHello();
    std::vector<uint8_t> claim(16, 0);
    memcpy(claim.data(), &token, 8);
    claim[8] = 1;
    const auto c = rawFrame(6, claim);
    out.insert(out.end(), c.begin(), c.end());
    writeFull(fd, out.data(), out.size());
    return fd;
}

long rssKiB(pid_t pid, const char* field = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field));
    }
    return -1;
}

struct Latencies {
    double medianUs = 0, slowestMs = 0;
    size_t calls = 0;
};

Latencies goodCalls(std::chrono::milliseconds span) {
    std::vector<double> us;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        const auto t0 = std::chrono::steady_clock::now();
        Parcel data, reply;
        gService->transact(kEcho, data, &reply);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    Latencies l;
    if (us.empty()) return l;
    std::sort(us.begin(), us.end());
    l.medianUs = us[us.size() / 2];
    l.slowestMs = us.back() / 1000.0;
    l.calls = us.size();
    return l;
}

// A good client's calls, alone and while a peer pipelines calls and never
// reads a reply, reconnecting each time it is dropped.
void figureStall() {
    const uint64_t token = serviceToken();
    if (token == 0) return;
    const Latencies alone = goodCalls(std::chrono::milliseconds(1000));
    std::atomic<bool> stop{false};
    std::atomic<int> drops{0};
    std::thread bad([&] {
        std::vector<uint8_t> batch;
        Parcel p;
        for (uint32_t seq = 1; seq <= 1000; seq++) {
            const auto c = rawCall(token, kEcho, seq, p);
            batch.insert(batch.end(), c.begin(), c.end());
        }
        while (!stop) {
            const int fd = rawToService(token);
            if (fd < 0) break;
            timeval tv{0, 200 * 1000};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            while (!stop) {
                const ssize_t n = send(fd, batch.data(), batch.size(), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            }
            // Dropped (or stopping): gone, and back at once.
            if (!stop) drops++;
            close(fd);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Latencies during = goodCalls(std::chrono::milliseconds(3000));
    stop = true;
    bad.join();
    printf("stall: a good client's calls while a peer never reads: median %.1f us, slowest %.1f ms over %zu calls "
           "(alone: median %.1f us, slowest %.1f ms over %zu); the bad peer was dropped %d times\n",
           during.medianUs, during.slowestMs, during.calls, alone.medianUs, alone.slowestMs, alone.calls,
           drops.load());
}

// The service's resident memory grown by connections that made one call and
// then stay idle (each from a process of its own, as peers are).
void figureIdleConnections() {
    const uint64_t token = serviceToken();
    if (token == 0) return;
    constexpr int kPeers = 100;
    std::vector<pid_t> peers;
    int ready[2];
    if (pipe(ready) != 0) return;
    const long before = rssKiB(gServicePid);
    for (int i = 0; i < kPeers; i++) {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            const int fd = rawToService(token);
            Parcel p;
            p.writeInt32(1);
            const auto call = rawCall(token, kEcho, 1, p);
            std::vector<uint8_t> body;
            const bool ok = fd >= 0 && writeFull(fd, call.data(), call.size()) && readReplyFrame(fd, &body);
            const char c = ok ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            for (;;) pause();
        }
        if (pid > 0) peers.push_back(pid);
    }
    int ok = 0;
    for (size_t i = 0; i < peers.size(); i++) {
        char c;
        if (read(ready[0], &c, 1) == 1 && c == 'y') ok++;
    }
    usleep(100 * 1000);
    const long after = rssKiB(gServicePid);
    for (pid_t pid : peers) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(ready[0]);
    close(ready[1]);
    printf("idle connections: %.1f KiB of the service's resident memory per connection (%d connections, %ld -> "
           "%ld KiB)\n",
           ok > 0 ? double(after - before) / ok : 0.0, ok, before, after);
}

// One-way calls sent to an object that does not keep up: how far they grow
// the service, and how many the runtime refused.
void figureOnewayQueue() {
    const long before = rssKiB(gServicePid);
    Parcel hold;
    gService->transact(kHold, hold, nullptr, IBinder::FLAG_ONEWAY);
    constexpr int kCalls = 1000000;
    int refused = 0;
    for (int i = 0; i < kCalls; i++) {
        Parcel data;
        data.writeInt32(i);
        if (gService->transact(kSink, data, nullptr, IBinder::FLAG_ONEWAY) != NO_ERROR) refused++;
    }
    usleep(200 * 1000);  // what is on its way arrives
    const long after = rssKiB(gServicePid);
    Parcel release, reply;
    gService->transact(kRelease, release, &reply);
    printf("one-way queue: %d small one-way calls to a busy object grew the service by %.1f MiB (%ld -> %ld KiB); "
           "%d refused at the sender\n",
           kCalls, double(after - before) / 1024.0, before, after, refused);
}

BENCHMARK(BM_Runtime_EmptyCall);
BENCHMARK(BM_Raw_EmptyCall);
BENCHMARK(BM_Runtime_4KiBCall);
BENCHMARK(BM_Raw_4KiBCall);
BENCHMARK(BM_Runtime_Oneway);
BENCHMARK(BM_Raw_Oneway);
BENCHMARK(BM_Runtime_EightCallers)->Threads(kCallers)->UseRealTime();
BENCHMARK(BM_Raw_EightCallers)->Threads(kCallers)->UseRealTime();
BENCHMARK(BM_Raw_EmptyCallWithCredentials);
BENCHMARK(BM_Raw_OnewayWithCredentials);
BENCHMARK(BM_Raw_EightCallersWithCredentials)->Threads(kCallers)->UseRealTime();

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: a reader of the output finds every line as printed.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the median stands for the run; without, the run itself.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            if (r.iterations > 0) mTimes[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    // Runtime and raw time of a kind in us; false when either did not run.
    bool times(const char* kind, double* runtime, double* raw) const {
        auto rt = mTimes.find(std::string("BM_Runtime_") + kind);
        auto r = mTimes.find(std::string("BM_Raw_") + kind);
        if (rt == mTimes.end() || r == mTimes.end() || r->second <= 0) return false;
        *runtime = rt->second / 1000.0;
        *raw = r->second / 1000.0;
        return true;
    }
    void printRatios(const char* prefix = "") const {
        for (const char* kind : kKinds) {
            double rt, raw;
            if (!times(kind, &rt, &raw)) continue;
            printf("%sratio %s: %.2f (runtime %.2f us, raw %.2f us)\n", prefix, kind, rt / raw, rt, raw);
        }
        if (*prefix != '\0') return;
        // The share of a ratio that is the kernel's for taking the sender's
        // credentials with every message, which the runtime does.
        for (const char* kind : {"EmptyCall", "Oneway", "EightCallers"}) {
            auto cred = mTimes.find(std::string("BM_Raw_") + kind + "WithCredentials");
            auto raw = mTimes.find(std::string("BM_Raw_") + kind);
            auto rt = mTimes.find(std::string("BM_Runtime_") + kind);
            if (cred == mTimes.end() || raw == mTimes.end() || raw->second <= 0 || cred->second <= 0) continue;
            printf("credentials %s: raw with the sender's credentials on every message / raw %.2f (%.2f us, %.2f us)",
                   kind, cred->second / raw->second, cred->second / 1000.0, raw->second / 1000.0);
            if (rt != mTimes.end()) printf("; runtime / raw with credentials %.2f", rt->second / cred->second);
            printf("\n");
        }
    }

    static constexpr const char* kKinds[] = {"EmptyCall", "4KiBCall", "Oneway", "EightCallers"};

private:
    std::map<std::string, double> mTimes;
};

void printSideBySide(const RatioReporter& idle, const RatioReporter& loaded) {
    for (const char* kind : RatioReporter::kKinds) {
        double irt, iraw, lrt, lraw;
        if (!idle.times(kind, &irt, &iraw) || !loaded.times(kind, &lrt, &lraw)) continue;
        printf("side by side %s: idle %.2f (raw %.2f us), loaded %.2f (raw %.2f us)\n", kind, irt / iraw, iraw,
               lrt / lraw, lraw);
    }
}

// One busy process per CPU this program may run on, each spinning until
// stopped; they die with the program however it ends.
std::vector<pid_t> startLoad() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    if (cpus < 1) cpus = 1;
    std::vector<pid_t> pids;
    const pid_t parent = getpid();
    for (int i = 0; i < cpus; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            volatile uint64_t n = 0;
            for (;;) n = n + 1;
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void stopLoad(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--serve-binder") == 0) return serveBinder();
    if (argc >= 3 && strcmp(argv[1], "--serve-raw") == 0) return serveRaw(argv[2]);

    char tmpl[] = "/tmp/tvbinder-bench-XXXXXX";
    gDir = mkdtemp(tmpl);
    const std::string dir = gDir;
    chmod(dir.c_str(), 0755);
    setenv("BINDER_SOCKET_DIR", dir.c_str(), 1);
    atexit(stopChildren);
    const std::string self = selfPath();
    const std::string binDir = self.substr(0, self.rfind('/'));
    gManagerPid = startChild(binDir + "/servicemanager", {});
    gChildren.push_back(gManagerPid);
    // Over sockets the manager is up once its socket is there; on the driver
    // once it answers on handle 0.
    const char* transport = getenv("BINDER_TRANSPORT");
    const bool driver = transport != nullptr ? strcmp(transport, "driver") == 0 : access("/dev/binder", F_OK) == 0;
    if (driver) {
        for (int i = 0; i < 500 && ProcessState::self()->getContextObject(nullptr) == nullptr; i++) usleep(10000);
    } else {
        waitForPath(dir + "/servicemanager");
    }
    gServicePid = startSelf({"--serve-binder"});
    gChildren.push_back(gServicePid);
    gRawPath = dir + "/raw";
    gChildren.push_back(startSelf({"--serve-raw", gRawPath}));

    for (int i = 0; i < 500 && gService == nullptr; i++) {
        gService = defaultServiceManager()->checkService(String16(kServiceName));
        if (gService == nullptr) usleep(10000);
    }
    waitForPath(gRawPath);
    auto connectRaw = [](char mode) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, gRawPath.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || write(fd, &mode, 1) != 1) {
            close(fd);
            return -1;
        }
        return fd;
    };
    gRawFd = connectRaw('e');
    gRawSinkFd = connectRaw('s');
    gRawCredFd = connectRaw('c');
    gRawCredSinkFd = connectRaw('d');
    for (int& fd : gRawCallerFds) fd = connectRaw('e');
    for (int& fd : gRawCredCallerFds) {
        fd = connectRaw('c');
        const int on = 1;
        if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    }
    if (gRawCredFd >= 0) {
        const int on = 1;
        setsockopt(gRawCredFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    }
    int status = 1;
    if (gService != nullptr && gRawFd >= 0 && gRawSinkFd >= 0 && gRawCredFd >= 0) {
        // By default each benchmark runs five times, the repetitions of all
        // of them interleaved in random order, and the medians are compared:
        // a change in the machine's load then falls on the runtime and the
        // raw side alike, which steadies the ratios on a busy machine.
        std::vector<char*> args(argv, argv + argc);
        char reps[] = "--benchmark_repetitions=5";
        char minTime[] = "--benchmark_min_time=0.3";
        char aggregates[] = "--benchmark_report_aggregates_only=true";
        char interleave[] = "--benchmark_enable_random_interleaving=true";
        if (argc == 1) args.insert(args.end(), {reps, minTime, aggregates, interleave});
        int count = static_cast<int>(args.size());
        benchmark::Initialize(&count, args.data());
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printRatios();
        const char* load = getenv("BINDER_BENCH_LOAD");
        if (load == nullptr || strcmp(load, "0") != 0) {
            printf("loaded: one busy process per CPU\n");
            fflush(stdout);
            const std::vector<pid_t> busy = startLoad();
            gChildren.insert(gChildren.end(), busy.begin(), busy.end());
            RatioReporter loaded;
            benchmark::RunSpecifiedBenchmarks(&loaded);
            stopLoad(busy);
            for (pid_t pid : busy) gChildren.erase(std::find(gChildren.begin(), gChildren.end(), pid));
            loaded.printRatios("loaded ");
            printSideBySide(reporter, loaded);
        }
        if (getenv("BINDER_BENCH_NO_FIGURES") == nullptr) {
            figureIdleConnections();
            figureStall();
            figureOnewayQueue();
        }
        status = 0;
    } else {
        fprintf(stderr, "bench: the servers did not come up\n");
    }
    stopChildren();
    return status;
}
