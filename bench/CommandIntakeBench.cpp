// Command intake cost: a FIFO write reaching a suite through MainCmdHandler,
// against the raw FIFO round trip measured in the same run.
#include <atclient/AT_CmdManager.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The suite answers on the ack pipe as soon as its operation would start.
class AckSuite : public TestSuite {
public:
    // Stays -1 until the Intake constructor stores the ack pipe's write end here, which has to
    // happen before the first command is handled.
    int ackFd = -1;
    bool ProcessATCommand(AT_CMD) override {
        // The value is never looked at: roundTrip only waits for one byte to arrive.
        const char byte = 1;
        return write(ackFd, &byte, 1) == 1;
    }
};

class OneSuite : public AT_TestSuiteManager {
public:
    AckSuite suite;
    void SetupAllTestSuite() override { SetTestSuite(EN_AUTO_TEST_CMD_TYPE_DIRECT_CMD, &suite); }
};

class BenchCmdManager : public AT_CmdManager {
public:
    BenchCmdManager() : AT_CmdManager("/dev/null") {}
    OneSuite suites;
    // Left empty because Intake's own thread reads the FIFO and calls MainCmdHandler directly.
    void CmdReceiver() override {}
    // Hands out a member, so Intake can reach the same suite through mManager.suites and set its
    // ackFd.
    AT_TestSuiteManager* CreateTestSuiteManager() override { return &suites; }
};

// A FIFO with a reader thread that takes 128-byte reads as the agent does.
class Intake {
public:
    explicit Intake(bool throughLibrary) {
        char dir[] = "/tmp/intake-bench-XXXXXX";
        if (!mkdtemp(dir)) abort();
        mDir = dir;
        const std::string fifo = mDir + "/testpipe";
        if (mkfifo(fifo.c_str(), 0600) != 0 || pipe(mAck) != 0) abort();
        mManager.Start();
        mManager.suites.suite.ackFd = mAck[1];
        // Opening a FIFO for reading blocks until a writer opens it, and the other way round, so
        // the two opens need two threads. The path is captured by copy because the local string
        // may be gone before the thread uses it.
        mReader = std::thread([this, fifo, throughLibrary] {
            const int fd = open(fifo.c_str(), O_RDONLY);
            unsigned char strCommand[128];
            unsigned char cmdLine[1024] = {};
            // A read of 0 means that the write end was closed, which is how the destructor ends
            // this loop.
            for (ssize_t n; (n = read(fd, strCommand, sizeof strCommand)) > 0;) {
                if (throughLibrary) {
                    // At most 128 bytes go into a zeroed buffer of 1024, so the command is
                    // followed by zero bytes. The 8 bytes of kCommand leave 1016 of them.
                    memcpy(cmdLine, strCommand, n);
                    mManager.MainCmdHandler(cmdLine, static_cast<unsigned>(n));
                    // Without this, a shorter command would be followed by the tail of the one
                    // before it.
                    memset(cmdLine, 0, sizeof cmdLine);
                } else {
                    // Acknowledges at once, so both variants pay for the same FIFO and pipe
                    // traffic and differ only by the library's work.
                    const char byte = 1;
                    if (write(mAck[1], &byte, 1) != 1) abort();
                }
            }
            close(fd);
        });
        mWriteFd = open(fifo.c_str(), O_WRONLY);
    }
    ~Intake() {
        // Closing the write end first lets the reader see the end of input, so the join returns.
        // The ack pipe must outlive the thread that writes to it.
        close(mWriteFd);
        mReader.join();
        close(mAck[0]);
        close(mAck[1]);
        unlink((mDir + "/testpipe").c_str());
        rmdir(mDir.c_str());
    }
    // One command is in flight at a time: the next is written only after the ack, so a read never
    // returns two commands joined together.
    void roundTrip(const char* command, size_t len) {
        char byte;
        if (write(mWriteFd, command, len) != static_cast<ssize_t>(len) || read(mAck[0], &byte, 1) != 1) abort();
    }

private:
    BenchCmdManager mManager;
    std::string mDir;
    int mAck[2] = {-1, -1};
    int mWriteFd = -1;
    std::thread mReader;
};

const char kCommand[] = "17 1 28\n";

void BM_RawFifoRoundTrip(benchmark::State& state) {
    Intake intake(false);
    for (auto _ : state) intake.roundTrip(kCommand, sizeof kCommand - 1);
}
// Much of a round trip passes on the reader thread or blocked in read, which the CPU time of the
// calling thread would leave out.
BENCHMARK(BM_RawFifoRoundTrip)->UseRealTime();

void BM_CommandIntakeRoundTrip(benchmark::State& state) {
    Intake intake(true);
    for (auto _ : state) intake.roundTrip(kCommand, sizeof kCommand - 1);
}
BENCHMARK(BM_CommandIntakeRoundTrip)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const double ns = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("Raw") != std::string::npos) mRaw = ns;
            else mIntake = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Both figures are needed, so a filter that runs one benchmark prints no ratio. With 25000
        // ns against 10000 ns the line shows 25.0 us and 2.50x.
        if (mRaw > 0 && mIntake > 0) {
            printf("command intake round trip: %.1f us (goal: under 1000 us); %.2fx the raw FIFO round trip\n",
                   mIntake / 1000.0, mIntake / mRaw);
        }
    }

private:
    double mRaw = 0;
    double mIntake = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
