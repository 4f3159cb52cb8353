// A private service manager for binder tests that need only a manager and
// services of their own (the runtime's tests, the client tests with test
// services). A test that needs the simulated set brings it up whole with
// SimulatedTv.h, whose launcher starts the service manager; it uses
// TV_USE_PRIVATE_BINDER_DIR() instead.
//
// Put TV_USE_PRIVATE_SERVICE_MANAGER() once at file scope in a test program.
// Before the first test it makes the private binder directory of
// PrivateBinderDir.h and starts build/bin/servicemanager there, with its
// output in <dir>/servicemanager.log; after the last test it stops the
// manager and removes the directory. Under ctest every test is its own run,
// so each test gets a fresh manager.
//
//   testsupport::serviceManager().pid(), .dir(), .log(), .restart()
//   testsupport::startProgram("name", {"arg", ...})  // a program in build/bin
//   testsupport::stopProgram(pid)                     // SIGKILL and reap
//
// On the kernel driver the manager is the context manager of a binder device
// of the program's own (BINDER_DEVICE, see BinderDevice.h), and it is up
// once it answers on handle 0.
#pragma once

#include <fcntl.h>
#include <binder/IBinder.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateBinderDir.h"

extern char** environ;

namespace testsupport {

// Starts build/bin/<name> with args; its standard output goes to outPath when given.
// The program is killed when the thread that started it ends, so a test that
// aborts (a failed assertion in a fixture, a sanitizer halt) leaves nothing
// running; start programs from the test's own thread.
inline pid_t startProgram(const std::string& name, const std::vector<std::string>& args = {},
                          const std::string& outPath = "") {
    const std::string path = binDir() + "/" + name;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;  // the parent, or -1
    // The child: only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent is already gone
    if (!outPath.empty()) {
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) dup2(fd, STDOUT_FILENO);
    }
    execve(path.c_str(), argv.data(), environ);
    _exit(127);
}

inline void stopProgram(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class PrivateServiceManager {
public:
    void start() {
        std::string why;
        ASSERT_TRUE(privateBinderDir().make(&why)) << why;
        mPid = startProgram("servicemanager", {}, log());
        ASSERT_GT(mPid, 0) << "cannot start servicemanager";
        if (!device().empty()) {
            ASSERT_TRUE(contextManagerAnswers()) << "servicemanager did not come up on " << device();
        } else {
            ASSERT_TRUE(waitForListener(dir() + "/servicemanager")) << "servicemanager did not come up";
        }
    }
    void stop() {
        stopProgram(mPid);
        mPid = -1;
    }
    // Kills the manager (SIGKILL, as a crash would) and starts a new one in
    // the same directory; true once it listens.
    bool restart() {
        stop();
        unlink((dir() + "/servicemanager").c_str());  // the dead one's socket
        mPid = startProgram("servicemanager", {}, log());
        if (!device().empty()) return mPid > 0 && contextManagerAnswers();
        return mPid > 0 && waitForListener(dir() + "/servicemanager");
    }
    void cleanUp() {
        stop();
        privateBinderDir().remove();
    }
    pid_t pid() const { return mPid; }
    const std::string& dir() const { return privateBinderDir().path(); }
    const std::string& device() const { return privateBinderDir().device(); }
    std::string log() const { return dir() + "/servicemanager.log"; }

private:
    static bool contextManagerAnswers(int timeoutMs = kEventTimeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (android::ProcessState::self()->getContextObject(nullptr) != nullptr) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    pid_t mPid = -1;
};

inline PrivateServiceManager& serviceManager() {
    static PrivateServiceManager instance;
    return instance;
}

class PrivateServiceManagerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { serviceManager().start(); }
    void TearDown() override { serviceManager().cleanUp(); }
};

}  // namespace testsupport

#define TV_USE_PRIVATE_SERVICE_MANAGER()                                                   \
    static ::testing::Environment* const tvPrivateServiceManagerEnv [[maybe_unused]] =     \
            ::testing::AddGlobalTestEnvironment(new ::testsupport::PrivateServiceManagerEnvironment())
