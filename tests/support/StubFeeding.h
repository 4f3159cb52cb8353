// Feeds arbitrary bytes to a stub's onTransact, as a peer might send them:
// the fuzz targets use it with libFuzzer's inputs, the robustness tests with
// seeded pseudo-random ones. Byte 0 is the code, bit 0 of byte 1 says whether
// the request starts with the stub's own interface token, the rest follows.
#pragma once

#include <binder/Binder.h>
#include <binder/Parcel.h>
#include <utils/String16.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace testsupport {

inline android::status_t feedStub(const android::sp<android::BBinder>& stub, const android::String16& descriptor,
                                  const uint8_t* bytes, size_t size) {
    if (size < 2) return android::BAD_VALUE;
    android::Parcel request, reply;
    if (bytes[1] & 1) request.writeInterfaceToken(descriptor);
    request.write(bytes + 2, size - 2);
    request.setDataPosition(0);
    return stub->transact(bytes[0], request, &reply, 0);
}

// One fuzz input for a service's three stubs: byte 0 picks the stub, the rest
// is fed as above. Trace and warning lines are sent to /dev/null once.
template <size_t N>
inline void feedOneOf(const android::sp<android::BBinder> (&stubs)[N], const android::String16 (&descriptors)[N],
                      const uint8_t* bytes, size_t size) {
    static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (size < 1) return;
    const size_t which = bytes[0] % N;
    feedStub(stubs[which], descriptors[which], bytes + 1, size - 1);
}

// Every code from 0 to codes-1 (at most 256) with the token and nothing after
// it, then count seeded random requests of up to 256 bytes, mostly small ints.
inline void feedRandom(const android::sp<android::BBinder>& stub, const android::String16& descriptor, int count,
                       uint32_t seed, int codes = 64) {
    for (int code = 0; code < codes; ++code) {
        const uint8_t bare[] = {static_cast<uint8_t>(code), 1};
        feedStub(stub, descriptor, bare, sizeof bare);
    }
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.assign(2 + rng() % 256, 0);
        bytes[0] = static_cast<uint8_t>(rng() % codes);
        bytes[1] = static_cast<uint8_t>(rng() % 8 != 0);
        for (size_t j = 2; j < bytes.size(); ++j) {
            // Small values and 0xff runs reach counts, sizes and booleans' edges.
            const uint32_t r = rng();
            bytes[j] = (j % 4 == 2) ? static_cast<uint8_t>(r % 3 == 0 ? 0xff : r % 8) : static_cast<uint8_t>(r % 5 == 0 ? 0xff : 0);
        }
        feedStub(stub, descriptor, bytes.data(), bytes.size());
    }
}

}  // namespace testsupport
