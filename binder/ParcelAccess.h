// The runtime's access to a parcel's object table, for the transport that
// sends and receives parcels.
#ifndef TVAGENT_BINDER_PARCELACCESS_H
#define TVAGENT_BINDER_PARCELACCESS_H

#include <binder/Parcel.h>

#include <utility>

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
    // Hands a received parcel to the caller's without copying its bytes.
    static void swap(Parcel& a, Parcel& b) {
        a.mData.swap(b.mData);
        std::swap(a.mDataSize, b.mDataSize);
        std::swap(a.mDataPos, b.mDataPos);
        a.mObjects.swap(b.mObjects);
        std::swap(a.mError, b.mError);
        a.mDataPos = 0;
    }
    static void addObject(Parcel& p, size_t offset, const sp<IBinder>& binder) {
        p.mObjects.push_back(Parcel::Object{offset, binder});
    }
};

}  // namespace binder_internal
}  // namespace android

#endif
