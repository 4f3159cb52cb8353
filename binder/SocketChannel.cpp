// The raw byte transport: directory checks, listen, connect, and the writes
// and credential-carrying reads of one socket.
#include "SocketChannel.h"

#include <android/log.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

namespace android {
namespace binder_internal {

namespace {

// Opens, connects and drives local stream sockets whose reads carry the sender's kernel-supplied
// credentials. A frame goes straight to the kernel when nothing waits ahead of it; what the kernel
// does not take is copied to mOut and sent later by flush or flushUntil. mQueued and mSent count
// bytes over the whole life of the channel, so a stream position tells when a given frame has
// left. One lock guards the queue, the counters and the watch descriptor, while receive runs
// without it. Once abandon has run, writes and flushes fail, but the socket itself stays open
// until the destructor.
constexpr const char* kTag = "binder";

// Paths to unlink at exit: this process's own sockets.
std::mutex gExitLock;
// Allocated and not deleted, so the list still exists when the exit handler walks it, whatever the
// order in which static objects are destroyed.
std::vector<std::string>* gExitPaths = new std::vector<std::string>();
void unlinkAtExit() {
    std::lock_guard<std::mutex> lock(gExitLock);
    for (const std::string& p : *gExitPaths) unlink(p.c_str());
}

// The path must fit with its terminating zero: where sun_path holds 108 bytes, 107 characters pass
// and 108 are refused, rather than cut to the name of another socket.
bool fillAddress(const std::string& path, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The steady clock does not follow changes to the wall clock, so a timeout measured with it
// neither stretches nor ends early.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

}  // namespace

bool checkSocketDirectory(const std::string& dir, bool create) {
    // An existing entry is no error here, since another process may have created it first; the
    // checks below decide whether it will do.
    if (create && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "cannot create socket directory %s: %s\n", dir.c_str(),
                            strerror(errno));
        return false;
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link in place of the directory is refused even
    // when it leads to a real one.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "socket directory %s is not a directory\n", dir.c_str());
        return false;
    }
    // Whoever can write to the directory can replace the sockets in it. The owner must be this
    // effective user or root, and neither group nor others may write: mode 0755 passes, 0775 does
    // not.
    if ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "socket directory %s is writable by others or owned by another user\n", dir.c_str());
        return false;
    }
    return true;
}

int listenAt(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, &addr)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Accepted sockets inherit it, so even the first bytes of a connection
    // carry their sender's credentials.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // bind fails on a path that exists, even if only a dead process's socket is left there.
    unlink(path.c_str());
    // The mode is set before listen, so no connection can be made while the socket still has the
    // permissions the umask gave it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0660) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "cannot listen at %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> lock(gExitLock);
    // The list only grows, so it is empty just for the first socket and the handler is registered
    // once.
    if (gExitPaths->empty()) atexit(unlinkAtExit);
    gExitPaths->push_back(path);
    return fd;
}

void clearStaleSockets(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        // Only a name that is a positive number as a whole counts as a process id: "1234" is
        // looked at, "12a" and ".." are passed over, and so is this process's own id.
        if (end == e->d_name || *end != '\0' || pid <= 0 || pid == getpid()) continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // Only a process that is gone: a live one may still be starting up.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink(path.c_str());
    }
    closedir(d);
}

int connectTo(const std::string& path, ucred* cred) {
    sockaddr_un addr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // Set before connecting, so whatever the peer sends first already arrives with its
    // credentials.
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    socklen_t len = sizeof *cred;
    // For a stream socket SO_PEERCRED gives the credentials recorded when the peer called listen.
    // On failure the descriptor is closed and cred must not be used.
    if (!fillAddress(path, &addr) || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

SocketChannel::~SocketChannel() {
    if (mWatchFd >= 0) close(mWatchFd);
    if (mFd >= 0) close(mFd);
}

// Sends or queues one frame. end receives the stream position just after it, for flushUntil: with
// 1000 bytes counted so far, a frame of 300 gives 1300. kQueued means the remainder waits in mOut
// and somebody has to flush it.
SocketChannel::Write SocketChannel::write(const iovec* parts, int count, size_t limit, uint64_t* end) {
    size_t total = 0;
    for (int i = 0; i < count; i++) total += parts[i].iov_len;
    // A small frame is gathered here and sent with send(): the kernel then
    // copies no message header and no vector of parts, which is most of what
    // sendmsg costs beyond a plain write for the frames of a call.
    uint8_t gathered[kGatherBytes];
    iovec whole{gathered, total};
    if (total <= kGatherBytes && count > 1) {
        uint8_t* p = gathered;
        for (int i = 0; i < count; i++) {
            if (parts[i].iov_len != 0) memcpy(p, parts[i].iov_base, parts[i].iov_len);
            p += parts[i].iov_len;
        }
        parts = &whole;
        count = 1;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // On this return end is left unset and nothing has been counted.
    if (mFd < 0 || mAbandoned) return Write::kFailed;
    mQueued += total;
    *end = mQueued;
    size_t sent = 0;
    if (count == 1 && mOut.size() == mOutOff) {
        ssize_t w;
        do {
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, which would end
            // the process; MSG_DONTWAIT keeps a slow peer from blocking this thread while it holds
            // the lock.
            w = send(mFd, parts[0].iov_base, total, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (w < 0 && errno == EINTR);
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Write::kFailed;
        if (w > 0) {
            sent = static_cast<size_t>(w);
            mSent += sent;
        }
        if (sent == total) return Write::kSent;
    }
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(parts);
    msg.msg_iovlen = static_cast<size_t>(count);
    // Behind queued bytes a frame only queues, so frames keep their order.
    while (count > 1 && mOut.size() == mOutOff && sent < total) {
        const ssize_t w = sendmsg(mFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return Write::kFailed;
        }
        sent += static_cast<size_t>(w);
        mSent += static_cast<uint64_t>(w);
        if (sent == total) return Write::kSent;
        size_t left = static_cast<size_t>(w);
        // Steps over the parts that went out whole, empty ones included. If the kernel stopped
        // inside a part, the loop is left and the queue takes the rest; if it stopped on a
        // boundary, sendmsg runs again from the next part.
        while (msg.msg_iovlen > 0 && left >= msg.msg_iov->iov_len) {
            left -= msg.msg_iov->iov_len;
            msg.msg_iov++;
            msg.msg_iovlen--;
        }
        // msg.msg_iov points into parts; its first entry is copied before it is cut.
        if (left > 0) break;
    }
    if (sent == total) return Write::kSent;
    // Only unsent bytes count against the limit, not the sent prefix still in mOut. On overflow
    // the start of the frame may already be with the peer and the rest is not kept, so no later
    // frame can follow on this stream.
    if (mOut.size() - mOutOff + (total - sent) > limit) return Write::kOverflow;
    if (mOutOff > 0 && mOutOff == mOut.size()) {
        mOut.clear();
        mOutOff = 0;
    }
    // Finds where the unsent rest begins. With parts of 16, 8 and 100000 bytes and 30 sent, skip
    // falls to 14, then to 6, and the third part is queued from its byte 6. The bytes are copied
    // because the parts belong to the caller or to this stack frame.
    size_t skip = sent;
    for (int i = 0; i < count; i++) {
        const auto* p = static_cast<const uint8_t*>(parts[i].iov_base);
        size_t len = parts[i].iov_len;
        if (skip >= len) {
            skip -= len;
            continue;
        }
        mOut.insert(mOut.end(), p + skip, p + len);
        skip = 0;
    }
    return Write::kQueued;
}

// Call with mLock held. True means only that the socket still works: when its buffer is full,
// bytes remain in mOut from mOutOff on. False means an error or an abandoned channel.
bool SocketChannel::flushLocked() {
    if (mAbandoned) return false;
    while (mOutOff < mOut.size()) {
        const ssize_t w = send(mFd, mOut.data() + mOutOff, mOut.size() - mOutOff, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        mOutOff += static_cast<size_t>(w);
        mSent += static_cast<uint64_t>(w);
    }
    // An idle connection keeps no buffer.
    std::vector<uint8_t>().swap(mOut);
    mOutOff = 0;
    return true;
}

bool SocketChannel::flush() {
    std::lock_guard<std::mutex> lock(mLock);
    return flushLocked();
}

bool SocketChannel::hasOutput() {
    std::lock_guard<std::mutex> lock(mLock);
    // Compares with the offset because after a partial flush the bytes already sent still lie at
    // the front of mOut.
    return mOutOff < mOut.size();
}

bool SocketChannel::flushUntil(uint64_t end, int timeoutMs) {
    int64_t lastProgress = nowMs();
    uint64_t seen;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (!flushLocked()) return false;
            // Compares positions instead of looking for an empty queue: frames queued later by
            // other threads do not prolong the wait, and bytes those threads flush count as well.
            if (mSent >= end) return true;
            seen = mSent;
        }
        // Waits without the lock: other threads still queue their frames.
        pollfd p{mFd, POLLOUT, 0};
        const int left = static_cast<int>(lastProgress + timeoutMs - nowMs());
        if (left <= 0) return false;
        if (poll(&p, 1, left) < 0 && errno != EINTR) return false;
        // An interrupted poll leaves revents zero and the loop goes round again, while a hang-up
        // or socket error ends the wait at once.
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
        std::lock_guard<std::mutex> lock(mLock);
        if (mSent != seen) lastProgress = nowMs();
    }
}

int SocketChannel::outputWatchFd() {
    std::lock_guard<std::mutex> lock(mLock);
    // An epoll set holds one entry per descriptor number, so the duplicate lets output be watched
    // apart from the reads of the same socket. It is made on first use and kept; after abandon the
    // result is -1.
    if (mWatchFd < 0 && !mAbandoned) mWatchFd = fcntl(mFd, F_DUPFD_CLOEXEC, 0);
    return mWatchFd;
}

void SocketChannel::abandon(int epollFd) {
    std::lock_guard<std::mutex> lock(mLock);
    // mFd is left open, so a thread still inside receive cannot find its descriptor number reused
    // for something else.
    mAbandoned = true;
    std::vector<uint8_t>().swap(mOut);
    mOutOff = 0;
    if (mWatchFd >= 0) {
        // Closing a duplicate would leave it in the set: the socket it
        // shares is still open.
        epoll_ctl(epollFd, EPOLL_CTL_DEL, mWatchFd, nullptr);
        close(mWatchFd);
        mWatchFd = -1;
    }
}

// Sends a frame with fd attached. The kernel takes its own reference to the open file, so fd
// itself still belongs to the caller.
bool SocketChannel::sendWithDescriptor(const iovec* parts, int count, int fd) {
    size_t total = 0;
    for (int i = 0; i < count; i++) total += parts[i].iov_len;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(parts);
    msg.msg_iovlen = static_cast<size_t>(count);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof fd);
    std::lock_guard<std::mutex> lock(mLock);
    // Queued bytes hold no descriptor and must go first, so with output waiting the frame is
    // refused before anything is sent.
    if (mFd < 0 || mAbandoned || mOut.size() != mOutOff) return false;
    ssize_t w;
    do {
        w = sendmsg(mFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (w < 0 && errno == EINTR);
    if (w < 0) return false;
    // Counts just what the kernel took; the loop below adds the rest as it queues it, so mQueued
    // grows by exactly the frame's size.
    mQueued += static_cast<uint64_t>(w);
    mSent += static_cast<uint64_t>(w);
    // A frame this small goes whole or not at all; the rest would follow in order.
    if (static_cast<size_t>(w) < total) {
        size_t skip = static_cast<size_t>(w);
        for (int i = 0; i < count; i++) {
            const auto* p = static_cast<const uint8_t*>(parts[i].iov_base);
            const size_t n = parts[i].iov_len;
            if (skip >= n) {
                skip -= n;
                continue;
            }
            mOut.insert(mOut.end(), p + skip, p + n);
            mQueued += n - skip;
            skip = 0;
        }
        // The descriptor went with the first bytes. Success is reported only if the remainder
        // leaves now too.
        return flushLocked() && mOut.size() == mOutOff;
    }
    return true;
}

// Returns what recvmsg returns: 0 when the peer has closed, -1 with errno on error, an interrupted
// call included. A descriptor left in from->fd is the caller's to close.
ssize_t SocketChannel::receive(void* buf, size_t len, bool wait, Sender* from) {
    iovec iov{buf, len};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive, leaving no moment
    // in which another thread's fork and exec could pass them on.
    const ssize_t n = recvmsg(mFd, &msg, (wait ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC);
    // Reset even when nothing was read, so no result of an earlier read survives. uid is not
    // reset: it is valid only when pid is no longer 0.
    from->pid = 0;
    from->fd = -1;
    from->extraDescriptors = false;
    // MSG_CTRUNC says the control data did not fit the buffer, which has room for one set of
    // credentials and four descriptors.
    from->lostDescriptors = n > 0 && (msg.msg_flags & MSG_CTRUNC) != 0;
    if (n > 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred cred;
                memcpy(&cred, CMSG_DATA(c), sizeof cred);
                from->pid = cred.pid;
                from->uid = cred.uid;
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // One descriptor travels with a lane frame; any more are closed at once
                // and end the connection.
                const size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < fds; i++) {
                    int fd;
                    memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                    if (from->fd < 0) {
                        from->fd = fd;
                    } else {
                        close(fd);
                        from->extraDescriptors = true;
                    }
                }
            }
        }
    }
    return n;
}

}  // namespace binder_internal
}  // namespace android
