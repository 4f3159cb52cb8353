// The driver's protocol: commands, returns, buffer translation and the device.
#include "DriverProtocol.h"

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ParcelAccess.h"
#include "WireFormat.h"

namespace android {
namespace binder_internal {

// Packs and unpacks what passes through the binder device. CommandWriter holds commands until the
// driver has taken them, ReturnReader walks the returns, and DriverDevice owns the descriptor and
// the receive mapping. buildDriverBuffer and parseDriverBuffer mirror each other: one widens each
// object slot of a parcel to a flat_binder_object and notes its offset, the other checks the whole
// offset table and then narrows the objects back. Translating the binder itself is left to the
// callback they are given. DriverDevice::open has to succeed before the other device calls are of
// use.
void CommandWriter::consume(size_t n) {
    if (n >= mBytes.size()) {
        mBytes.clear();
    } else {
        mBytes.erase(mBytes.begin(), mBytes.begin() + static_cast<ptrdiff_t>(n));
    }
}

bool ReturnReader::next(uint32_t* cmd, const uint8_t** payload, size_t* payloadSize) {
    if (mPos >= mSize) return false;
    if (mSize - mPos < sizeof(uint32_t)) {
        mTruncated = true;
        return false;
    }
    memcpy(cmd, mData + mPos, sizeof *cmd);
    // The command word encodes its payload size in the kernel's ioctl manner: a return without
    // payload moves the walk on by 4 bytes, one with an 8-byte cookie by 12.
    const size_t n = _IOC_SIZE(*cmd);
    // At least 4 bytes are left at this point, so the subtraction cannot wrap. mPos stays put on a
    // truncated return.
    if (mSize - mPos - sizeof(uint32_t) < n) {
        mTruncated = true;
        return false;
    }
    *payload = mData + mPos + sizeof(uint32_t);
    *payloadSize = n;
    mPos += sizeof(uint32_t) + n;
    return true;
}

// Copies the plain bytes between objects as they are and replaces each slot. With 16-byte slots
// and a 24-byte flat_binder_object, a 40-byte parcel with one object at 8 becomes 48 bytes: 8
// copied, 24 written with offset 8 recorded, then 16 copied from source position 24.
status_t buildDriverBuffer(const Parcel& parcel, const FlattenFn& flatten, DriverBuffer* out) {
    constexpr size_t kSlot = sizeof(FlatBinder);
    const uint8_t* src = parcel.data();
    const size_t size = parcel.dataSize();
    const size_t count = ParcelAccess::objectCount(parcel);
    out->data.clear();
    out->offsets.clear();
    out->data.reserve(size + count * (sizeof(flat_binder_object) - kSlot));
    out->offsets.reserve(count);
    size_t from = 0;
    for (size_t i = 0; i < count; i++) {
        const size_t at = ParcelAccess::objectOffset(parcel, i);
        // Offsets have to ascend without overlap, or the copy of the bytes before the object would
        // run backwards.
        if (at < from || at + kSlot > size) return BAD_VALUE;
        out->data.insert(out->data.end(), src + from, src + at);
        flat_binder_object obj;
        memset(&obj, 0, sizeof obj);
        if (!flatten(ParcelAccess::objectBinder(parcel, i), &obj)) return BAD_TYPE;
        out->offsets.push_back(out->data.size());
        const auto* b = reinterpret_cast<const uint8_t*>(&obj);
        out->data.insert(out->data.end(), b, b + sizeof obj);
        from = at + kSlot;
    }
    out->data.insert(out->data.end(), src + from, src + size);
    return NO_ERROR;
}

status_t parseDriverBuffer(const uint8_t* data, size_t dataSize, const uint8_t* offsets,
                           size_t offsetsSize, const UnflattenFn& unflatten, Parcel* out,
                           std::vector<int>* fdsToClose, const char** err) {
    constexpr size_t kObj = sizeof(flat_binder_object);
    constexpr size_t kSlot = sizeof(FlatBinder);
    *err = nullptr;
    if (offsetsSize % sizeof(binder_size_t) != 0) {
        *err = "offsets size not a multiple of an offset";
        return BAD_VALUE;
    }
    const size_t count = offsetsSize / sizeof(binder_size_t);
    // First pass: every offset and type is checked before anything is made,
    // so a bad entry late in the table leaves no proxy behind.
    size_t end = 0;
    for (size_t i = 0; i < count; i++) {
        binder_size_t at;
        memcpy(&at, offsets + i * sizeof at, sizeof at);
        // at > dataSize is tested before the subtraction, which would otherwise wrap. end is where
        // the previous object stopped: after a 24-byte object at 8, offset 28 is refused and 32 is
        // accepted.
        if (at % sizeof(uint32_t) != 0 || at < end || at > dataSize || dataSize - at < sizeof(binder_object_header)) {
            *err = "object offset outside the buffer, unaligned or overlapping";
            break;
        }
        uint32_t type;
        memcpy(&type, data + at, sizeof type);
        if (type == BINDER_TYPE_FD && dataSize - at >= sizeof(binder_fd_object)) {
            binder_fd_object fdo;
            memcpy(&fdo, data + at, sizeof fdo);
            if (fdsToClose != nullptr) fdsToClose->push_back(static_cast<int>(fdo.fd));
        }
        if (*err == nullptr && type != BINDER_TYPE_BINDER && type != BINDER_TYPE_WEAK_BINDER &&
            type != BINDER_TYPE_HANDLE && type != BINDER_TYPE_WEAK_HANDLE) {
            *err = "object of a type the runtime does not take";
        }
        if (*err == nullptr && dataSize - at < kObj) *err = "object cut short by the end of the buffer";
        if (*err != nullptr) {
            end = at + sizeof(binder_object_header);  // keep collecting descriptors
            continue;
        }
        end = at + kObj;
    }
    if (*err != nullptr) return BAD_VALUE;

    std::vector<uint8_t> bytes;
    bytes.reserve(dataSize);
    // Strong references keep the binders alive until the parcel has its bytes. The offsets stored
    // with them refer to the narrowed layout, not to the driver's.
    std::vector<std::pair<size_t, sp<IBinder>>> objects;
    objects.reserve(count);
    size_t from = 0;
    for (size_t i = 0; i < count; i++) {
        binder_size_t at;
        memcpy(&at, offsets + i * sizeof at, sizeof at);
        bytes.insert(bytes.end(), data + from, data + at);
        flat_binder_object obj;
        memcpy(&obj, data + at, sizeof obj);
        sp<IBinder> binder = unflatten(obj);
        FlatBinder slot{kFlatBinderKind, 0, 0};
        // A null binder leaves a slot with token 0 and no entry in the object table.
        if (binder != nullptr) {
            slot.token = (obj.hdr.type == BINDER_TYPE_HANDLE || obj.hdr.type == BINDER_TYPE_WEAK_HANDLE)
                             ? obj.handle
                             : obj.binder;
            objects.emplace_back(bytes.size(), binder);
        }
        const auto* b = reinterpret_cast<const uint8_t*>(&slot);
        bytes.insert(bytes.end(), b, b + kSlot);
        from = at + kObj;
    }
    bytes.insert(bytes.end(), data + from, data + dataSize);
    ParcelAccess::assign(*out, bytes.data(), bytes.size());
    for (auto& [offset, binder] : objects) ParcelAccess::addObject(*out, offset, binder);
    return NO_ERROR;
}

DriverDevice::~DriverDevice() {
    if (mMap != nullptr) munmap(mMap, kDriverMapBytes);
    if (mFd >= 0) close(mFd);
}

bool DriverDevice::open(const std::string& path) {
    mFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (mFd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, "binder", "cannot open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    binder_version v{};
    if (ioctl(mFd, BINDER_VERSION, &v) != 0 || v.protocol_version != BINDER_CURRENT_PROTOCOL_VERSION) {
        __android_log_print(ANDROID_LOG_ERROR, "binder", "%s speaks protocol %d, not %d\n", path.c_str(),
                            static_cast<int>(v.protocol_version), BINDER_CURRENT_PROTOCOL_VERSION);
        close(mFd);
        mFd = -1;
        return false;
    }
    mMap = mmap(nullptr, kDriverMapBytes, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, mFd, 0);
    if (mMap == MAP_FAILED) {
        // MAP_FAILED is not null, so the field is reset for the destructor and inMapping, which
        // test for null.
        mMap = nullptr;
        __android_log_print(ANDROID_LOG_ERROR, "binder", "cannot map %s: %s\n", path.c_str(), strerror(errno));
        close(mFd);
        mFd = -1;
        return false;
    }
    return true;
}

int DriverDevice::writeRead(const void* write, size_t writeSize, size_t* consumed, void* read,
                            size_t readSize, size_t* readBytes) {
    binder_write_read bwr{};
    bwr.write_buffer = reinterpret_cast<uintptr_t>(write);
    bwr.write_size = writeSize;
    bwr.read_buffer = reinterpret_cast<uintptr_t>(read);
    bwr.read_size = readSize;
    // The driver resumes from the consumed counts, so an interrupted call is
    // simply made again.
    int rc;
    do {
        rc = ioctl(mFd, BINDER_WRITE_READ, &bwr);
    } while (rc < 0 && errno == EINTR);
    // The counts are handed out on failure too, so the caller can drop the commands the driver
    // took before the error.
    const int err = rc < 0 ? -errno : 0;
    *consumed = bwr.write_consumed;
    *readBytes = bwr.read_consumed;
    return err;
}

bool DriverDevice::setMaxThreads(uint32_t n) { return ioctl(mFd, BINDER_SET_MAX_THREADS, &n) == 0; }

int DriverDevice::setContextManager() {
    flat_binder_object obj;
    memset(&obj, 0, sizeof obj);
    if (ioctl(mFd, BINDER_SET_CONTEXT_MGR_EXT, &obj) == 0) return 0;
    const int32_t zero = 0;
    // Only EINVAL, the answer of a driver that does not know the newer request, leads to the older
    // one. EBUSY goes straight back to the caller.
    if (errno == EINVAL && ioctl(mFd, BINDER_SET_CONTEXT_MGR, &zero) == 0) return 0;
    return -errno;
}

bool DriverDevice::inMapping(uint64_t ptr, size_t size) const {
    const auto base = reinterpret_cast<uintptr_t>(mMap);
    // Written without ptr + size, which could wrap. The mapping has 2228224 bytes, so 16 bytes at
    // offset 2228208 still fit and at 2228209 do not.
    return mMap != nullptr && ptr >= base && size <= kDriverMapBytes && ptr - base <= kDriverMapBytes - size;
}

}  // namespace binder_internal
}  // namespace android
