// The server side of the session: the listening sockets, accepting, and the
// bounds on what peers may open (per peer, in all, not yet greeted), so that
// a flood of connections or a full descriptor table costs only the flooder.
#ifndef TVAGENT_BINDER_SOCKETSERVER_H
#define TVAGENT_BINDER_SOCKETSERVER_H

#include <sys/socket.h>
#include <stdint.h>
#include <sys/types.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace android {
namespace binder_internal {

class SocketServer {
public:
    SocketServer();
    ~SocketServer();

    struct Accepted {
        int fd;
        ucred cred;
    };
    // Takes every connection that waits at listenFd; those over a bound are
    // closed at once. Never leaves the socket readable with nothing done.
    void acceptAll(int listenFd, std::vector<Accepted>& out);
    // An accepted connection ended, or was greeted.
    void closed(pid_t pid, uid_t uid, bool greeted);
    void greeted(uid_t uid);
    // A lane a peer gives us, and its end: lanes in all take at most half of
    // what accepted connections may, a user at most half of that.
    bool takeLane(uid_t uid);
    void laneClosed(uid_t uid);

    size_t maxPerPeer() const { return mMaxPerPeer; }
    size_t maxTotal() const { return mMaxTotal; }

private:
    // What one user holds of the shared bounds.
    struct Share {
        size_t connections = 0;
        size_t ungreeted = 0;
        size_t lanes = 0;
        bool empty() const { return connections == 0 && ungreeted == 0 && lanes == 0; }
    };
    // Why a connection is refused, or nullptr.
    const char* admit(pid_t pid, uid_t uid);
    void logRefusal(pid_t pid, const char* why);
    void dropShareIfEmpty(uid_t uid);

    std::mutex mLock;  // the counts, the refusal lines and the spare descriptor
    std::unordered_map<pid_t, size_t> mPerPeer;
    std::unordered_map<uid_t, Share> mPerUser;
    size_t mTotal = 0;
    size_t mUngreeted = 0;
    size_t mLanes = 0;
    // Refusals of a peer are told once a second at most, with the count of
    // those not told.
    struct Refusals {
        int64_t toldAt = 0;
        size_t untold = 0;
    };
    std::unordered_map<pid_t, Refusals> mRefusals;
    size_t mMaxPerPeer;
    size_t mMaxTotal;
    size_t mMaxUngreeted;
    int mSpareFd = -1;  // given up for a moment to accept and close when the table is full
    bool mFullLogged = false;
};

}  // namespace binder_internal
}  // namespace android

#endif
