// The runtime's access to a parcel's object table, for the transport that
// sends and receives parcels.
#ifndef TVAGENT_BINDER_PARCELACCESS_H
#define TVAGENT_BINDER_PARCELACCESS_H

#include <binder/Parcel.h>

namespace android {
namespace binder_internal {

class ParcelAccess {
public:
    static size_t objectCount(const Parcel& p) { return p.mObjects.size(); }
    static size_t objectOffset(const Parcel& p, size_t i) { return p.mObjects[i].offset; }
    static const sp<IBinder>& objectBinder(const Parcel& p, size_t i) { return p.mObjects[i].binder; }

    // Fills p with received bytes; the objects are added with addObject.
    static void assign(Parcel& p, const uint8_t* data, size_t len) {
        p.freeData();
        p.setData(data, len);
    }
    static void addObject(Parcel& p, size_t offset, const sp<IBinder>& binder) {
        p.mObjects.push_back(Parcel::Object{offset, binder});
    }
};

}  // namespace binder_internal
}  // namespace android

#endif
