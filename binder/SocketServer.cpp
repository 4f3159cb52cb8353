// Accepting connections within bounds.
#include "SocketServer.h"

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace android {
namespace binder_internal {

namespace {
constexpr const char* kTag = "binder";
// A process talks to another over one connection (two when both connect at
// once); a few more leave room for restarts.
constexpr size_t kMaxPerPeer = 8;
constexpr size_t kMaxUngreeted = 64;
}  // namespace

SocketServer::SocketServer() : mMaxPerPeer(kMaxPerPeer), mMaxUngreeted(kMaxUngreeted) {
    // Half the descriptor table for accepted peers: the rest stays for the
    // process's own connections, files and output watches.
    rlimit rl{};
    size_t fds = 1024;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) fds = rl.rlim_cur;
    mMaxTotal = std::max<size_t>(4, std::min<size_t>(fds / 2, 4096));
    mSpareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

SocketServer::~SocketServer() {
    if (mSpareFd >= 0) close(mSpareFd);
}

bool SocketServer::admit(pid_t pid) {
    std::lock_guard<std::mutex> lock(mLock);
    mFullLogged = false;  // descriptors are back: the next shortage is told again
    size_t& mine = mPerPeer[pid];
    if (mine >= mMaxPerPeer || mTotal >= mMaxTotal || mUngreeted >= mMaxUngreeted) {
        if (mine == 0) mPerPeer.erase(pid);
        return false;
    }
    mine++;
    mTotal++;
    mUngreeted++;
    return true;
}

void SocketServer::closed(pid_t pid, bool greeted) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mPerPeer.find(pid);
    if (it != mPerPeer.end() && --it->second == 0) mPerPeer.erase(it);
    if (mTotal > 0) mTotal--;
    if (!greeted && mUngreeted > 0) mUngreeted--;
}

void SocketServer::greeted() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mUngreeted > 0) mUngreeted--;
}

void SocketServer::acceptAll(int listenFd, std::vector<Accepted>& out) {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                // The connection would stay in the backlog and keep the
                // socket readable: take it with the spare descriptor and
                // close it, so the peer learns at once and nothing spins.
                std::lock_guard<std::mutex> lock(mLock);
                if (mSpareFd < 0) break;
                close(mSpareFd);
                fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) close(fd);
                mSpareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (!mFullLogged) {
                    mFullLogged = true;
                    __android_log_print(ANDROID_LOG_WARN, kTag,
                                        "refusing connections: no file descriptors left\n");
                }
                if (fd >= 0) continue;
            }
            break;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            close(fd);
            continue;
        }
        if (!admit(cred.pid)) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "refused connection from pid %d: too many connections\n",
                                cred.pid);
            close(fd);
            continue;
        }
        out.push_back(Accepted{fd, cred});
    }
}

}  // namespace binder_internal
}  // namespace android
