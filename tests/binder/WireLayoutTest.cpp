// The frames the runtime puts on a socket are the same bytes on every target:
// a 32-bit process (armhf, where long and pointers are 32 bits) and a 64-bit
// one must read each other's headers and flattened objects.
#include <binder/Binder.h>
#include <binder/Parcel.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "WireBytes.h"
#include "WireFormat.h"

using namespace android;
using namespace android::binder_internal;
using testsupport::Bytes;
using testsupport::i32;
using testsupport::i64;
using testsupport::operator+;

namespace {

// Checks each frame struct by comparing two byte strings: the memory image of a filled struct,
// copied by rawBytes, and the same values written out by hand with i32 and i64. The table at the
// end feeds its LayoutCase entries through one parameterized test. Because the whole struct is
// copied, padding or a field of another width changes the bytes or their number and fails the
// comparison.
template <class T>
Bytes rawBytes(const T& value) {
    Bytes out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

struct LayoutCase {
    const char* name;
    // A function rather than finished bytes, so the struct is filled and copied when the test
    // runs, not while the table is being set up.
    std::function<Bytes()> bytes;
    Bytes expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the object's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class FrameLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FrameLayoutTest, IsTheSameBytesOnEveryTarget) {
    EXPECT_EQ(GetParam().expected, GetParam().bytes());
}

INSTANTIATE_TEST_SUITE_P(
        Frames, FrameLayoutTest,
        ::testing::Values(
                LayoutCase{"frame_header", [] { return rawBytes(FrameHeader{40, CMD_TRANSACTION}); },
                           i32({40, 2})},
                LayoutCase{"hello", [] { return rawBytes(HelloFrame{kHelloMagic, kProtocolVersion}); },
                           i32({kHelloMagic, 1})},
                LayoutCase{"chain_link", [] { return rawBytes(ChainLink{4711, -1}); }, i32({4711, -1})},
                LayoutCase{"transaction",
                           [] {
                               // One 64-bit value and eight 32-bit ones make 8 + 8 * 4 = 40 bytes,
                               // a multiple of eight, so nothing is padded at the end.
                               return rawBytes(TransactionHeader{0x1122334455667788ull, 7, IBinder::FLAG_ONEWAY,
                                                                 9, -2, 1, 24, 1, 0});
                           },
                           i64(0x1122334455667788ll) + i32({7, 1, 9, -2, 1, 24, 1, 0})},
                LayoutCase{"reply", [] { return rawBytes(ReplyHeader{9, -32, 8, 0}); }, i32({9, -32, 8, 0})},
                LayoutCase{"reference",
                           [] { return rawBytes(RefFrame{0x8000000000000001ull, 3, 0}); },
                           i64(static_cast<int64_t>(0x8000000000000001ull)) + i32({3, 0})},
                LayoutCase{"flat_binder",
                           [] { return rawBytes(FlatBinder{kFlatBinderKind, 4711, 0x0102030405060708ull}); },
                           i32({kFlatBinderKind, 4711}) + i64(0x0102030405060708ll)}),
        [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
