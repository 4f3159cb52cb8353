// Parcel wire bytes: one golden table per wire kind, the interface token,
// reads past the end, and the object table.
#include <binder/Binder.h>
#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

using namespace android;

namespace {

// Local objects written into a parcel open this process's socket: keep it private.
const bool kPrivateSocketDir = [] {
    // mkdtemp rewrites the trailing X characters in place, so the template has to be a writable
    // array and not a string literal. setenv copies the value, so the array may go out of scope
    // afterwards; its last argument 1 replaces a directory already set in the environment.
    char tmpl[] = "/tmp/tvbinder-parcel-XXXXXX";
    setenv("BINDER_SOCKET_DIR", mkdtemp(tmpl), 1);
    return true;
}();

using Bytes = std::vector<uint8_t>;

// Copies everything from offset 0 up to dataSize(), wherever the read and write position stands,
// so a test can call it without rewinding.
Bytes bytesOf(const Parcel& p) { return Bytes(p.data(), p.data() + p.dataSize()); }

// Golden bytes are compared as text so that a mismatch prints as readable bytes: {1, 0} becomes
// "01 00 ". Each byte gives two digits, a space and the terminator, which just fills the four
// characters of buf.
std::string hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        snprintf(buf, sizeof buf, "%02x ", c);
        s += buf;
    }
    return s;
}

// One golden case: write runs on an empty parcel, and expected is the parcel's whole content
// afterwards, padding included.
struct WriteCase {
    const char* name;
    std::function<void(Parcel&)> write;
    Bytes expected;
};

// gtest finds this overload through the argument's type and uses it to show the parameter; without
// it a failure would dump the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WireKindTest : public ::testing::TestWithParam<WriteCase> {};

// Besides the exact bytes, each case checks that the size stays a multiple of 4, because every
// kind is padded to a whole 32-bit word.
TEST_P(WireKindTest, WritesGoldenBytes) {
    Parcel p;
    GetParam().write(p);
    EXPECT_EQ(hex(GetParam().expected), hex(bytesOf(p)));
    EXPECT_EQ(p.dataSize() % 4, 0u);
}

String16 u16(const char* s) { return String16(s); }

// Numbers are little-endian. Both string kinds start with a count of characters, not bytes, and
// the terminator is part of the padded body: string8 "abcd" needs 5 bytes and so takes 8. An empty
// string8 is the length alone, while an empty string16 still carries a padded terminator, which
// keeps it apart from the null string16 with length -1. The last argument makes the test names, so
// each name must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
        Parcel, WireKindTest,
        ::testing::Values(
                WriteCase{"int32_one", [](Parcel& p) { p.writeInt32(1); }, {1, 0, 0, 0}},
                WriteCase{"int32_minus_one", [](Parcel& p) { p.writeInt32(-1); }, {0xff, 0xff, 0xff, 0xff}},
                WriteCase{"bool_true", [](Parcel& p) { p.writeInt32(true ? 1 : 0); }, {1, 0, 0, 0}},
                WriteCase{"int8_sign_extended",
                          [](Parcel& p) { p.writeInt32(static_cast<int8_t>(-2)); }, {0xfe, 0xff, 0xff, 0xff}},
                WriteCase{"uint8_zero_extended",
                          [](Parcel& p) { p.writeInt32(static_cast<uint8_t>(0xfe)); }, {0xfe, 0, 0, 0}},
                WriteCase{"int16_sign_extended",
                          [](Parcel& p) { p.writeInt32(static_cast<int16_t>(-2)); }, {0xfe, 0xff, 0xff, 0xff}},
                WriteCase{"uint16_zero_extended",
                          [](Parcel& p) { p.writeInt32(static_cast<uint16_t>(65535)); }, {0xff, 0xff, 0, 0}},
                WriteCase{"int64_at_offset_4",
                          [](Parcel& p) {
                              // A leading int32 puts the 64-bit value at offset 4. The expected 12
                              // bytes show that it follows directly, with no padding up to a
                              // multiple of 8.
                              p.writeInt32(7);
                              // Eight different bytes make any swap visible; the lowest, 08, comes
                              // first.
                              p.writeInt64(0x0102030405060708LL);
                          },
                          {7, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
                WriteCase{"uint32_as_int64",
                          [](Parcel& p) { p.writeInt64(static_cast<int64_t>(uint32_t{0xffffffffu})); },
                          {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
                WriteCase{"string8_empty", [](Parcel& p) { p.writeString8(String8("")); }, {0, 0, 0, 0}},
                WriteCase{"string8_one", [](Parcel& p) { p.writeString8(String8("a")); },
                          {1, 0, 0, 0, 'a', 0, 0, 0}},
                WriteCase{"string8_three", [](Parcel& p) { p.writeString8(String8("abc")); },
                          {3, 0, 0, 0, 'a', 'b', 'c', 0}},
                WriteCase{"string8_four", [](Parcel& p) { p.writeString8(String8("abcd")); },
                          {4, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
                WriteCase{"string8_five", [](Parcel& p) { p.writeString8(String8("abcde")); },
                          {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
                WriteCase{"string16_empty", [](Parcel& p) { p.writeString16(u16("")); }, {0, 0, 0, 0, 0, 0, 0, 0}},
                WriteCase{"string16_foo", [](Parcel& p) { p.writeString16(u16("foo")); },
                          {3, 0, 0, 0, 'f', 0, 'o', 0, 'o', 0, 0, 0}},
                WriteCase{"string16_two", [](Parcel& p) { p.writeString16(u16("ab")); },
                          {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
                WriteCase{"string16_null", [](Parcel& p) { p.writeString16(nullptr, 0); }, {0xff, 0xff, 0xff, 0xff}},
                WriteCase{"interface_token",
                          [](Parcel& p) { p.writeInterfaceToken(u16("foo")); },
                          {0, 1, 0, 0, 3, 0, 0, 0, 'f', 0, 'o', 0, 'o', 0, 0, 0}},
                WriteCase{"raw_block_3",
                          [](Parcel& p) {
                              // A raw block has no length in front, only zero padding behind: 3
                              // bytes become 4. The reader has to know the size already.
                              const uint8_t b[] = {1, 2, 3};
                              p.write(b, sizeof b);
                          },
                          {1, 2, 3, 0}},
                WriteCase{"raw_block_5",
                          [](Parcel& p) {
                              // One byte past a word boundary costs a whole further word, so 5
                              // bytes become 8.
                              const uint8_t b[] = {1, 2, 3, 4, 5};
                              p.write(b, sizeof b);
                          },
                          {1, 2, 3, 4, 5, 0, 0, 0}},
                WriteCase{"byte_buffer_as_int32s",
                          [](Parcel& p) {
                              // Each element takes a full word here, unlike a raw block. 0x80 has
                              // its top bit set, yet it is unsigned and so widens to 80 00 00 00
                              // with no sign bits.
                              const uint8_t b[] = {0x80, 0x01};
                              for (uint8_t v : b) p.writeInt32(v);
                          },
                          {0x80, 0, 0, 0, 1, 0, 0, 0}},
                WriteCase{"null_binder", [](Parcel& p) { p.writeStrongBinder(nullptr); },
                          {0x85, '*', 'b', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
        [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The caller owns the returned parcel; the tests put it straight into a unique_ptr. Reading starts
// at offset 0, so no rewind is needed.
Parcel* parcelOf(const Bytes& b) {
    auto* p = new Parcel();
    p->setData(b.data(), b.size());
    return p;
}

TEST(ParcelReadTest, NarrowKindsReadBackByTheirWidth) {
    // Four words: 65535, 2, -1 and 0. A narrow kind still uses up a whole word, and the cast to
    // the narrow type after the read drops the upper bits.
    std::unique_ptr<Parcel> p(parcelOf({0xff, 0xff, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
    EXPECT_EQ(static_cast<int16_t>(p->readInt32()), -1);  // int32 65535 read as int16
    EXPECT_TRUE(p->readInt32() != 0);                      // 2 is true
    EXPECT_TRUE(p->readInt32() != 0);                      // -1 is true
    EXPECT_FALSE(p->readInt32() != 0);

    // The 7 behind the negative length shows that readString8 consumed just the four length bytes
    // and left the position on the next value.
    std::unique_ptr<Parcel> negative(parcelOf({0xff, 0xff, 0xff, 0xff, 7, 0, 0, 0}));
    EXPECT_EQ(negative->readString8().size(), 0u);  // a length of -1 is the empty string
    EXPECT_EQ(negative->readInt32(), 7);
}

// These values carry no mark of their kind, so the reads must follow the writes in the same order
// and with the same kinds.
TEST(ParcelReadTest, ValuesRoundTrip) {
    Parcel p;
    p.writeInt32(-5);
    p.writeInt64(-6);
    p.writeString8(String8("hello"));
    p.writeString16(u16("wide"));
    p.writeCString("c");
    const uint8_t raw[] = {9, 8, 7};
    p.write(raw, sizeof raw);
    p.writeInt32(42);
    // Writing leaves the position at the end; without going back to 0 the reads below would find
    // nothing.
    p.setDataPosition(0);
    EXPECT_EQ(p.readInt32(), -5);
    EXPECT_EQ(p.readInt64(), -6);
    EXPECT_STREQ(p.readString8().string(), "hello");
    EXPECT_EQ(p.readString16(), u16("wide"));
    EXPECT_STREQ(p.readCString(), "c");
    // Three bytes are read but four were written with the padding. The 42 that follows only comes
    // out right if read() skips the padding byte too.
    uint8_t back[3] = {};
    EXPECT_EQ(p.read(back, sizeof back), NO_ERROR);
    EXPECT_EQ(Bytes(back, back + 3), Bytes(raw, raw + 3));
    EXPECT_EQ(p.readInt32(), 42);
    // Nothing left over means that each read advanced by exactly what its write had added.
    EXPECT_EQ(p.dataAvail(), 0u);
}

// One read that asks for more than data holds. The function returns true when the read gave its
// zero, null or error result.
struct PastEndCase {
    const char* name;
    Bytes data;
    std::function<bool(const Parcel&)> readGivesZero;
};

void PrintTo(const PastEndCase& c, std::ostream* os) { *os << c.name; }

class PastEndTest : public ::testing::TestWithParam<PastEndCase> {};

// A failed read must not move the position, even when its first part succeeded. In
// string8_body_missing the length 10 can be read but the body can't, so the position has to return
// to 0, in front of the length.
TEST_P(PastEndTest, GivesZeroAndKeepsPosition) {
    std::unique_ptr<Parcel> p(parcelOf(GetParam().data));
    EXPECT_TRUE(GetParam().readGivesZero(*p));
    EXPECT_EQ(p->dataPosition(), 0u);
}

// The two huge cases aim at overflow in the size arithmetic. A string16 length of 0x7ffffffe needs
// (0x7ffffffe + 1) * 2 = 0xfffffffe bytes, which is -2 as a signed 32-bit number. SIZE_MAX - 1
// wraps to 0 when it is rounded up to a multiple of 4. Either result could pass a careless bounds
// check.
INSTANTIATE_TEST_SUITE_P(
        Parcel, PastEndTest,
        ::testing::Values(
                PastEndCase{"int32_empty", {}, [](const Parcel& p) { return p.readInt32() == 0; }},
                PastEndCase{"int32_short", {1, 2}, [](const Parcel& p) { return p.readInt32() == 0; }},
                PastEndCase{"int32_status", {1, 2},
                            [](const Parcel& p) {
                                // The start value 5 shows that a failed read leaves the output
                                // untouched instead of storing 0.
                                int32_t v = 5;
                                return p.readInt32(&v) == NOT_ENOUGH_DATA && v == 5;
                            }},
                PastEndCase{"int64_half", {1, 0, 0, 0}, [](const Parcel& p) { return p.readInt64() == 0; }},
                PastEndCase{"int64_status", {1, 0, 0, 0},
                            [](const Parcel& p) {
                                // Only the status counts here, so the output needs no start value.
                                int64_t v;
                                return p.readInt64(&v) == NOT_ENOUGH_DATA;
                            }},
                PastEndCase{"string8_body_missing", {10, 0, 0, 0, 'a', 'b', 'c', 0},
                            [](const Parcel& p) { return p.readString8().size() == 0; }},
                PastEndCase{"string16_body_missing", {3, 0, 0, 0, 'f', 0},
                            [](const Parcel& p) { return p.readString16().size() == 0; }},
                PastEndCase{"string16_huge_length", {0xfe, 0xff, 0xff, 0x7f, 0, 0, 0, 0},
                            [](const Parcel& p) { return p.readString16().size() == 0; }},
                PastEndCase{"raw_block", {1, 2, 3},
                            [](const Parcel& p) {
                                // Eight bytes asked of three: the read is refused as a whole and
                                // not cut down to what is there.
                                uint8_t b[8];
                                return p.read(b, sizeof b) == NOT_ENOUGH_DATA;
                            }},
                PastEndCase{"raw_block_huge", {1, 2, 3, 4},
                            [](const Parcel& p) { return p.readInplace(SIZE_MAX - 1) == nullptr; }},
                PastEndCase{"cstring_unterminated", {'a', 'b', 'c', 'd'},
                            [](const Parcel& p) { return p.readCString() == nullptr; }},
                PastEndCase{"binder_short", {0x85, '*', 'b', 's'},
                            [](const Parcel& p) { return p.readStrongBinder() == nullptr; }}),
        [](const ::testing::TestParamInfo<PastEndCase>& info) { return std::string(info.param.name); });

// The position may be set past the end without an error. dataAvail() must then be 0 and not the
// wrapped result of the unsigned 4 - 100, which would make later reads look possible.
TEST(ParcelReadTest, PositionBeyondTheEndReadsNothing) {
    std::unique_ptr<Parcel> p(parcelOf({1, 0, 0, 0}));
    p->setDataPosition(100);
    EXPECT_EQ(p->readInt32(), 0);
    EXPECT_EQ(p->dataAvail(), 0u);
    EXPECT_EQ(p->readString8().size(), 0u);
}

TEST(ParcelWriteTest, WritingBeyondTheEndFillsTheGapWithZeros) {
    Parcel p;
    p.writeInt32(0x11111111);
    // Skips bytes 4 to 7, which no write ever touches; they must come out as zeros and not as
    // leftover memory.
    p.setDataPosition(8);
    p.writeInt32(2);
    EXPECT_EQ(hex(bytesOf(p)), hex({0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 2, 0, 0, 0}));
    // Cutting to 4 drops the 2 at offset 8, and growing to 8 again brings back zeros for bytes 4
    // to 7.
    p.setDataSize(4);
    p.setDataSize(8);
    EXPECT_EQ(hex(bytesOf(p)), hex({0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0}));
}

// A local binder with a descriptor of its own, so that checkInterface has something to compare a
// token with.
class Named : public BBinder {
public:
    const String16& getInterfaceDescriptor() const override { return mName; }

private:
    // Held as a member because getInterfaceDescriptor returns a reference, which must stay valid
    // as long as the object.
    const String16 mName{"test.Named"};
};

TEST(ParcelTokenTest, CheckInterfaceAcceptsOnlyItsOwnDescriptor) {
    sp<IBinder> named = new Named();
    struct Case {
        const char* descriptor;
        bool accepted;
    };
    // "test.Name" is a prefix of the real descriptor and "" is a prefix of any, so both would pass
    // if less than the whole string were compared.
    for (const Case& c : {Case{"test.Named", true}, Case{"test.Other", false}, Case{"test.Name", false},
                          Case{"", false}}) {
        Parcel p;
        p.writeInterfaceToken(String16(c.descriptor));
        p.setDataPosition(0);
        EXPECT_EQ(p.checkInterface(named.get()), c.accepted) << c.descriptor;
    }
    Parcel truncated;
    truncated.writeInterfaceToken(String16("test.Named"));
    // Ten bytes keep the leading word, the string length and a single UTF-16 character, so the
    // length promises more than the parcel holds.
    truncated.setDataSize(10);
    truncated.setDataPosition(0);
    EXPECT_FALSE(truncated.checkInterface(named.get()));
    Parcel empty;
    EXPECT_FALSE(empty.checkInterface(named.get()));
}

TEST(ParcelObjectTest, LocalBinderReadsBackAsTheSameObject) {
    sp<IBinder> obj = new BBinder();
    Parcel p;
    p.writeInt32(1);
    p.writeStrongBinder(obj);
    p.writeStrongBinder(nullptr);
    // The null binder takes its 16 bytes but gets no entry in the object table, hence one object
    // for two writes.
    EXPECT_EQ(p.objectsCount(), 1u);
    EXPECT_EQ(p.dataSize(), 4u + 16u + 16u);
    // Offset 4 is where the first object starts, right behind the int32. The second read then
    // continues at offset 20.
    p.setDataPosition(4);
    EXPECT_EQ(p.readStrongBinder(), obj);
    EXPECT_EQ(p.readStrongBinder(), nullptr);

    // Not at an object: a wrong kind reads as null, never as an object.
    p.setDataPosition(0);
    EXPECT_EQ(p.readStrongBinder(), nullptr);
}

TEST(ParcelObjectTest, OverwrittenOrCutObjectsAreGone) {
    sp<IBinder> obj = new BBinder();
    Parcel p;
    p.writeStrongBinder(obj);
    // Offset 4 lies inside the 16 bytes of the object, so its first word stays intact. The write
    // must still remove the table entry, since a half-overwritten object can't be used.
    p.setDataPosition(4);
    p.writeInt32(0);  // over the object's bytes
    EXPECT_EQ(p.objectsCount(), 0u);
    p.setDataPosition(0);
    EXPECT_EQ(p.readStrongBinder(), nullptr);

    Parcel q;
    q.writeStrongBinder(obj);
    // Cuts the object in half; an entry reaching past the new end has to go with it.
    q.setDataSize(8);
    EXPECT_EQ(q.objectsCount(), 0u);
}

TEST(ParcelObjectTest, AppendFromCarriesTheObjectsInside) {
    sp<IBinder> obj = new BBinder();
    Parcel src;
    src.writeInt32(3);
    src.writeStrongBinder(obj);
    Parcel dst;
    dst.writeInt32(9);
    // The object sits at offset 4 in src and lands at offset 8 in dst, so its table entry has to
    // move along with the bytes. ASSERT stops the test here because the checks below mean nothing
    // without the appended data.
    ASSERT_EQ(dst.appendFrom(&src, 0, src.dataSize()), NO_ERROR);
    EXPECT_EQ(dst.objectsCount(), 1u);
    dst.setDataPosition(0);
    EXPECT_EQ(dst.readInt32(), 9);
    EXPECT_EQ(dst.readInt32(), 3);
    EXPECT_EQ(dst.readStrongBinder(), obj);
    // src holds 4 + 16 = 20 bytes; 20 bytes from offset 4 would end at 24, past its end.
    EXPECT_EQ(dst.appendFrom(&src, 4, src.dataSize()), BAD_VALUE);
    // Nothing from an empty parcel (one that never had a buffer) into another.
    Parcel empty, into;
    EXPECT_EQ(into.appendFrom(&empty, 0, 0), NO_ERROR);
    EXPECT_EQ(into.dataSize(), 0u);
}

}  // namespace
