// The shipped agent (build/bin/autotest) as a part of the simulated set: the
// launcher of SimulatedTv.h starts it once the services are ready, through
// tools/agent-sandbox.sh, with its fixed paths in a private mount namespace,
// as a test host on the set would see it.
//
// Each sandbox makes a temporary directory holding the kernel command line
// file (bind-mounted over /proc/cmdline), the Customer directory
// (bind-mounted at /Customer) and the agent's console (its standard output
// and error, sanitizer reports included, also over restarts), and offers the
// host's side: open and write the FIFO, wait for console text, read the
// autotest log. What the launcher knows of its part "agent" (its pid, how it
// ended) comes from its control socket; kill and restart go there too
// (`tv.control("restart agent")`). The destructor stops the agent and removes
// the directory, so nothing is left running or lying around.
//
//   testsupport::SimulatedTv tv;
//   testsupport::AgentSandbox agent;           // flag set, default options
//   ASSERT_TRUE(agent.Start(tv, scenarioJson)); // the whole set, the agent last
//   ASSERT_TRUE(agent.WaitForOutput("######auto test loop start"));
//   ASSERT_TRUE(agent.OpenFifo());
//   agent.Write("17 8\n");
//   EXPECT_TRUE(agent.WaitForOutput("get command 17 8"));
//
// Needs root (CI runs as root); tests call Available() and skip otherwise.
// Link the test with the `agentsandbox` target and make it depend on
// `autotest`, `servicemanager` and `tvsim`, which gives the paths below.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "SimulatedTv.h"
#include "Waits.h"

namespace testsupport {

using namespace std::chrono_literals;

struct AgentSandboxOptions {
    // Contents of the agent's /proc/cmdline.
    std::string cmdline = "console=ttyS0 autotest=true quiet\n";
    // Make /proc/cmdline impossible to open instead.
    bool noCmdline = false;
    // Program and arguments to run in the sandbox; empty runs the agent.
    std::vector<std::string> command;
    // Added to (or replacing in) the environment the launcher passes on.
    std::vector<std::pair<std::string, std::string>> env;
};

class AgentSandbox {
public:
    // Whether private mount namespaces can be made here; why not otherwise.
    static bool Available(std::string* why = nullptr) {
        if (geteuid() != 0) {
            if (why) *why = "needs root for a private mount namespace";
            return false;
        }
        if (std::system("unshare --mount true >/dev/null 2>&1") != 0) {
            if (why) *why = "cannot make a private mount namespace (no CAP_SYS_ADMIN)";
            return false;
        }
        return true;
    }

    explicit AgentSandbox(AgentSandboxOptions options = {}) : mOptions(std::move(options)) {
        char tmpl[] = "/tmp/agent-sandbox-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        mRoot = tmpl;
        mCustomer = mRoot + "/Customer";
        std::filesystem::create_directory(mCustomer);
        std::ofstream(mRoot + "/cmdline", std::ios::binary) << mOptions.cmdline;
    }

    ~AgentSandbox() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    AgentSandbox(const AgentSandbox&) = delete;
    AgentSandbox& operator=(const AgentSandbox&) = delete;

    // The host side of the agent's /Customer.
    const std::string& CustomerDir() const { return mCustomer; }
    std::string FifoPath() const { return mCustomer + "/testpipe"; }
    std::string LogPath() const { return mCustomer + "/autotest.log"; }
    std::string ConsolePath() const { return mRoot + "/console"; }

    // The agent's pid while it runs (as the launcher has it), else -1.
    pid_t Pid() const {
        const std::string line = mTv ? mTv->statusOf("agent") : "";
        const std::string running = "agent running pid ";
        return line.rfind(running, 0) == 0 ? std::atoi(line.c_str() + running.size()) : -1;
    }

    // Brings up tv on the scenario with this agent as its part "agent";
    // true once the services are ready (the agent is started then).
    bool Start(SimulatedTv& tv, const std::string& scenarioJson, int timeoutMs = SimulatedTv::kStartTimeoutMs) {
        Stop();
        AgentPart part;
        part.argv = {AGENT_SANDBOX_SCRIPT};
        if (mOptions.noCmdline) {
            part.argv.push_back("--no-cmdline");
        } else {
            part.argv.push_back("--cmdline");
            part.argv.push_back(mRoot + "/cmdline");
        }
        part.argv.push_back("--customer");
        part.argv.push_back(mCustomer);
        part.argv.push_back("--");
        if (mOptions.command.empty()) {
            part.argv.push_back(AUTOTEST_BIN);
        } else {
            part.argv.insert(part.argv.end(), mOptions.command.begin(), mOptions.command.end());
        }
        part.output = ConsolePath();
        part.env = mOptions.env;
        mTv = &tv;
        const bool ready = tv.start(scenarioJson, part, timeoutMs);
        // The launcher made the console empty; follow it from there.
        mOutFd = open(ConsolePath().c_str(), O_RDONLY | O_CLOEXEC);
        if (mOutFd < 0) throw std::runtime_error("cannot open the agent's console");
        mStopReading = false;
        mReader = std::thread([this] { readOutput(); });
        return ready;
    }

    // Everything the agent printed so far (standard output and error).
    std::string Output() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOutput;
    }
    // A position in the output, to wait for text printed after it.
    size_t Mark() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOutput.size();
    }
    std::string OutputSince(size_t mark) const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mark < mOutput.size() ? mOutput.substr(mark) : std::string();
    }
    // Waits until text appears in the output after mark. When it does not,
    // says on standard error where every thread of the set was then, so that
    // a hang seen once shows who waited on what.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = kEventTimeout,
                       size_t mark = 0) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (mChanged.wait_for(lock, timeout, [&] {
                    return mOutput.size() > mark && mOutput.find(text, mark) != std::string::npos;
                })) {
                return true;
            }
        }
        std::string shown = text.substr(0, 80);
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        const std::string report = mTv ? mTv->threadReport() : "(no simulated set)\n";
        fprintf(stderr, "agent-sandbox: \"%s\" not printed within %lld ms; the set's threads then:\n%s",
                shown.c_str(), static_cast<long long>(timeout.count()), report.c_str());
        return false;
    }
    // Waits until the output has not grown for `quiet`, at most `timeout`.
    void WaitForQuiet(std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(mMutex);
        while (std::chrono::steady_clock::now() < end) {
            const size_t size = mOutput.size();
            if (!mChanged.wait_for(lock, quiet, [&] { return mOutput.size() != size; })) return;
        }
    }

    // Opens the FIFO for writing as a host does, once the agent has made it
    // and opened it for reading.
    bool OpenFifo(std::chrono::milliseconds timeout = kEventTimeout) {
        CloseFifo();
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Non-blocking: fails with ENXIO while no reader has it open, and
            // never opens a plain file that happens to be there.
            const int fd = open(FifoPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st;
                if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
                    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                    mFifoFd = fd;
                    return true;
                }
                close(fd);
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // One write(2) of all bytes, so that up to a pipe buffer they arrive together.
    bool Write(const std::string& bytes) {
        if (mFifoFd < 0) return false;
        return ::write(mFifoFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void CloseFifo() {
        if (mFifoFd >= 0) close(mFifoFd);
        mFifoFd = -1;
    }

    // The autotest log as the host reads it (empty when there is none).
    std::string ReadLog() const {
        std::ifstream in(LogPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits for the agent to end by itself; its wait status, or -1 on
    // timeout. As the launcher reports it: "agent dead (exited with status
    // N)" or "(killed by signal N (...))".
    int WaitForExit(std::chrono::milliseconds timeout = kEventTimeout) {
        if (!mTv) return mStatus;
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::string line = mTv->statusOf("agent");
            const std::string exited = "agent dead (exited with status ", killed = "agent dead (killed by signal ";
            if (line.rfind(exited, 0) == 0) return mStatus = std::atoi(line.c_str() + exited.size()) << 8;
            if (line.rfind(killed, 0) == 0) return mStatus = std::atoi(line.c_str() + killed.size());
            // No launcher, or one that never started the agent: nothing to wait for.
            if (line.empty() || line.rfind("agent stopped", 0) == 0) return mStatus;
            if (std::chrono::steady_clock::now() >= end) return -1;
            std::this_thread::sleep_for(5ms);
        }
    }

    // Stops the agent (TERM, then KILL after 3 s) and reads the rest of its
    // console; its wait status (-1 if it never ran).
    int Stop() {
        CloseFifo();
        if (mTv && Pid() > 0) {
            mTv->control("kill agent TERM");
            if (WaitForExit(3s) == -1) {
                mTv->control("kill agent KILL");
                WaitForExit(kEventTimeout);
            }
        }
        if (mReader.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mStopReading = true;
            }
            mReader.join();
        }
        if (mOutFd >= 0) close(mOutFd);
        mOutFd = -1;
        mTv = nullptr;
        return mStatus;
    }

private:
    // Follows the console file as the agent writes it, until Stop, which
    // comes after the agent ended: what it wrote last is read before the end.
    void readOutput() {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(mOutFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            std::unique_lock<std::mutex> lock(mMutex);
            if (n > 0) {
                mOutput.append(buf, static_cast<size_t>(n));
                mChanged.notify_all();
                continue;
            }
            if (mStopReading) return;
            lock.unlock();
            std::this_thread::sleep_for(2ms);
        }
    }

    AgentSandboxOptions mOptions;
    std::string mRoot;
    std::string mCustomer;
    SimulatedTv* mTv = nullptr;
    int mStatus = -1;
    int mOutFd = -1;
    int mFifoFd = -1;
    std::thread mReader;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mOutput;
    bool mStopReading = false;
};

}  // namespace testsupport
