// The runtime's access to a parcel's object table, for the transport that
// sends and receives parcels.
#ifndef TVAGENT_BINDER_PARCELACCESS_H
#define TVAGENT_BINDER_PARCELACCESS_H

#include <binder/Parcel.h>
#include <string.h>

#include <utility>

#include "WireFormat.h"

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
    // Fills p with received bytes without copying them: the heap block they
    // were read into (allocated with malloc) becomes the parcel's, which frees
    // it. data lies inside block, capacity bytes from data on.
    static void adopt(Parcel& p, void* block, uint8_t* data, size_t size, size_t capacity) {
        p.freeData();
        p.mBlock = block;
        p.mData = data;
        p.mCapacity = capacity;
        p.mDataSize = size;
    }
    // Hands a received parcel to the caller's without copying its bytes.
    static void swap(Parcel& a, Parcel& b) {
        std::swap(a.mData, b.mData);
        std::swap(a.mCapacity, b.mCapacity);
        std::swap(a.mBlock, b.mBlock);
        std::swap(a.mDataSize, b.mDataSize);
        std::swap(a.mDataPos, b.mDataPos);
        a.mObjects.swap(b.mObjects);
        std::swap(a.mError, b.mError);
        a.mDataPos = 0;
    }
    static void addObject(Parcel& p, size_t offset, const sp<IBinder>& binder) {
        p.mObjects.push_back(Parcel::Object{offset, binder});
    }

    // The object table that came with size bytes of a parcel: each entry
    // aligned, inside the data, in order, not overlapping, of the right kind,
    // with an owner. Any transport checks a received table with it before it
    // reads an object.
    enum class TableCheck { kGood, kBadOffset, kBadObject };
    static TableCheck checkObjectTable(const uint8_t* data, size_t size, const uint32_t* offsets, size_t count) {
        size_t prevEnd = 0;
        for (size_t i = 0; i < count; i++) {
            const size_t off = offsets[i];
            if (off % 4 != 0 || off < prevEnd || off > size || size - off < sizeof(FlatBinder)) {
                return TableCheck::kBadOffset;
            }
            prevEnd = off + sizeof(FlatBinder);
            FlatBinder f;
            memcpy(&f, data + off, sizeof f);
            if (f.kind != kFlatBinderKind || static_cast<int32_t>(f.ownerPid) <= 0) return TableCheck::kBadObject;
        }
        return TableCheck::kGood;
    }
};

}  // namespace binder_internal
}  // namespace android

#endif
