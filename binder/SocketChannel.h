// The raw byte transport under the session: the socket directory and its
// checks, listening and connecting, and one stream socket's writes (never
// blocking a thread on a peer that does not read) and reads (with the sender's
// credentials of each message).
#ifndef TVAGENT_BINDER_SOCKETCHANNEL_H
#define TVAGENT_BINDER_SOCKETCHANNEL_H

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <mutex>
#include <string>
#include <vector>

namespace android {
namespace binder_internal {

// The directory must be ours (or root's), a real directory, and closed to
// writers other than its owner: anyone who can write there could stand in
// for a process. create: make it when it is missing (listeners do).
bool checkSocketDirectory(const std::string& dir, bool create);

// A listening socket at path (mode 0660, unlinked at exit), or -1.
int listenAt(const std::string& path);

// Removes the sockets in dir named after processes that no longer exist
// (left behind by a process killed by a signal).
void clearStaleSockets(const std::string& dir);

// Connects to path; -1 when nobody listens. cred: the listener's credentials.
int connectTo(const std::string& path, struct ucred* cred);

// Who sent a message: pid 0 when the kernel attached nothing.
struct Sender {
    pid_t pid = 0;
    uid_t uid = 0;
    int fd = -1;  // a descriptor that came with the bytes, now the reader's
    bool lostDescriptors = false;  // the kernel could not give those sent (no room in our table)
    bool extraDescriptors = false;  // more than one came: closed, and the frame is refused
};

class SocketChannel {
public:
    explicit SocketChannel(int fd) : mFd(fd) {}
    ~SocketChannel();
    SocketChannel(const SocketChannel&) = delete;
    SocketChannel& operator=(const SocketChannel&) = delete;

    int fd() const { return mFd; }

    enum class Write { kSent, kQueued, kOverflow, kFailed };
    // Sends what the socket takes now and queues the rest, up to limit bytes
    // waiting; end: the count of bytes written once this frame is out.
    Write write(const struct iovec* parts, int count, size_t limit, uint64_t* end);
    // Sends queued bytes without waiting. False when the socket failed.
    bool flush();
    bool hasOutput();
    // Waits until the bytes up to end are out, at most timeoutMs without
    // progress; false when they could not be.
    bool flushUntil(uint64_t end, int timeoutMs);
    // A second descriptor of the socket that watches for room to write, so a
    // pending output is announced apart from the reads; made on first use.
    int outputWatchFd();
    // The connection is over: what waits to go is dropped with its buffer,
    // the output watch is taken out of epollFd and closed, and later writes
    // fail at once. The socket itself stays open until the channel goes, as
    // a reading thread may still be in it.
    void abandon(int epollFd);

    // Sends a whole small frame with a descriptor, when nothing waits before
    // it; false when it could not go now (nothing was sent).
    bool sendWithDescriptor(const struct iovec* parts, int count, int fd);

    // One read of up to len bytes; wait: block up to the receive timeout.
    // Returns what recv returns; *from gets the sender's credentials and at
    // most one descriptor (more are closed).
    ssize_t receive(void* buf, size_t len, bool wait, Sender* from);

private:
    static constexpr size_t kGatherBytes = 512;
    bool flushLocked();

    const int mFd;
    std::mutex mLock;  // the output queue; held while a frame is written
    std::vector<uint8_t> mOut;
    size_t mOutOff = 0;
    uint64_t mSent = 0;    // bytes that left, since the start
    uint64_t mQueued = 0;  // bytes given to write, since the start
    int mWatchFd = -1;
    bool mAbandoned = false;
};

}  // namespace binder_internal
}  // namespace android

#endif
