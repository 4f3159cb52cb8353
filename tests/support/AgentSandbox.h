// Runs the shipped agent (build/bin/autotest) with its fixed paths in a private
// mount namespace, as a test host on the set would see it.
//
// Each sandbox makes a temporary directory holding the kernel command line
// file (bind-mounted over /proc/cmdline) and the Customer directory
// (bind-mounted at /Customer), starts the agent through tools/agent-sandbox.sh
// with standard output and error captured together, and offers the host's
// side: open and write the FIFO, wait for console text, read the autotest log.
// The destructor stops the agent (and anything in its process group) and
// removes the directory, so nothing is left running or lying around.
//
//   testsupport::AgentSandbox agent;           // flag set, default options
//   agent.Start();
//   ASSERT_TRUE(agent.WaitForOutput("######auto test loop start"));
//   ASSERT_TRUE(agent.OpenFifo());
//   agent.Write("17 8\n");
//   EXPECT_TRUE(agent.WaitForOutput("get command 17 8"));
//
// Needs root (CI runs as root); tests call Available() and skip otherwise.
// Link the test with the `agentsandbox` target and make it depend on
// `autotest`, which gives the paths below.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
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

extern char** environ;

namespace testsupport {

using namespace std::chrono_literals;

struct AgentSandboxOptions {
    // Contents of the agent's /proc/cmdline.
    std::string cmdline = "console=ttyS0 autotest=true quiet\n";
    // Make /proc/cmdline impossible to open instead.
    bool noCmdline = false;
    // Program and arguments to run in the sandbox; empty runs the agent.
    std::vector<std::string> command;
    // Added to (or replacing in) the caller's environment, which passes through.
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
    pid_t Pid() const { return mPid; }

    void Start() {
        std::vector<std::string> args = {AGENT_SANDBOX_SCRIPT};
        if (mOptions.noCmdline) {
            args.push_back("--no-cmdline");
        } else {
            args.push_back("--cmdline");
            args.push_back(mRoot + "/cmdline");
        }
        args.push_back("--customer");
        args.push_back(mCustomer);
        args.push_back("--");
        if (mOptions.command.empty()) {
            args.push_back(AUTOTEST_BIN);
        } else {
            args.insert(args.end(), mOptions.command.begin(), mOptions.command.end());
        }

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& kv : mOptions.env)
                if (entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        for (const auto& kv : mOptions.env) env.push_back(kv.first + "=" + kv.second);

        // Everything the child needs is prepared before fork.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        mPid = fork();
        if (mPid < 0) throw std::runtime_error("fork failed");
        if (mPid == 0) {
            setpgid(0, 0);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            const int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, STDIN_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        setpgid(mPid, mPid);  // also here, so Stop never races the child's own call
        close(out[1]);
        mOutFd = out[0];
        mReader = std::thread([this] { readOutput(); });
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
    // Waits until text appears in the output after mark.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = 10s, size_t mark = 0) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, timeout, [&] {
            return mOutput.size() > mark && mOutput.find(text, mark) != std::string::npos;
        });
    }
    // Waits until the output has not grown for `quiet`, at most `timeout`.
    void WaitForQuiet(std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(mMutex);
        while (std::chrono::steady_clock::now() < end) {
            const size_t size = mOutput.size();
            if (!mChanged.wait_for(lock, quiet, [&] { return mOutput.size() != size || mEof; })) return;
            if (mEof) return;
        }
    }

    // Opens the FIFO for writing as a host does, once the agent has made it
    // and opened it for reading.
    bool OpenFifo(std::chrono::milliseconds timeout = 10s) {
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

    // Waits for the agent to end by itself; its wait status, or -1 on timeout.
    int WaitForExit(std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (mPid > 0) {
            int status = 0;
            const pid_t r = waitpid(mPid, &status, WNOHANG);
            if (r == mPid) {
                reap(status);
                return status;
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            std::this_thread::sleep_for(5ms);
        }
        return mStatus;
    }

    // Stops the agent and its process group; its wait status (-1 if not started).
    int Stop() {
        CloseFifo();
        if (mPid > 0) {
            kill(-mPid, SIGTERM);
            if (WaitForExit(3s) == -1) {
                kill(-mPid, SIGKILL);
                int status = 0;
                waitpid(mPid, &status, 0);
                reap(status);
            }
        }
        if (mReader.joinable()) mReader.join();
        if (mOutFd >= 0) close(mOutFd);
        mOutFd = -1;
        return mStatus;
    }

private:
    void reap(int status) {
        mStatus = status;
        mPid = -1;
    }

    void readOutput() {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(mOutFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(mMutex);
            if (n <= 0) {
                mEof = true;
                mChanged.notify_all();
                return;
            }
            mOutput.append(buf, static_cast<size_t>(n));
            mChanged.notify_all();
        }
    }

    AgentSandboxOptions mOptions;
    std::string mRoot;
    std::string mCustomer;
    pid_t mPid = -1;
    int mStatus = -1;
    int mOutFd = -1;
    int mFifoFd = -1;
    std::thread mReader;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mOutput;
    bool mEof = false;
};

}  // namespace testsupport
