// Builds expected parcel bytes by hand (little-endian, four-byte units) and
// fakes a remote object that records requests and answers a prepared reply,
// so that proxies and stubs can be checked byte for byte in one process.
#pragma once

#include <binder/Binder.h>
#include <binder/Parcel.h>
#include <utils/String16.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One little-endian int32 per value.
inline Bytes i32(std::initializer_list<int64_t> values) {
    Bytes out;
    for (int64_t v : values) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    return out;
}

inline Bytes i64(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    return i32({static_cast<int64_t>(u & 0xffffffffu), static_cast<int64_t>(u >> 32)});
}

// String8: byte length, then (when not empty) the bytes, a NUL and zero padding.
inline Bytes str8(const std::string& s) {
    Bytes out = i32({static_cast<int64_t>(s.size())});
    if (s.empty()) return out;
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
    return out;
}

// The interface token: strict-mode policy with the gather bit, then the
// descriptor as String16 (length in units, the units, a zero unit, padding).
inline Bytes token(const std::string& descriptor) {
    Bytes out = i32({0x100, static_cast<int64_t>(descriptor.size())});
    for (char c : descriptor) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
    return out;
}

inline Bytes bytesOf(const android::Parcel& p) { return Bytes(p.data(), p.data() + p.dataSize()); }

// Replaces the parcel's content with b, positioned at its start.
inline void fill(android::Parcel& p, const Bytes& b) {
    p.setDataSize(0);
    p.write(b.data(), b.size());
    p.setDataPosition(0);
}

// A stand-in for a remote object: keeps each request and answers with reply.
class RecordingBinder : public android::BBinder {
public:
    struct Call {
        uint32_t code;
        uint32_t flags;
        Bytes request;
    };
    std::vector<Call> calls;
    Bytes reply;
    android::status_t status = android::NO_ERROR;

    android::status_t onTransact(uint32_t code, const android::Parcel& data, android::Parcel* out,
                                 uint32_t flags) override {
        calls.push_back({code, flags, bytesOf(data)});
        if (out != nullptr) {
            out->write(reply.data(), reply.size());
            out->setDataPosition(0);
        }
        return status;
    }
};

}  // namespace testsupport
