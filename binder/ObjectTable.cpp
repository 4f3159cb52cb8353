// Objects sent out and proxies held, with their reference counts.
#include "ObjectTable.h"

#include <sys/random.h>

#include <algorithm>

#include "Transport.h"

namespace android {
namespace binder_internal {

// Keeps both directions of object sharing under one lock: local objects sent out, found by random
// token, and proxies for remote ones, found by handle. An export starts with weak and raw pointers
// only; addReference or a peer's frame makes it strong, and it stays so until no connection holds
// a reference and no transfer is pending. A proxy's entry lasts until release() removes it, and
// when a connection ends its entries move to a dead one while keeping their handles.
uint64_t ObjectTable::tokenFor(BBinder* local) {
    uint64_t token = BinderExportAccess::token(local);
    if (token != 0) return token;
    std::unique_lock<std::shared_mutex> lock(mLock);
    do {
        // A failed or short read is turned into zero, which the loop condition rejects, so a
        // partly filled value is not used.
        if (getrandom(&token, sizeof token, 0) != sizeof token) token = 0;
    } while (token == 0 || mExports.count(token) != 0);
    // Two threads may both have seen no token above. If another value is already in force, it is
    // returned and no second entry is made for the object.
    const uint64_t inForce = BinderExportAccess::setToken(local, token);
    if (inForce != token) return inForce;
    ExportEntry& e = mExports[token];
    e.weak = local;
    e.raw = local;
    return token;
}

// Knowing a token is not enough: the asking connection must have a count of its own. Where one
// exists, strong is set, because it is dropped only once refs is empty.
sp<BBinder> ObjectTable::givenTo(uint64_t token, uint64_t connId) {
    std::shared_lock<std::shared_mutex> lock(mLock);
    auto it = mExports.find(token);
    if (it == mExports.end()) return nullptr;
    const auto& refs = it->second.refs;
    if (std::none_of(refs.begin(), refs.end(), [&](auto& r) { return r.first == connId; })) return nullptr;
    return it->second.strong;
}

bool ObjectTable::addReference(uint64_t token, uint64_t connId) {
    std::unique_lock<std::shared_mutex> lock(mLock);
    auto it = mExports.find(token);
    if (it == mExports.end()) return false;
    ExportEntry& e = it->second;
    // The object may have been destroyed since it got its token; promotion then fails and no
    // reference is counted.
    if (e.strong == nullptr) e.strong = e.weak.promote();
    if (e.strong == nullptr) return false;
    auto r = std::find_if(e.refs.begin(), e.refs.end(), [&](auto& p) { return p.first == connId; });
    if (r == e.refs.end()) {
        e.refs.emplace_back(connId, 1);
    } else {
        r->second++;
    }
    return true;
}

// count matters only for a release. If connection 7 holds 3, releasing 2 leaves 1, and releasing 2
// more is kBroken. A transfer raises pending, which keeps the object alive even if connection 7
// then gives up its last reference; a claim from connection 9 takes pending back down and gives 9
// a count of 1.
ObjectTable::RefResult ObjectTable::applyRefFrame(uint32_t command, uint64_t token, uint32_t count,
                                                  uint64_t connId, const char** why) {
    // Declared before the lock so that it is destroyed after it. A destructor run with the lock
    // held would block for good if it reached localDestroyed, which takes the same mutex.
    sp<BBinder> drop;  // released outside the lock
    std::unique_lock<std::shared_mutex> lock(mLock);
    auto it = mExports.find(token);
    if (it == mExports.end()) {
        *why = "reference to an unknown object";
        return RefResult::kRefused;
    }
    ExportEntry& e = it->second;
    auto r = std::find_if(e.refs.begin(), e.refs.end(), [&](auto& p) { return p.first == connId; });
    if (command == CMD_RELEASE) {
        if (r == e.refs.end() || r->second < count) {
            *why = "release of references the peer does not hold";
            return RefResult::kBroken;
        }
        r->second -= count;
        // Entries never stay at zero, so givenTo can take the presence of one as proof of a
        // reference.
        if (r->second == 0) e.refs.erase(r);
    } else {
        if (e.strong == nullptr) e.strong = e.weak.promote();
        if (e.strong == nullptr) {
            *why = "reference to a destroyed object";
            return RefResult::kRefused;
        }
        if (command == CMD_TRANSFER) {
            e.pending++;
        } else {
            e.pending--;
            if (r == e.refs.end()) {
                e.refs.emplace_back(connId, 1);
            } else {
                r->second++;
            }
        }
    }
    if (e.refs.empty() && e.pending <= 0) drop = std::move(e.strong);
    return RefResult::kDone;
}

void ObjectTable::dropConnection(uint64_t connId) {
    std::vector<sp<BBinder>> drops;  // released outside the lock
    std::unique_lock<std::shared_mutex> lock(mLock);
    for (auto& [token, e] : mExports) {
        auto r = std::find_if(e.refs.begin(), e.refs.end(), [&](auto& p) { return p.first == connId; });
        if (r == e.refs.end()) continue;
        e.refs.erase(r);
        // Objects with transfers still pending keep their strong pointer although refs is now
        // empty.
        if (e.refs.empty() && e.pending <= 0 && e.strong != nullptr) drops.push_back(std::move(e.strong));
    }
}

void ObjectTable::localDestroyed(BBinder* binder, uint64_t token) {
    std::unique_lock<std::shared_mutex> lock(mLock);
    auto it = mExports.find(token);
    // The raw pointer is only compared, never followed, as the object is on its way out.
    if (it != mExports.end() && it->second.raw == binder) mExports.erase(it);
}

sp<BpBinder> ObjectTable::proxyFor(const sp<Connection>& conn, uint64_t token, bool* created) {
    sp<BpBinder> result;
    *created = false;
    std::unique_lock<std::shared_mutex> lock(mLock);
    auto key = std::make_pair(conn.get(), token);
    auto k = mHandleKeys.find(key);
    if (k != mHandleKeys.end()) {
        HandleEntry& e = mHandles[k->second];
        // Token 0 is not counted, here or when the entry is made, so its refs stays 0.
        if (token != 0) e.refs++;
        result = e.proxy.promote();
        // The old proxy has lost its last strong reference but has not been through release() yet.
        // The new one takes over the handle and the whole count, and the changed raw pointer makes
        // the old one's release() return false and leave the entry alone.
        if (result == nullptr) {
            result = new BpBinder(k->second);
            e.proxy = result;
            e.raw = result.get();
            *created = true;
        }
    } else {
        // Checked under the table's lock: a connection that ends after this
        // finds the entry when it hands its proxies over.
        const sp<Connection> named = conn->gone() ? deadConnection(conn->peerPid, conn->peerUid) : conn;
        const int32_t h = mNextHandle++;
        result = new BpBinder(h);
        mHandles[h] = HandleEntry{named, token, token != 0 ? 1u : 0u, result, result.get()};
        // Keyed by the connection stored in the entry, which may be the dead one, because
        // release() rebuilds the key from there.
        mHandleKeys[std::make_pair(named.get(), token)] = h;
        *created = true;
    }
    return result;
}

bool ObjectTable::lookup(int32_t handle, sp<Connection>* conn, uint64_t* token) {
    std::shared_lock<std::shared_mutex> lock(mLock);
    auto it = mHandles.find(handle);
    if (it == mHandles.end()) return false;
    *conn = it->second.conn;
    *token = it->second.token;
    return true;
}

sp<IBinder> ObjectTable::strongProxy(int32_t handle) {
    std::shared_lock<std::shared_mutex> lock(mLock);
    auto it = mHandles.find(handle);
    if (it == mHandles.end()) return nullptr;
    return it->second.proxy.promote();
}

bool ObjectTable::release(int32_t handle, BpBinder* proxy, sp<Connection>* conn, uint64_t* token, uint32_t* refs) {
    std::unique_lock<std::shared_mutex> lock(mLock);
    auto it = mHandles.find(handle);
    if (it == mHandles.end() || it->second.raw != proxy) return false;  // a newer proxy took over
    *conn = it->second.conn;
    *token = it->second.token;
    *refs = it->second.refs;
    mHandleKeys.erase(std::make_pair(conn->get(), *token));
    mHandles.erase(it);
    return true;
}

// Only the connection behind each handle changes, so a later lookup() still succeeds and yields
// the dead one. Promoted proxies are moved into the result, so none loses its last reference under
// the lock.
std::vector<sp<BpBinder>> ObjectTable::connectionEnded(const sp<Connection>& conn) {
    const sp<Connection> dead = deadConnection(conn->peerPid, conn->peerUid);
    std::vector<sp<BpBinder>> out;
    std::unique_lock<std::shared_mutex> lock(mLock);
    for (auto& [h, e] : mHandles) {
        if (e.conn != conn) continue;
        mHandleKeys.erase(std::make_pair(conn.get(), e.token));
        mHandleKeys[std::make_pair(dead.get(), e.token)] = h;
        e.conn = dead;
        sp<BpBinder> p = e.proxy.promote();
        if (p != nullptr) out.push_back(std::move(p));
    }
    return out;
}

}  // namespace binder_internal
}  // namespace android
