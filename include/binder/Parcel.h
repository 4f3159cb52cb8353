// Parcel: the marshalling buffer of a transaction. Values are little-endian and
// padded with zero bytes to multiples of four; binder objects are recorded in
// an object table beside the bytes so that a received parcel can be checked.
#ifndef TVAGENT_BINDER_PARCEL_H
#define TVAGENT_BINDER_PARCEL_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/String8.h>

namespace android {

class IBinder;
class IPCThreadState;

namespace binder_internal {
class ParcelAccess;
}

class Parcel {
public:
    Parcel();
    ~Parcel();
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    const uint8_t* data() const;
    size_t dataSize() const;
    size_t dataAvail() const;
    size_t dataPosition() const;
    size_t dataCapacity() const;

    // Shrinking drops the binder objects that no longer fit.
    status_t setDataSize(size_t size);
    void setDataPosition(size_t pos) const;
    status_t setDataCapacity(size_t size);

    // Replaces the contents with plain bytes (no binder objects).
    status_t setData(const uint8_t* buffer, size_t len);
    // Appends len bytes of parcel from offset start, with the objects inside.
    status_t appendFrom(const Parcel* parcel, size_t start, size_t len);

    void freeData();
    status_t errorCheck() const;
    void setError(status_t err);

    size_t objectsCount() const;
    bool hasFileDescriptors() const { return false; }

    // int32 strict-mode policy of the calling thread with 0x100 set, then
    // the descriptor as a String16.
    status_t writeInterfaceToken(const String16& interface);
    bool enforceInterface(const String16& interface, IPCThreadState* threadState = nullptr) const;
    bool checkInterface(IBinder* binder) const;

    status_t write(const void* data, size_t len);
    void* writeInplace(size_t len);
    status_t writeUnpadded(const void* data, size_t len);
    status_t writeInt32(int32_t val);
    status_t writeUint32(uint32_t val);
    status_t writeInt64(int64_t val);
    status_t writeUint64(uint64_t val);
    status_t writeFloat(float val);
    status_t writeDouble(double val);
    status_t writeIntPtr(intptr_t val);
    status_t writeCString(const char* str);
    status_t writeString8(const String8& str);
    status_t writeString16(const String16& str);
    // A null str writes the null string (length -1).
    status_t writeString16(const char16_t* str, size_t len);
    status_t writeStrongBinder(const sp<IBinder>& val);
    status_t writeWeakBinder(const wp<IBinder>& val);
    // Exception header of the Java-style replies: 0 means none.
    status_t writeNoException();

    // Reads past the end give 0 (NOT_ENOUGH_DATA from the status forms) and
    // leave the position where it was.
    status_t read(void* outData, size_t len) const;
    const void* readInplace(size_t len) const;
    int32_t readInt32() const;
    status_t readInt32(int32_t* pArg) const;
    uint32_t readUint32() const;
    status_t readUint32(uint32_t* pArg) const;
    int64_t readInt64() const;
    status_t readInt64(int64_t* pArg) const;
    uint64_t readUint64() const;
    status_t readUint64(uint64_t* pArg) const;
    float readFloat() const;
    status_t readFloat(float* pArg) const;
    double readDouble() const;
    status_t readDouble(double* pArg) const;
    intptr_t readIntPtr() const;
    status_t readIntPtr(intptr_t* pArg) const;
    const char* readCString() const;
    String8 readString8() const;
    String16 readString16() const;
    const char16_t* readString16Inplace(size_t* outLen) const;
    // Null when no binder object starts at the position.
    sp<IBinder> readStrongBinder() const;
    wp<IBinder> readWeakBinder() const;
    int32_t readExceptionCode() const;

private:
    friend class binder_internal::ParcelAccess;

    struct Object {
        size_t offset;
        sp<IBinder> binder;
    };

    status_t growFor(size_t len);
    bool reserve(size_t capacity);
    template <class T> status_t writeAligned(T val);
    template <class T> status_t readAligned(T* pArg) const;
    template <class T> T readAligned() const;
    void dropObjectsFrom(size_t offset);


    // The bytes live in one heap block, from mData on (mCapacity of them).
    // A received parcel keeps the block its frame was read into, so mData
    // may lie inside mBlock rather than at its start.
    uint8_t* mData = nullptr;
    size_t mCapacity = 0;
    void* mBlock = nullptr;
    size_t mDataSize = 0;
    mutable size_t mDataPos = 0;
    std::vector<Object> mObjects;  // ordered by offset
    status_t mError = NO_ERROR;
};

}  // namespace android

#endif
