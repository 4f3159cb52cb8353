// Parcel: one aligned read/write core and a thin typed layer over it.
#include <binder/Parcel.h>

#include <binder/IBinder.h>
#include <binder/IPCThreadState.h>
#include <binder/ProcessState.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Transport.h"
#include "WireFormat.h"

namespace android {

namespace {

// Serializes values into one flat byte buffer and reads them back at a shared position, keeping a
// side table of the binders written, sorted by offset. A write makes room with growFor, drops
// table entries it would invalidate, copies its bytes, then moves the position and raises the
// size. A read checks what is left before it moves the position, which const methods change too.
// The typed calls add their own layout on top, so a reader must make the matching calls in the
// order of the writes.
constexpr int32_t kStrictModePenaltyGather = 0x100;
constexpr int32_t kExHasReplyHeader = -128;
// Parcels stay far below this; it only keeps size arithmetic from overflowing.
constexpr size_t kMaxParcelSize = std::numeric_limits<int32_t>::max();

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8. The limit is tested first so that adding 3
// cannot wrap.
inline bool padSize(size_t len, size_t* out) {
    if (len > kMaxParcelSize) return false;
    *out = (len + 3) & ~size_t(3);
    return true;
}

}  // namespace

Parcel::Parcel() = default;
// Frees mBlock, not mData: in an adopted parcel mData can point past the start of the allocation.
Parcel::~Parcel() { std::free(mBlock); }

const uint8_t* Parcel::data() const { return mData; }
size_t Parcel::dataSize() const { return mDataSize; }
// The position may lie beyond the end, where a plain subtraction would wrap to a huge count.
size_t Parcel::dataAvail() const { return mDataPos < mDataSize ? mDataSize - mDataPos : 0; }
size_t Parcel::dataPosition() const { return mDataPos; }
size_t Parcel::dataCapacity() const { return mCapacity; }

// Room for capacity bytes, the data kept. Bytes beyond the data are left as
// they are: whatever makes them data (a write, a larger size) fills them.
bool Parcel::reserve(size_t capacity) {
    // Capacity never shrinks here, so a smaller request keeps the buffer and pointers into it.
    if (capacity <= mCapacity) return true;
    // realloc accepts only the start of an allocation, so this branch needs mData to be that
    // start. After freeData both are null and realloc simply allocates.
    if (mData == mBlock) {
        void* grown = std::realloc(mBlock, capacity);
        // On failure the old block is still owned and intact, so the parcel stays as it was.
        if (grown == nullptr) return false;
        mBlock = grown;
    } else {
        // The data sits inside a received block: it moves to a block of its own.
        void* fresh = std::malloc(capacity);
        if (fresh == nullptr) return false;
        if (mDataSize != 0) std::memcpy(fresh, mData, mDataSize);
        // Only after the copy, since mData points into this block.
        std::free(mBlock);
        mBlock = fresh;
    }
    mData = static_cast<uint8_t*>(mBlock);
    mCapacity = capacity;
    return true;
}

status_t Parcel::setDataSize(size_t size) {
    if (size > kMaxParcelSize) return BAD_VALUE;
    if (!reserve(size)) return NO_MEMORY;
    if (size > mDataSize) {
        // Bytes past the old end may be left from earlier, longer contents, so growth must clear
        // them before they count as data.
        std::memset(mData + mDataSize, 0, size - mDataSize);
    } else {
        // The table is sorted by offset, so checking from the back is enough. An object that the
        // new end cuts in two goes as well.
        while (!mObjects.empty() && mObjects.back().offset + sizeof(binder_internal::FlatBinder) > size) {
            mObjects.pop_back();
        }
    }
    mDataSize = size;
    if (mDataPos > size) mDataPos = size;
    return NO_ERROR;
}

// A position beyond the data is allowed: reads there fail, and the next write fills the gap. The
// clamp bounds later sums with the position.
void Parcel::setDataPosition(size_t pos) const { mDataPos = std::min(pos, kMaxParcelSize); }

status_t Parcel::setDataCapacity(size_t size) {
    if (size > kMaxParcelSize) return BAD_VALUE;
    return reserve(size) ? NO_ERROR : NO_MEMORY;
}

status_t Parcel::setData(const uint8_t* buffer, size_t len) {
    if (len > kMaxParcelSize) return BAD_VALUE;
    // The old contents are given up before room is made, so a failed reserve leaves an empty
    // parcel, and moving out of a received block copies no old bytes.
    mObjects.clear();
    mDataSize = 0;
    mDataPos = 0;
    mError = NO_ERROR;
    if (!reserve(len)) return NO_MEMORY;
    if (len != 0) std::memmove(mData, buffer, len);  // buffer may be this parcel's own
    mDataSize = len;
    return NO_ERROR;
}

status_t Parcel::appendFrom(const Parcel* parcel, size_t start, size_t len) {
    // start is tested before the subtraction that relies on it, so a range that would wrap is
    // refused.
    if (parcel == nullptr || start > parcel->mDataSize || len > parcel->mDataSize - start) {
        return BAD_VALUE;
    }
    const size_t at = mDataPos;
    if (growFor(len) != NO_ERROR) return NO_MEMORY;
    dropObjectsFrom(at);
    // An empty parcel may have no buffer at all: nothing to copy, and no null to hand to memmove.
    if (len != 0) std::memmove(mData + at, parcel->mData + start, len);
    for (const Object& o : parcel->mObjects) {
        // Only objects lying wholly inside the copied range come along; one cut at either edge
        // arrives as plain bytes.
        if (o.offset >= start && o.offset + sizeof(binder_internal::FlatBinder) <= start + len) {
            // Offsets are rebased to the destination: with start 8 and at 100, an object at 20 is
            // recorded at 112.
            mObjects.push_back(Object{at + (o.offset - start), o.binder});
        }
    }
    // Advances by exactly len, without padding, so an uneven len leaves the position unaligned.
    mDataPos = at + len;
    mDataSize = std::max(mDataSize, mDataPos);
    return NO_ERROR;
}

// Back to an empty parcel without a buffer. ParcelAccess::adopt relies on this to release the old
// block before it installs another.
void Parcel::freeData() {
    std::free(mBlock);
    mBlock = nullptr;
    mData = nullptr;
    mCapacity = 0;
    mObjects.clear();
    mDataSize = 0;
    mDataPos = 0;
    mError = NO_ERROR;
}

// Failed reads and writes return their status and leave mError alone; setError sets it, and
// setData and freeData clear it.
status_t Parcel::errorCheck() const { return mError; }
void Parcel::setError(status_t err) { mError = err; }
size_t Parcel::objectsCount() const { return mObjects.size(); }

// Makes room for len bytes at the position; a gap left by a position beyond
// the end reads as zeros.
status_t Parcel::growFor(size_t len) {
    // Testing the position first keeps the subtraction from wrapping; together the tests hold the
    // end of a write within kMaxParcelSize.
    if (mDataPos > kMaxParcelSize || len > kMaxParcelSize - mDataPos) return NO_MEMORY;
    const size_t need = mDataPos + len;
    // Growing by at least half keeps a run of small writes from reallocating each time: with
    // capacity 1000, a need of 1004 gives 1500, while a need of 4000 gives 4000.
    if (need > mCapacity && !reserve(std::max(need, mCapacity + mCapacity / 2))) return NO_MEMORY;
    // Must follow the reserve, as the gap may lie beyond the old capacity. Size and position are
    // left for the caller to update.
    if (mDataPos > mDataSize) std::memset(mData + mDataSize, 0, mDataPos - mDataSize);
    return NO_ERROR;
}

// Bytes written over a recorded object make it a plain value again.
void Parcel::dropObjectsFrom(size_t offset) {
    // The last entry has the highest offset, so when it ends at or before this offset nothing has
    // to go; this is the usual case when appending.
    if (mObjects.empty() || mObjects.back().offset + sizeof(binder_internal::FlatBinder) <= offset) return;
    mObjects.erase(std::remove_if(mObjects.begin(), mObjects.end(),
                                  [offset](const Object& o) {
                                      // Compares the object's end, so one that starts before the
                                      // offset but reaches past it is removed too.
                                      return o.offset + sizeof(binder_internal::FlatBinder) > offset;
                                  }),
                   mObjects.end());
}

// Returns the place for len bytes, already counted as data, so the caller must fill all of them.
// The pointer holds only until the buffer is next moved or freed.
void* Parcel::writeInplace(size_t len) {
    size_t padded;
    if (!padSize(len, &padded)) return nullptr;
    const size_t at = mDataPos;
    if (growFor(padded) != NO_ERROR) return nullptr;
    dropObjectsFrom(at);
    uint8_t* p = mData + at;
    // For len 5, bytes 5 to 7 are cleared; otherwise leftover heap contents would be sent along
    // with the parcel.
    if (padded != len) std::memset(p + len, 0, padded - len);
    mDataPos = at + padded;
    mDataSize = std::max(mDataSize, mDataPos);
    return p;
}

// Every refusal by writeInplace, an excessive length included, is reported as NO_MEMORY.
status_t Parcel::write(const void* data, size_t len) {
    void* p = writeInplace(len);
    if (p == nullptr) return NO_MEMORY;
    if (len != 0) std::memcpy(p, data, len);
    return NO_ERROR;
}

// Leaves the position right after the last byte, so whatever reads this back must not expect
// padding.
status_t Parcel::writeUnpadded(const void* data, size_t len) {
    const size_t at = mDataPos;
    if (growFor(len) != NO_ERROR) return NO_MEMORY;
    dropObjectsFrom(at);
    if (len != 0) std::memcpy(mData + at, data, len);
    mDataPos = at + len;
    mDataSize = std::max(mDataSize, mDataPos);
    return NO_ERROR;
}

template <class T>
status_t Parcel::writeAligned(T val) {
    static_assert(sizeof(T) % 4 == 0, "aligned values are whole words");
    return write(&val, sizeof val);  // the host is little-endian like the set
}

template <class T>
status_t Parcel::readAligned(T* pArg) const {
    // The position is checked first because it may be beyond the end. On failure neither *pArg nor
    // the position changes.
    if (mDataPos > mDataSize || sizeof(T) > mDataSize - mDataPos) return NOT_ENOUGH_DATA;
    std::memcpy(pArg, mData + mDataPos, sizeof(T));
    mDataPos += sizeof(T);
    return NO_ERROR;
}

// A failed read gives zero, which looks like a stored zero; callers that must tell them apart use
// the overload returning a status.
template <class T>
T Parcel::readAligned() const {
    T v{};
    if (readAligned(&v) != NO_ERROR) return T{};
    return v;
}

status_t Parcel::writeInt32(int32_t val) { return writeAligned(val); }
status_t Parcel::writeUint32(uint32_t val) { return writeAligned(val); }
status_t Parcel::writeInt64(int64_t val) { return writeAligned(val); }
status_t Parcel::writeUint64(uint64_t val) { return writeAligned(val); }
status_t Parcel::writeFloat(float val) { return writeAligned(val); }
status_t Parcel::writeDouble(double val) { return writeAligned(val); }
// Takes 4 or 8 bytes by the pointer size of the process, so writer and reader must agree on it.
status_t Parcel::writeIntPtr(intptr_t val) { return writeAligned(val); }
// Zero is the code that readExceptionCode passes on as no exception.
status_t Parcel::writeNoException() { return writeInt32(0); }

status_t Parcel::writeCString(const char* str) {
    if (str == nullptr) return BAD_VALUE;
    // The terminator is written too, as readCString finds the end by it: "abc" takes 4 bytes,
    // "abcd" takes 8.
    return write(str, std::strlen(str) + 1);
}

status_t Parcel::writeString8(const String8& str) {
    status_t err = writeInt32(static_cast<int32_t>(str.bytes()));
    // An empty string is its length word alone, without a terminator, and readString8 stops after
    // that word accordingly.
    if (str.bytes() > 0 && err == NO_ERROR) err = write(str.string(), str.bytes() + 1);
    return err;
}

status_t Parcel::writeString16(const String16& str) { return writeString16(str.string(), str.size()); }

status_t Parcel::writeString16(const char16_t* str, size_t len) {
    // Length -1 marks the null string, distinct from an empty one, which has length 0 and a
    // terminator.
    if (str == nullptr) return writeInt32(-1);
    // Leaves room for the terminator: the longest accepted string still fits kMaxParcelSize with
    // it, and its length fits an int32_t.
    if (len >= kMaxParcelSize / sizeof(char16_t)) return BAD_VALUE;
    status_t err = writeInt32(static_cast<int32_t>(len));
    if (err != NO_ERROR) return err;
    const size_t bytes = len * sizeof(char16_t);
    auto* p = static_cast<uint8_t*>(writeInplace(bytes + sizeof(char16_t)));
    if (p == nullptr) return NO_MEMORY;
    std::memcpy(p, str, bytes);
    // The terminator is written separately because str need not have one at len. "hi" takes 4
    // bytes of length and 6 of text, padded to 12 in all.
    std::memset(p + bytes, 0, sizeof(char16_t));
    return NO_ERROR;
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& val) {
    binder_internal::FlatBinder flat{binder_internal::kFlatBinderKind, 0, 0};
    // A null binder is still written at full size but gets no table entry, so the reader steps
    // over it and returns null.
    bool isObject = val != nullptr && ProcessState::self()->transport().flatten(val, &flat);
    const size_t at = mDataPos;
    status_t err = write(&flat, sizeof flat);
    if (err == NO_ERROR && isObject) {
        auto pos = std::lower_bound(mObjects.begin(), mObjects.end(), at,
                                    [](const Object& o, size_t off) { return o.offset < off; });
        // Inserted by offset because readStrongBinder finds entries by binary search.
        mObjects.insert(pos, Object{at, val});
    }
    return err;
}

// When the object is already gone, promote gives null and a null binder is written.
status_t Parcel::writeWeakBinder(const wp<IBinder>& val) { return writeStrongBinder(val.promote()); }

status_t Parcel::writeInterfaceToken(const String16& interface) {
    writeInt32(IPCThreadState::self()->getStrictModePolicy() | kStrictModePenaltyGather);
    return writeString16(interface);
}

bool Parcel::enforceInterface(const String16& interface, IPCThreadState* threadState) const {
    // Read even for a one-way call that ignores it, because the interface name follows this word.
    const int32_t strictPolicy = readInt32();
    if (threadState == nullptr) threadState = IPCThreadState::self();
    if ((threadState->getLastTransactionBinderFlags() & IBinder::FLAG_ONEWAY) != 0) {
        threadState->setStrictModePolicy(0);
    } else {
        // The thread's policy is replaced before the name is compared, so it changes even when the
        // check fails.
        threadState->setStrictModePolicy(strictPolicy);
    }
    size_t len = 0;
    const char16_t* str = readString16Inplace(&len);
    // Equal lengths are required first, which also keeps memcmp inside both strings.
    return str != nullptr && len == interface.size() &&
           std::memcmp(str, interface.string(), len * sizeof(char16_t)) == 0;
}

bool Parcel::checkInterface(IBinder* binder) const {
    if (binder == nullptr) return false;
    return enforceInterface(binder->getInterfaceDescriptor());
}

const void* Parcel::readInplace(size_t len) const {
    size_t padded;
    if (!padSize(len, &padded)) return nullptr;
    // The padding must be present as well: len 5 with 6 bytes left fails, and the position stays
    // put.
    if (mDataPos > mDataSize || padded > mDataSize - mDataPos) return nullptr;
    const void* p = mData + mDataPos;
    mDataPos += padded;
    return p;
}

status_t Parcel::read(void* outData, size_t len) const {
    const void* p = readInplace(len);
    if (p == nullptr) return NOT_ENOUGH_DATA;
    if (len != 0) std::memcpy(outData, p, len);
    return NO_ERROR;
}

int32_t Parcel::readInt32() const { return readAligned<int32_t>(); }
status_t Parcel::readInt32(int32_t* pArg) const { return readAligned(pArg); }
uint32_t Parcel::readUint32() const { return readAligned<uint32_t>(); }
status_t Parcel::readUint32(uint32_t* pArg) const { return readAligned(pArg); }
int64_t Parcel::readInt64() const { return readAligned<int64_t>(); }
status_t Parcel::readInt64(int64_t* pArg) const { return readAligned(pArg); }
uint64_t Parcel::readUint64() const { return readAligned<uint64_t>(); }
status_t Parcel::readUint64(uint64_t* pArg) const { return readAligned(pArg); }
float Parcel::readFloat() const { return readAligned<float>(); }
status_t Parcel::readFloat(float* pArg) const { return readAligned(pArg); }
double Parcel::readDouble() const { return readAligned<double>(); }
status_t Parcel::readDouble(double* pArg) const { return readAligned(pArg); }
intptr_t Parcel::readIntPtr() const { return readAligned<intptr_t>(); }
status_t Parcel::readIntPtr(intptr_t* pArg) const { return readAligned(pArg); }

const char* Parcel::readCString() const {
    if (mDataPos >= mDataSize) return nullptr;
    const char* start = reinterpret_cast<const char*>(mData + mDataPos);
    const size_t avail = mDataSize - mDataPos;
    const size_t len = strnlen(start, avail);
    if (len == avail) return nullptr;  // no terminator inside the parcel
    const size_t before = mDataPos;
    // The terminator may be there while its padding is not: 5 bytes of string with 6 left need 8,
    // so the read fails.
    if (readInplace(len + 1) == nullptr) {
        mDataPos = before;
        return nullptr;
    }
    return start;
}

String8 Parcel::readString8() const {
    const size_t before = mDataPos;
    int32_t size = 0;
    if (readInt32(&size) != NO_ERROR || size <= 0) return String8();
    // Widened before adding 1, so the largest int32_t does not overflow.
    const char* str = static_cast<const char*>(readInplace(static_cast<size_t>(size) + 1));
    if (str == nullptr) {
        // Undoes the read of the length word, so a truncated string consumes nothing.
        mDataPos = before;
        return String8();
    }
    return String8(str, static_cast<size_t>(size));
}

const char16_t* Parcel::readString16Inplace(size_t* outLen) const {
    const size_t before = mDataPos;
    *outLen = 0;
    int32_t size = 0;
    if (readInt32(&size) != NO_ERROR) return nullptr;
    // The length word stays consumed here, unlike for a truncated string, so reading goes on with
    // the next value.
    if (size < 0) return nullptr;  // the null string
    const void* str = readInplace((static_cast<size_t>(size) + 1) * sizeof(char16_t));
    if (str == nullptr) {
        mDataPos = before;
        return nullptr;
    }
    *outLen = static_cast<size_t>(size);
    return static_cast<const char16_t*>(str);
}

String16 Parcel::readString16() const {
    size_t len = 0;
    const char16_t* str = readString16Inplace(&len);
    // Null, truncated and empty strings all come out empty; readString16Inplace returns a null
    // pointer for the first two.
    if (str == nullptr) return String16();
    return String16(str, len);
}

sp<IBinder> Parcel::readStrongBinder() const {
    constexpr size_t kFlat = sizeof(binder_internal::FlatBinder);
    if (mDataPos > mDataSize || kFlat > mDataSize - mDataPos) return nullptr;
    auto it = std::lower_bound(mObjects.begin(), mObjects.end(), mDataPos,
                               [](const Object& o, size_t off) { return o.offset < off; });
    mDataPos += kFlat;
    // Only the table yields a binder, never the bytes themselves. The position has already moved
    // on, hence the subtraction.
    if (it != mObjects.end() && it->offset == mDataPos - kFlat) return it->binder;
    return nullptr;  // a null binder, or bytes that are no object
}

wp<IBinder> Parcel::readWeakBinder() const { return readStrongBinder(); }

int32_t Parcel::readExceptionCode() const {
    const int32_t code = readInt32();
    if (code == kExHasReplyHeader) {
        const int32_t headerSize = readInt32();
        if (headerSize > 0) setDataPosition(dataPosition() + static_cast<size_t>(headerSize));
        // The marker stands for a reply with a header, not for an exception, so the caller sees
        // success.
        return 0;
    }
    return code;
}

}  // namespace android
