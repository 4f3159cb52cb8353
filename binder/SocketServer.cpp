// Accepting connections within bounds.
#include "SocketServer.h"

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace android {
namespace binder_internal {

namespace {
constexpr const char* kTag = "binder";
// A process talks to another over one connection (two when both connect at
// once); a few more leave room for restarts.
constexpr size_t kMaxPerPeer = 8;
constexpr size_t kMaxUngreeted = 64;
constexpr int64_t kRefusalLineNs = 1000LL * 1000 * 1000;

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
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

const char* SocketServer::admit(pid_t pid, uid_t uid) {
    std::lock_guard<std::mutex> lock(mLock);
    mFullLogged = false;  // descriptors are back: the next shortage is told again
    // One user may hold at most half of each shared bound: a peer that takes
    // all it may still leaves room for everybody else.
    Share& user = mPerUser[uid];
    const char* why = nullptr;
    if (mPerPeer.count(pid) != 0 && mPerPeer[pid] >= mMaxPerPeer) {
        why = "too many connections";
    } else if (mTotal >= mMaxTotal || mUngreeted >= mMaxUngreeted) {
        why = "too many connections";
    } else if (user.connections >= mMaxTotal / 2 || user.ungreeted >= mMaxUngreeted / 2) {
        why = "too many connections of its user";
    }
    if (why != nullptr) {
        dropShareIfEmpty(uid);
        return why;
    }
    mPerPeer[pid]++;
    mTotal++;
    mUngreeted++;
    user.connections++;
    user.ungreeted++;
    return nullptr;
}

void SocketServer::dropShareIfEmpty(uid_t uid) {
    auto it = mPerUser.find(uid);
    if (it != mPerUser.end() && it->second.empty()) mPerUser.erase(it);
}

void SocketServer::closed(pid_t pid, uid_t uid, bool greeted) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mPerPeer.find(pid);
    if (it != mPerPeer.end() && --it->second == 0) mPerPeer.erase(it);
    if (mTotal > 0) mTotal--;
    if (!greeted && mUngreeted > 0) mUngreeted--;
    Share& user = mPerUser[uid];
    if (user.connections > 0) user.connections--;
    if (!greeted && user.ungreeted > 0) user.ungreeted--;
    dropShareIfEmpty(uid);
}

void SocketServer::greeted(uid_t uid) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mUngreeted > 0) mUngreeted--;
    Share& user = mPerUser[uid];
    if (user.ungreeted > 0) user.ungreeted--;
    dropShareIfEmpty(uid);
}

bool SocketServer::takeLane(uid_t uid) {
    std::lock_guard<std::mutex> lock(mLock);
    const size_t maxLanes = mMaxTotal / 2;
    Share& user = mPerUser[uid];
    if (mLanes >= maxLanes || user.lanes >= maxLanes / 2) {
        dropShareIfEmpty(uid);
        return false;
    }
    mLanes++;
    user.lanes++;
    return true;
}

void SocketServer::laneClosed(uid_t uid) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mLanes > 0) mLanes--;
    Share& user = mPerUser[uid];
    if (user.lanes > 0) user.lanes--;
    dropShareIfEmpty(uid);
}

void SocketServer::logRefusal(pid_t pid, const char* why) {
    size_t untold;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const int64_t now = monotonicNs();
        // Peers that stopped being refused are forgotten now and then, so
        // many short-lived ones cannot grow the table.
        if (mRefusals.size() > 256) {
            for (auto it = mRefusals.begin(); it != mRefusals.end();) {
                it = now - it->second.toldAt >= kRefusalLineNs ? mRefusals.erase(it) : std::next(it);
            }
        }
        auto [it, fresh] = mRefusals.try_emplace(pid);
        Refusals& r = it->second;
        if (!fresh && now - r.toldAt < kRefusalLineNs) {
            r.untold++;
            return;
        }
        untold = r.untold;
        r.toldAt = now;
        r.untold = 0;
    }
    if (untold == 0) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "refused connection from pid %d: %s\n", pid, why);
    } else {
        __android_log_print(ANDROID_LOG_WARN, kTag, "refused connection from pid %d: %s (and %zu more not logged)\n",
                            pid, why, untold);
    }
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
        if (const char* why = admit(cred.pid, cred.uid)) {
            close(fd);
            logRefusal(cred.pid, why);
            continue;
        }
        out.push_back(Accepted{fd, cred});
    }
}

}  // namespace binder_internal
}  // namespace android
