// Objects attached to a binder with attachObject, cleaned up with it.
#ifndef TVAGENT_BINDER_OBJECTMANAGER_H
#define TVAGENT_BINDER_OBJECTMANAGER_H

#include <map>

#include <binder/IBinder.h>

namespace android {
namespace binder_internal {

// Keeps a map from an id to an attached pointer with its cleanup function and cookie. kill() runs
// the cleanup functions and empties the map, while detach() removes an entry without running its
// cleanup.
class ObjectManager {
public:
    struct Entry {
        void* object;
        void* cleanupCookie;
        IBinder::object_cleanup_func func;
    };

    void attach(const void* id, void* object, void* cookie, IBinder::object_cleanup_func func) {
        // An id already present has its entry replaced, without a call to the earlier cleanup.
        mObjects[id] = Entry{object, cookie, func};
    }
    void* find(const void* id) const {
        auto it = mObjects.find(id);
        return it == mObjects.end() ? nullptr : it->second.object;
    }
    void detach(const void* id) { mObjects.erase(id); }
    void kill() {
        for (auto& [id, e] : mObjects) {
            if (e.func != nullptr) e.func(id, e.object, e.cleanupCookie);
        }
        mObjects.clear();
    }

private:
    std::map<const void*, Entry> mObjects;
};

}  // namespace binder_internal
}  // namespace android

#endif
