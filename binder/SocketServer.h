// The server side of the session: the listening sockets, accepting, and the
// bounds on what peers may open (per peer, in all, not yet greeted), so that
// a flood of connections or a full descriptor table costs only the flooder.
#ifndef TVAGENT_BINDER_SOCKETSERVER_H
#define TVAGENT_BINDER_SOCKETSERVER_H

#include <sys/socket.h>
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
    void closed(pid_t pid, bool greeted);
    void greeted();

    size_t maxPerPeer() const { return mMaxPerPeer; }
    size_t maxTotal() const { return mMaxTotal; }

private:
    bool admit(pid_t pid);

    std::mutex mLock;  // the counts, and the spare descriptor
    std::unordered_map<pid_t, size_t> mPerPeer;
    size_t mTotal = 0;
    size_t mUngreeted = 0;
    size_t mMaxPerPeer;
    size_t mMaxTotal;
    size_t mMaxUngreeted;
    int mSpareFd = -1;  // given up for a moment to accept and close when the table is full
    bool mFullLogged = false;
};

}  // namespace binder_internal
}  // namespace android

#endif
