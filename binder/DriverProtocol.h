// The kernel binder driver's protocol as the runtime uses it: the device
// (version, mapping, BINDER_WRITE_READ), the BC_ commands it is sent, the BR_
// returns read back, and the translation between a parcel of ours and the
// buffer a transaction carries through the driver (flat_binder_object plus
// an offsets array). Nothing here follows a value from a buffer unchecked.
#ifndef TVAGENT_BINDER_DRIVERPROTOCOL_H
#define TVAGENT_BINDER_DRIVERPROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <binder/IBinder.h>
#include <binder/Parcel.h>

// The UAPI header packs its type codes with a macro of the same name as ours.
#pragma push_macro("B_PACK_CHARS")
#undef B_PACK_CHARS
#include <linux/android/binder.h>
#undef B_PACK_CHARS
#pragma pop_macro("B_PACK_CHARS")

namespace android {
namespace binder_internal {

// Parcel bytes plus offsets above this are refused before they reach the driver.
constexpr size_t kDriverMaxTransactionBytes = 1024 * 1024;
// The receive mapping: room for one transaction at the limit, synchronous or
// one-way (the driver gives one-way calls half the mapping).
constexpr size_t kDriverMapBytes = 2 * 1024 * 1024 + 128 * 1024;

// Commands for one BINDER_WRITE_READ, appended in order.
class CommandWriter {
public:
    void put(uint32_t cmd) { putRaw(&cmd, sizeof cmd); }
    template <class T> void put(uint32_t cmd, const T& payload) {
        putRaw(&cmd, sizeof cmd);
        putRaw(&payload, sizeof payload);
    }
    void putRaw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        mBytes.insert(mBytes.end(), b, b + n);
    }
    bool empty() const { return mBytes.empty(); }
    const uint8_t* data() const { return mBytes.data(); }
    size_t size() const { return mBytes.size(); }
    void consume(size_t n);  // drop what the driver took
    void clear() { mBytes.clear(); }

private:
    std::vector<uint8_t> mBytes;
};

// Walks the BR_ returns of a read. The payload size of every return is the
// size encoded in its command, so a return this runtime does not know is
// skipped whole; a return cut short ends the walk.
class ReturnReader {
public:
    ReturnReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    // False at the end or on a truncated return (truncated() tells which).
    bool next(uint32_t* cmd, const uint8_t** payload, size_t* payloadSize);
    bool truncated() const { return mTruncated; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    bool mTruncated = false;
};

// Outgoing transaction buffer: our 16-byte object slots widened to the
// driver's flat_binder_object, with the offsets the driver needs.
struct DriverBuffer {
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
};
// Turns a binder of the parcel's object table into the driver's object;
// false when the binder cannot be sent.
using FlattenFn = std::function<bool(const sp<IBinder>&, flat_binder_object*)>;
status_t buildDriverBuffer(const Parcel& parcel, const FlattenFn& flatten, DriverBuffer* out);

// Incoming transaction buffer -> parcel. Offsets must be aligned, ascending,
// inside the data and not overlapping; only binder and handle objects are
// taken. An object that is refused (a file descriptor, a scatter-gather
// pointer, anything unknown) fails the whole parcel; fdsToClose gets the
// descriptors the driver installed for us, so nothing leaks.
using UnflattenFn = std::function<sp<IBinder>(const flat_binder_object&)>;
status_t parseDriverBuffer(const uint8_t* data, size_t dataSize, const uint8_t* offsets,
                           size_t offsetsSize, const UnflattenFn& unflatten, Parcel* out,
                           std::vector<int>* fdsToClose, const char** err);

// An opened binder device with its receive mapping.
class DriverDevice {
public:
    DriverDevice() = default;
    ~DriverDevice();
    DriverDevice(const DriverDevice&) = delete;
    DriverDevice& operator=(const DriverDevice&) = delete;

    // Opens, checks the protocol version and maps; logs and returns false on failure.
    bool open(const std::string& path);
    int fd() const { return mFd; }
    // One BINDER_WRITE_READ: *consumed and *readBytes say what happened.
    // Retries on EINTR; returns 0 or -errno.
    int writeRead(const void* write, size_t writeSize, size_t* consumed, void* read, size_t readSize,
                  size_t* readBytes);
    bool setMaxThreads(uint32_t n);
    // -errno on failure (EBUSY while another process is the context manager).
    int setContextManager();
    // The buffer is part of our mapping (the driver's pointers are checked
    // before anything is read from them).
    bool inMapping(uint64_t ptr, size_t size) const;

private:
    int mFd = -1;
    void* mMap = nullptr;
};

}  // namespace binder_internal
}  // namespace android

#endif
