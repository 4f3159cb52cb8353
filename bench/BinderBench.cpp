// The runtime against raw Unix sockets, side by side in one run: an empty
// synchronous call, a 4 KiB parcel, and one-way sends. Prints each ratio
// (runtime time / raw time) on its own line; the goal is at most 1.5.
//
// The program starts its own service manager, a binder echo service and a raw
// echo server (both by running itself again), in a temporary directory.
#include <benchmark/benchmark.h>
#include <binder/Binder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace android;

namespace {

constexpr uint32_t kEcho = IBinder::FIRST_CALL_TRANSACTION;
constexpr uint32_t kSink = IBinder::FIRST_CALL_TRANSACTION + 1;
const char* const kServiceName = "bench.echo";

std::string gRawPath;
std::vector<pid_t> gChildren;

// --- the servers ---------------------------------------------------------

class EchoService : public BBinder {
protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code == kEcho) return reply->appendFrom(&data, 0, data.dataSize());
        if (code == kSink) return NO_ERROR;
        return BBinder::onTransact(code, data, reply, flags);
    }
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

// The raw baselines: on an echo connection every read is written straight
// back; on a sink connection bytes are read and dropped. The first byte of a
// connection says which.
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
            for (;;) {
                const ssize_t n = read(fd, buf.data(), buf.size());
                if (n <= 0) break;
                if (mode == 'e' && !writeFull(fd, buf.data(), static_cast<size_t>(n))) break;
            }
            close(fd);
        }).detach();
    }
}

pid_t startSelf(const std::vector<std::string>& args) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    std::vector<char*> argv{self};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ);
    return pid;
}

pid_t startProgram(const std::string& path) {
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    return pid;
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

void BM_Runtime_Oneway(benchmark::State& state) {
    for (auto _ : state) {
        Parcel data;
        data.writeInt32(1);
        gService->transact(kSink, data, nullptr, IBinder::FLAG_ONEWAY);
    }
    Parcel data, reply;
    gService->transact(kEcho, data, &reply);  // the server has caught up
}

void BM_Raw_Oneway(benchmark::State& state) {
    std::vector<uint8_t> buf(4, 1);
    for (auto _ : state) writeFull(gRawSinkFd, buf.data(), buf.size());
    rawCall(gRawFd, buf);
}

BENCHMARK(BM_Runtime_EmptyCall);
BENCHMARK(BM_Raw_EmptyCall);
BENCHMARK(BM_Runtime_4KiBCall);
BENCHMARK(BM_Raw_4KiBCall);
BENCHMARK(BM_Runtime_Oneway);
BENCHMARK(BM_Raw_Oneway);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the median stands for the run; without, the run itself.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            if (r.iterations > 0) mTimes[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    void printRatios() const {
        for (const char* kind : {"EmptyCall", "4KiBCall", "Oneway"}) {
            auto rt = mTimes.find(std::string("BM_Runtime_") + kind);
            auto raw = mTimes.find(std::string("BM_Raw_") + kind);
            if (rt == mTimes.end() || raw == mTimes.end() || raw->second <= 0) continue;
            printf("ratio %s: %.2f (runtime %.2f us, raw %.2f us)\n", kind, rt->second / raw->second,
                   rt->second / 1000.0, raw->second / 1000.0);
        }
    }

private:
    std::map<std::string, double> mTimes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--serve-binder") == 0) return serveBinder();
    if (argc >= 3 && strcmp(argv[1], "--serve-raw") == 0) return serveRaw(argv[2]);

    char tmpl[] = "/tmp/tvbinder-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
    setenv("BINDER_SOCKET_DIR", dir.c_str(), 1);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    const std::string binDir = std::string(self).substr(0, std::string(self).rfind('/'));
    gChildren.push_back(startProgram(binDir + "/servicemanager"));
    // Over sockets the manager is up once its socket is there; on the driver
    // once it answers on handle 0.
    const char* transport = getenv("BINDER_TRANSPORT");
    const bool driver = transport != nullptr ? strcmp(transport, "driver") == 0 : access("/dev/binder", F_OK) == 0;
    if (driver) {
        for (int i = 0; i < 500 && ProcessState::self()->getContextObject(nullptr) == nullptr; i++) usleep(10000);
    } else {
        waitForPath(dir + "/servicemanager");
    }
    gChildren.push_back(startSelf({"--serve-binder"}));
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
    int status = 1;
    if (gService != nullptr && gRawFd >= 0 && gRawSinkFd >= 0) {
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
        status = 0;
    } else {
        fprintf(stderr, "bench: the servers did not come up\n");
    }
    for (pid_t pid : gChildren) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
    return status;
}
