// How each declared value kind travels in a Parcel: one small function per
// kind and direction. Generated proxies and stubs only put these in order.
#pragma once

#include <binder/IBinder.h>
#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <serviceclient/CallStatus.h>
#include <utils/String8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace android {
namespace wire {

// Largest per-byte buffer a stub allocates for a peer: at four bytes a byte on
// the wire, a reply of this many bytes stays well inside a 1 MiB transaction.
constexpr uint32_t kMaxByteBuffer = 128 * 1024;

// Whether a size that a peer sent is negative or beyond kMaxByteBuffer.
template <typename Size>
bool tooLargeForBuffer(Size n) {
    return static_cast<uint64_t>(static_cast<int64_t>(n)) > kMaxByteBuffer;
}

// Every reader reads its words through these, so that a reply shorter than
// what a proxy reads is told from a reply of zeros (see CallStatus.h); past
// the end a value reads as 0, as it always did.
inline int32_t readWord(const Parcel& p) {
    int32_t v = 0;
    if (p.readInt32(&v) != NO_ERROR) noteShortRead();
    return v;
}

inline void writeInt32(Parcel& p, int32_t v) { p.writeInt32(v); }
inline int32_t readInt32(const Parcel& p) { return readWord(p); }

// bool as int32 (0/1); any nonzero int32 reads as true.
inline void writeBool(Parcel& p, bool v) { p.writeInt32(v ? 1 : 0); }
inline bool readBool(const Parcel& p) { return readWord(p) != 0; }

// Narrow integers travel as one int32: signed ones sign-extended, unsigned ones
// zero-extended; a reader keeps only the low bits of its width.
inline void writeInt8(Parcel& p, int8_t v) { p.writeInt32(v); }
inline int8_t readInt8(const Parcel& p) { return static_cast<int8_t>(readWord(p)); }
inline void writeUint8(Parcel& p, uint8_t v) { p.writeInt32(v); }
inline uint8_t readUint8(const Parcel& p) { return static_cast<uint8_t>(readWord(p)); }
inline void writeInt16(Parcel& p, int16_t v) { p.writeInt32(v); }
inline int16_t readInt16(const Parcel& p) { return static_cast<int16_t>(readWord(p)); }
inline void writeUint16(Parcel& p, uint16_t v) { p.writeInt32(v); }
inline uint16_t readUint16(const Parcel& p) { return static_cast<uint16_t>(readWord(p)); }

inline void writeInt64(Parcel& p, int64_t v) { p.writeInt64(v); }
inline int64_t readInt64(const Parcel& p) {
    int64_t v = 0;
    if (p.readInt64(&v) != NO_ERROR) noteShortRead();
    return v;
}

// A uint32 sent as 64 bits: upper half 0 on writing, low half kept on reading.
inline void writeUint32AsInt64(Parcel& p, uint32_t v) { p.writeInt64(static_cast<int64_t>(v)); }
inline uint32_t readUint32AsInt64(const Parcel& p) { return static_cast<uint32_t>(readInt64(p)); }

inline void writeString8(Parcel& p, const String8& v) { p.writeString8(v); }
// A string that could not be read leaves the position where it was.
inline String8 readString8(const Parcel& p) {
    const size_t before = p.dataPosition();
    String8 s = p.readString8();
    if (p.dataPosition() == before) noteShortRead();
    return s;
}

// An interface object as its binder; a null object is a null binder.
inline void writeBinder(Parcel& p, const sp<IInterface>& v) {
    p.writeStrongBinder(v != nullptr ? v->asBinder() : sp<IBinder>());
}
template <typename I>
sp<I> readBinder(const Parcel& p) {
    if (p.dataAvail() == 0) noteShortRead();
    return interface_cast<I>(p.readStrongBinder());
}

// A byte buffer as one int32 per byte, zero-extended; read back as the low 8 bits.
// Written and read in one piece: a flash page of 128 KiB is half a million
// int32, too many to grow the parcel for one by one.
inline void writeBytes(Parcel& p, const uint8_t* bytes, size_t n) {
    if (n > SIZE_MAX / 4) return;
    auto* out = static_cast<uint8_t*>(p.writeInplace(n * 4));
    if (out == nullptr) return;
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = bytes[i];
        std::memcpy(out + 4 * i, &v, 4);
    }
}
// Values the parcel lacks read as 0, as single reads past its end do.
inline void readBytes(const Parcel& p, uint8_t* bytes, size_t n) {
    const size_t have = std::min(n, p.dataAvail() / 4);
    if (have < n) noteShortRead();
    const auto* in = static_cast<const uint8_t*>(p.readInplace(have * 4));
    for (size_t i = 0; i < n; ++i) {
        int32_t v = 0;
        if (in != nullptr && i < have) std::memcpy(&v, in + 4 * i, 4);
        bytes[i] = static_cast<uint8_t>(v);
    }
}

// A record's memory image, padded to four bytes. A short parcel leaves the
// caller's block as it was.
inline void writeRaw(Parcel& p, const void* block, size_t n) { p.write(block, n); }
inline void readRaw(const Parcel& p, void* block, size_t n) {
    if (p.read(block, n) != NO_ERROR) noteShortRead();
}

}  // namespace wire
}  // namespace android
