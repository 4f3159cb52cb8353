// A private binder directory for a test program that brings up processes of
// its own (a simulated set, a service manager, test services).
//
// Put TV_USE_PRIVATE_BINDER_DIR() once at file scope in a test program that
// brings up a simulated set (SimulatedTv.h: the launcher starts the service
// manager there). Before the first test it makes a temporary directory and
// sets BINDER_SOCKET_DIR to it, so this process and every program it starts
// use that directory; on the kernel driver it also takes a binder device of
// the program's own (BINDER_DEVICE, see BinderDevice.h). After the last test
// it removes the directory. Under ctest every test is its own run.
//
//   testsupport::privateBinderDir().path(), .device()
//   testsupport::binDir(), readFile(path), waitForPath(path)
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "BinderDevice.h"
#include "Waits.h"

namespace testsupport {

// build/bin, where every program of the build lands, tests included.
inline std::string binDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/'));
}

inline bool waitForPath(const std::string& path, int timeoutMs = kEventTimeoutMs) {
    struct stat st;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (stat(path.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until a Unix socket at path takes connections. Its file is there
// from bind on, before listen: a connect in between is refused, and under an
// emulator that gap is wide enough to be hit.
inline bool waitForListener(const std::string& path, int timeoutMs = kEventTimeoutMs) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    memcpy(addr.sun_path, path.c_str(), path.size());
    return waitUntil(
            [&] {
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0) return false;
                // A connection that closes without a byte ends without a trace.
                const bool taken = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
                close(fd);
                return taken;
            },
            std::chrono::milliseconds(timeoutMs));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrivateBinderDir {
public:
    // Makes the directory (once) and points the environment at it; false
    // with the reason when it cannot be had.
    bool make(std::string* why) {
        if (!mPath.empty()) return true;
        char tmpl[] = "/tmp/tvbinder-test-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            *why = "cannot make a private binder directory";
            return false;
        }
        mPath = tmpl;
        chmod(mPath.c_str(), 0755);
        setenv("BINDER_SOCKET_DIR", mPath.c_str(), 1);
        if (usesBinderDriver() && mDevice.empty()) {
            mDevice = takePrivateBinderDevice();
            if (mDevice.empty()) {
                *why = "no free private binder device";
                return false;
            }
            setenv("BINDER_DEVICE", mDevice.c_str(), 1);
        }
        return true;
    }
    void remove() {
        if (mPath.empty()) return;
        const std::string cmd = "rm -rf '" + mPath + "'";
        (void)!system(cmd.c_str());
        mPath.clear();
    }
    const std::string& path() const { return mPath; }
    const std::string& device() const { return mDevice; }

private:
    std::string mPath;
    std::string mDevice;
};

inline PrivateBinderDir& privateBinderDir() {
    static PrivateBinderDir instance;
    return instance;
}

}  // namespace testsupport

#define TV_USE_PRIVATE_BINDER_DIR()                                                              \
    struct TvPrivateBinderDirEnvironment : ::testing::Environment {                              \
        void SetUp() override {                                                                  \
            std::string why;                                                                     \
            if (!::testsupport::privateBinderDir().make(&why)) FAIL() << why;                    \
        }                                                                                        \
        void TearDown() override { ::testsupport::privateBinderDir().remove(); }                 \
    };                                                                                           \
    static ::testing::Environment* const tvPrivateBinderDirEnv [[maybe_unused]] =                \
            ::testing::AddGlobalTestEnvironment(new TvPrivateBinderDirEnvironment())
