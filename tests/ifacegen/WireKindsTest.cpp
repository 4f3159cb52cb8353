// Every wire kind once: the bytes each writer puts in a parcel, and what each
// reader makes of the int32 (or bytes) it finds, narrowing and short parcels
// included.
#include <gtest/gtest.h>

#include <functional>

#include "WireBytes.h"
#include "serviceclient/Wire.h"

using namespace android;
using namespace testsupport;

namespace {

TEST(WireKindsTest, WritersPutTheDeclaredBytes) {
    // The expected strings show the format: the length counts characters without the terminating
    // zero, the text follows with its zero, and the whole is filled up to a multiple of four.
    // "abcd" takes five bytes and so eight in the parcel, while an empty string is a length of 0
    // and nothing more.
    const struct {
        const char* kind;
        std::function<void(Parcel&)> write;
        Bytes expected;
    } cases[] = {
        {"int32", [](Parcel& p) { wire::writeInt32(p, -7); }, i32({-7})},
        {"bool true", [](Parcel& p) { wire::writeBool(p, true); }, i32({1})},
        {"bool false", [](Parcel& p) { wire::writeBool(p, false); }, i32({0})},
        {"int8 sign-extended", [](Parcel& p) { wire::writeInt8(p, -2); }, i32({-2})},
        {"uint8 zero-extended", [](Parcel& p) { wire::writeUint8(p, 255); }, i32({255})},
        {"int16 sign-extended", [](Parcel& p) { wire::writeInt16(p, -2); }, i32({-2})},
        {"uint16 zero-extended", [](Parcel& p) { wire::writeUint16(p, 65535); }, i32({65535})},
        {"int64", [](Parcel& p) { wire::writeInt64(p, -2); }, i64(-2)},
        {"uint32 as int64", [](Parcel& p) { wire::writeUint32AsInt64(p, 4294967295u); }, i64(4294967295LL)},
        {"String8 empty", [](Parcel& p) { wire::writeString8(p, String8("")); }, i32({0})},
        {"String8 odd", [](Parcel& p) { wire::writeString8(p, String8("abc")); }, i32({3}) + Bytes{'a', 'b', 'c', 0}},
        {"String8 four", [](Parcel& p) { wire::writeString8(p, String8("abcd")); },
         i32({4}) + Bytes{'a', 'b', 'c', 'd', 0, 0, 0, 0}},
        {"bytes one int32 each",
         [](Parcel& p) {
             // Values from 0x80 up must not be sign-extended: 0xff has to go out as 255 and not as
             // -1.
             const uint8_t b[] = {0, 0x80, 0xff};
             wire::writeBytes(p, b, 3);
         },
         i32({0, 0x80, 0xff})},
        {"raw block padded",
         [](Parcel& p) {
             const uint8_t b[] = {1, 2, 3, 4, 5};
             wire::writeRaw(p, b, 5);
         },
         Bytes{1, 2, 3, 4, 5, 0, 0, 0}},
        {"null binder is a null object", [](Parcel& p) { wire::writeBinder(p, nullptr); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Parcel p;
        c.write(p);
        // An empty expectation marks the null binder. How a null object looks in bytes is not
        // compared; it only has to read back as null. A new row that expects no bytes at all would
        // wrongly end up here.
        if (c.expected.empty()) {
            p.setDataPosition(0);
            EXPECT_EQ(p.readStrongBinder(), nullptr);
        } else {
            EXPECT_EQ(bytesOf(p), c.expected);
        }
    }
}

TEST(WireKindsTest, ReadersNarrowToTheirWidth) {
    // Results are compared as int64_t, so signed and unsigned readings of the same bits stay
    // apart: 65535 read as int16_t must be -1, and -1 read as uint16_t must be 65535. A bool is
    // the exception to cutting, as each nonzero int32 gives 1.
    const struct {
        const char* kind;
        int32_t onWire;
        std::function<int64_t(const Parcel&)> read;
        int64_t expected;
    } cases[] = {
        {"int32", -7, [](const Parcel& p) { return wire::readInt32(p); }, -7},
        {"bool 2", 2, [](const Parcel& p) { return wire::readBool(p); }, 1},
        {"bool -1", -1, [](const Parcel& p) { return wire::readBool(p); }, 1},
        {"bool 0", 0, [](const Parcel& p) { return wire::readBool(p); }, 0},
        {"int8 low bits", 0x17f, [](const Parcel& p) { return wire::readInt8(p); }, 127},
        {"int8 -2", -2, [](const Parcel& p) { return wire::readInt8(p); }, -2},
        {"uint8 300", 300, [](const Parcel& p) { return wire::readUint8(p); }, 44},
        {"int16 65535", 65535, [](const Parcel& p) { return wire::readInt16(p); }, -1},
        {"int16 -2", -2, [](const Parcel& p) { return wire::readInt16(p); }, -2},
        {"uint16 -1", -1, [](const Parcel& p) { return wire::readUint16(p); }, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Parcel p;
        fill(p, i32({c.onWire}));
        EXPECT_EQ(c.read(p), c.expected);
    }
}

TEST(WireKindsTest, WideAndStringReaders) {
    Parcel p;
    // The values are read one after another from a single parcel, so each reader must also consume
    // exactly its own bytes. If readUint32AsInt64 took only four of its eight, both strings after
    // it would be misread.
    fill(p, i64(0x1234567887654321LL) + i64(0x1234567887654321LL) + str8("") + str8("tv") + i32({-5}));
    EXPECT_EQ(wire::readInt64(p), 0x1234567887654321LL);
    EXPECT_EQ(wire::readUint32AsInt64(p), 0x87654321u);  // upper half dropped
    EXPECT_EQ(wire::readString8(p), String8(""));
    EXPECT_EQ(wire::readString8(p), String8("tv"));
    EXPECT_EQ(wire::readString8(p), String8(""));  // a negative length is empty
}

TEST(WireKindsTest, ShortParcelsReadAsZeroAndLeaveRawBlocksAlone) {
    const Parcel empty;
    EXPECT_EQ(wire::readInt32(empty), 0);
    EXPECT_FALSE(wire::readBool(empty));
    EXPECT_EQ(wire::readInt64(empty), 0);
    EXPECT_EQ(wire::readString8(empty), String8(""));
    // Starts with nonzero values, because single bytes are set to zero when the parcel has run
    // out.
    uint8_t bytes[3] = {9, 9, 9};
    wire::readBytes(empty, bytes, 3);
    EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0, 0, 0}));

    uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    Parcel four;
    fill(four, Bytes{7, 7, 7, 7});
    // A raw block is read whole or not at all: four bytes are there and six are wanted, so not
    // even the first four are copied.
    wire::readRaw(four, block, 6);
    EXPECT_EQ(Bytes(block, block + 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(WireKindsTest, BytesKeepTheLowEightBitsOfEachInt32) {
    Parcel p;
    // Each int32 gives one byte: 0x1ff leaves 0xff, -1 leaves 0xff, and 0x42 is unchanged.
    fill(p, i32({0x1ff, -1, 0x42}));
    uint8_t b[3] = {};
    wire::readBytes(p, b, 3);
    EXPECT_EQ(Bytes(b, b + 3), (Bytes{0xff, 0xff, 0x42}));
}

TEST(WireKindsTest, BufferBoundRefusesNegativeAndOversizedCounts) {
    EXPECT_FALSE(wire::tooLargeForBuffer(uint32_t{0}));
    // The limit itself is still allowed; refusal starts one above it.
    EXPECT_FALSE(wire::tooLargeForBuffer(wire::kMaxByteBuffer));
    EXPECT_TRUE(wire::tooLargeForBuffer(wire::kMaxByteBuffer + 1));
    // A negative count is refused in its signed type, and the same bits as uint32_t, 0xffffffff,
    // are refused for their size. A uint16_t fits even at its largest value, so the limit may not
    // drop below 65535 without breaking the last check.
    EXPECT_TRUE(wire::tooLargeForBuffer(int32_t{-1}));
    EXPECT_TRUE(wire::tooLargeForBuffer(uint32_t{0xffffffffu}));
    EXPECT_FALSE(wire::tooLargeForBuffer(uint16_t{65535}));
}

}  // namespace
