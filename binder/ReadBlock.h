// A heap block that a connection's bytes are read into. The parcel of a
// large call or reply that ends a read takes the block over, so its payload
// is never copied again after the kernel put it there. Allocated with malloc,
// as a parcel frees its block with free.
#ifndef TVAGENT_BINDER_READBLOCK_H
#define TVAGENT_BINDER_READBLOCK_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace android {
namespace binder_internal {

class ReadBlock {
public:
    ReadBlock() = default;
    ~ReadBlock() { free(mData); }
    ReadBlock(const ReadBlock&) = delete;
    ReadBlock& operator=(const ReadBlock&) = delete;

    uint8_t* data() const { return mData; }
    size_t capacity() const { return mCapacity; }

    // Room for n bytes, what it held kept; left uninitialised, so only the
    // pages that reads reach are touched. False when there is no memory.
    bool reserve(size_t n) {
        if (n <= mCapacity) return true;
        void* grown = realloc(mData, n);
        if (grown == nullptr) return false;
        mData = static_cast<uint8_t*>(grown);
        mCapacity = n;
        return true;
    }
    void swap(ReadBlock& other) {
        uint8_t* d = mData;
        const size_t c = mCapacity;
        mData = other.mData;
        mCapacity = other.mCapacity;
        other.mData = d;
        other.mCapacity = c;
    }
    void reset() {
        free(mData);
        mData = nullptr;
        mCapacity = 0;
    }
    // Gives the block away, cut to its first used bytes (the rest goes back
    // to the heap, so a parcel holds no more than its frame); the block is
    // empty afterwards. The bytes may have moved: the start is returned.
    uint8_t* release(size_t used) {
        void* kept = used != 0 && used < mCapacity ? realloc(mData, used) : nullptr;
        uint8_t* start = kept != nullptr ? static_cast<uint8_t*>(kept) : mData;
        mData = nullptr;
        mCapacity = 0;
        return start;
    }

private:
    uint8_t* mData = nullptr;
    size_t mCapacity = 0;
};

}  // namespace binder_internal
}  // namespace android

#endif
