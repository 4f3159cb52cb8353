// The state of binder objects and their counts: local objects sent out (their
// tokens, and the references each connection holds to them) and proxies of
// remote ones (handles, the connection and token each names, the references
// held for them).
#ifndef TVAGENT_BINDER_OBJECTTABLE_H
#define TVAGENT_BINDER_OBJECTTABLE_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <binder/Binder.h>
#include <binder/BpBinder.h>

#include "Connection.h"

namespace android {
namespace binder_internal {

class ObjectTable {
public:
    // Local objects.
    // The token of a local object, given to it the first time it goes out.
    uint64_t tokenFor(BBinder* local);
    // The object behind token when the peer on connId holds a reference to it.
    sp<BBinder> givenTo(uint64_t token, uint64_t connId);
    // Counts one more reference for connId: an object of ours goes out on it.
    bool addReference(uint64_t token, uint64_t connId);

    enum class RefResult { kDone, kRefused, kBroken };
    // A RELEASE, TRANSFER or CLAIM from the peer on connId. kRefused: a
    // reference to an object unknown here, refused by itself (a forged one
    // costs nobody else anything); kBroken: the peer broke the counting.
    RefResult applyRefFrame(uint32_t command, uint64_t token, uint32_t count, uint64_t connId, const char** why);
    // The connection ended: its references go.
    void dropConnection(uint64_t connId);
    void localDestroyed(BBinder* binder, uint64_t token);

    // Proxies. A proxy made for a connection that has ended names a dead
    // stand-in at once.
    sp<BpBinder> proxyFor(const sp<Connection>& conn, uint64_t token, bool* created);
    bool lookup(int32_t handle, sp<Connection>* conn, uint64_t* token);
    sp<IBinder> strongProxy(int32_t handle);
    // The proxy's last strong reference went: its entry goes, and what it held is returned.
    bool release(int32_t handle, BpBinder* proxy, sp<Connection>* conn, uint64_t* token, uint32_t* refs);
    // The connection ended: its proxies (returned, for their death notices)
    // name a dead stand-in from now on, so that the connection and its socket
    // go as soon as nothing else uses them, however long its proxies live.
    std::vector<sp<BpBinder>> connectionEnded(const sp<Connection>& conn);

private:
    struct HandleEntry {
        sp<Connection> conn;
        uint64_t token;
        uint32_t refs;  // references the owner counts for us
        wp<BpBinder> proxy;
        BpBinder* raw;
    };
    struct ExportEntry {
        wp<BBinder> weak;
        BBinder* raw;
        sp<BBinder> strong;  // held while a peer holds a reference
        std::vector<std::pair<uint64_t, uint32_t>> refs;  // connection id, count
        int32_t pending = 0;  // handed on to third processes, not yet claimed
    };

    // Shared for the lookups every call makes, so that callers on many
    // threads do not queue for them.
    std::shared_mutex mLock;
    std::unordered_map<int32_t, HandleEntry> mHandles;
    std::map<std::pair<Connection*, uint64_t>, int32_t> mHandleKeys;
    int32_t mNextHandle = 1;
    std::unordered_map<uint64_t, ExportEntry> mExports;
};

}  // namespace binder_internal
}  // namespace android

#endif
