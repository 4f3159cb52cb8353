// The frame decoder on its own: what a peer's bytes become, frame by frame,
// and the error (and its logged line) for each way a frame can be wrong.
#include <gtest/gtest.h>

#include <string>

#include "FrameDecoder.h"
#include "WireBytes.h"
#include "WireFormat.h"

using namespace android;
using namespace android::binder_internal;
using testsupport::Bytes;
using testsupport::i32;
using testsupport::i64;
using testsupport::operator+;

namespace {

// The length counts the body alone, not the 8 header bytes: a greeting's two ints give a length of
// 8 and a frame of 16 bytes.
Bytes frame(uint32_t command, const Bytes& body) { return i32({int64_t(body.size()), command}) + body; }

// The default makes a greeting the decoder accepts; passing another magic changes that one field
// and leaves the length and version right.
Bytes hello(uint32_t magic = kHelloMagic) { return frame(CMD_HELLO, i32({magic, kProtocolVersion})); }

// A call's header: token 7, code 1, then the given fields.
Bytes callHeader(uint32_t flags, uint32_t seq, uint32_t chainCount, uint32_t dataSize, uint32_t objectCount) {
    // The header is 8 + 8 * 4 = 40 bytes. The counts are written as given and not checked against
    // what follows, so a case can announce 8 data bytes and append 4, or claim 17 chain links and
    // really supply 17 * 8 bytes, leaving the count itself to be refused.
    return i64(7) + i32({1, flags, seq, 0, chainCount, dataSize, objectCount, 0});
}

Bytes flatBinder(uint32_t kind, int32_t owner) { return i32({kind, owner}) + i64(99); }

// The parameters change the object's description, not its place: it stays at bytes 4 to 19 of the
// data, between two ints. Offset 4 is therefore right, 2 is misaligned, and 12 is aligned but
// would need 12 + 16 = 28 bytes of 24. The body runs header, chain link, data, offset: 40 + 8 + 24
// + 4 = 76 bytes.
Bytes callWithObject(uint32_t offset, uint32_t kind, int32_t owner) {
    const Bytes data = i32({0}) + flatBinder(kind, owner) + i32({0});  // 24 bytes
    return frame(CMD_TRANSACTION, callHeader(0, 1, 1, 24, 1) + i32({1, 2}) + data + i32({offset}));
}

struct DecodeCase {
    const char* name;
    Bytes bytes;
    // What the connection has been through before these bytes arrive. The same frame can be fine
    // in one state and an error in another.
    DecodeState state;
    DecodeResult result;
    DecodeError error;
    // Null where the decoder merely wants more bytes, as there is no error to describe.
    const char* logged;  // the line the connection is dropped with
};

// Lets a failing case show its name; without it the framework would fall back to dumping the
// struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

constexpr DecodeState kNew{false, false};
constexpr DecodeState kGreeted{true, false};
// A lane is greeted too, so the lane cases are refused for the lane's own rules and not for a
// missing greeting.
constexpr DecodeState kLane{true, true};

class FrameDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

// Result and error are checked apart because an incomplete frame is no error: "body_not_all_there"
// announces 8 body bytes and brings 4, and must yield kIncomplete with kNone. "oversized" has no
// body either, yet fails at once, since waiting for it would be pointless.
TEST_P(FrameDecoderTest, SaysWhatIsWrong) {
    const DecodeCase& c = GetParam();
    DecodedFrame f;
    size_t used = 0;
    DecodeError error = DecodeError::kNone;
    EXPECT_EQ(decodeFrame(c.bytes.data(), c.bytes.size(), c.state, &f, &used, &error), c.result);
    EXPECT_EQ(error, c.error);
    if (c.logged != nullptr) {
        EXPECT_STREQ(describe(error), c.logged);
    }
}

const uint32_t kOneway = IBinder::FLAG_ONEWAY;
// A full 16-byte reference body, so on a lane it is refused for where it came and not for its
// shape. The short case sends 4 bytes instead.
const Bytes kRef = i64(5) + i32({1, 0});

INSTANTIATE_TEST_SUITE_P(
        Frames, FrameDecoderTest,
        ::testing::Values(
                DecodeCase{"header_not_all_there", i32({8}), kNew, DecodeResult::kIncomplete, DecodeError::kNone,
                           nullptr},
                DecodeCase{"body_not_all_there", i32({8, CMD_HELLO, int64_t(kHelloMagic)}), kNew,
                           DecodeResult::kIncomplete, DecodeError::kNone, nullptr},
                // Refused from the header alone, before its body could ever come.
                DecodeCase{"oversized", i32({0x7fffffff, CMD_TRANSACTION}), kGreeted, DecodeResult::kError,
                           DecodeError::kOversizedFrame, "oversized frame"},
                DecodeCase{"call_before_greeting", frame(CMD_TRANSACTION, callHeader(0, 1, 0, 0, 0)), kNew,
                           DecodeResult::kError, DecodeError::kNoGreeting, "no greeting"},
                DecodeCase{"foreign_greeting", hello(0x12345678), kNew, DecodeResult::kError,
                           DecodeError::kUnknownProtocol, "unknown protocol"},
                DecodeCase{"unknown_command", frame(99, {}), kGreeted, DecodeResult::kError,
                           DecodeError::kUnknownCommand, "unknown command"},
                DecodeCase{"short_call", frame(CMD_TRANSACTION, i32({1, 2})), kGreeted, DecodeResult::kError,
                           DecodeError::kShortTransaction, "short transaction"},
                DecodeCase{"call_sizes_disagree", frame(CMD_TRANSACTION, callHeader(0, 1, 0, 8, 0) + i32({1})),
                           kGreeted, DecodeResult::kError, DecodeError::kMalformedTransaction,
                           "malformed transaction"},
                DecodeCase{"chain_too_long", frame(CMD_TRANSACTION, callHeader(0, 1, 17, 0, 0) + Bytes(17 * 8)),
                           kGreeted, DecodeResult::kError, DecodeError::kMalformedTransaction,
                           "malformed transaction"},
                DecodeCase{"call_without_seq", frame(CMD_TRANSACTION, callHeader(0, 0, 0, 0, 0)), kGreeted,
                           DecodeResult::kError, DecodeError::kCallWithoutSequence, "call without sequence number"},
                DecodeCase{"oneway_on_lane", frame(CMD_TRANSACTION, callHeader(kOneway, 0, 0, 0, 0)), kLane,
                           DecodeResult::kError, DecodeError::kOnewayOnLane, "one-way call on a lane"},
                DecodeCase{"ref_on_lane", frame(CMD_RELEASE, kRef), kLane, DecodeResult::kError,
                           DecodeError::kNotOnLane, "frame not carried by a lane"},
                DecodeCase{"short_reply", frame(CMD_REPLY, i32({1})), kGreeted, DecodeResult::kError,
                           DecodeError::kShortReply, "short reply"},
                DecodeCase{"reply_sizes_disagree", frame(CMD_REPLY, i32({1, 0, 4, 0})), kGreeted,
                           DecodeResult::kError, DecodeError::kMalformedReply, "malformed reply"},
                DecodeCase{"lane_with_body", frame(CMD_LANE, i32({0})), kGreeted, DecodeResult::kError,
                           DecodeError::kMalformedLane, "malformed lane frame"},
                DecodeCase{"short_ref", frame(CMD_CLAIM, i32({5})), kGreeted, DecodeResult::kError,
                           DecodeError::kMalformedRef, "malformed reference frame"},
                DecodeCase{"object_misaligned", callWithObject(2, kFlatBinderKind, 1), kGreeted,
                           DecodeResult::kError, DecodeError::kBadObjectOffset, "bad object offset"},
                DecodeCase{"object_past_the_data", callWithObject(12, kFlatBinderKind, 1), kGreeted,
                           DecodeResult::kError, DecodeError::kBadObjectOffset, "bad object offset"},
                DecodeCase{"object_of_another_kind", callWithObject(4, 0x1234, 1), kGreeted,
                           DecodeResult::kError, DecodeError::kBadObject, "bad object"},
                DecodeCase{"object_without_owner", callWithObject(4, kFlatBinderKind, 0), kGreeted,
                           DecodeResult::kError, DecodeError::kBadObject, "bad object"}),
        [](const auto& info) { return std::string(info.param.name); });

// Frames one after another, as a reader takes them from one read: the
// greeting, a call with its chain and an object, a one-way call, a reply.
TEST(FrameDecoderStream, DecodesFrameAfterFrame) {
    const Bytes call = callWithObject(4, kFlatBinderKind, 1);
    const Bytes oneway = frame(CMD_TRANSACTION, callHeader(kOneway, 0, 0, 4, 0) + i32({42}));
    const Bytes reply = frame(CMD_REPLY, i32({1, -1, 0, 0}));
    // The frames are 16, 84, 52 and 24 bytes long, so they start at 0, 16, 100 and 152, and the
    // loop ends at 176.
    const Bytes all = hello() + call + oneway + reply;

    DecodeState state;
    // One frame object serves the whole stream on purpose, so that anything a decode fails to
    // reset shows up in the next one.
    DecodedFrame f;
    size_t off = 0;
    std::vector<DecodedFrame::Kind> kinds;
    while (off < all.size()) {
        size_t used = 0;
        DecodeError error = DecodeError::kNone;
        // The decoder is given all the bytes left, not one frame's worth, and must stop at the
        // frame's end by its length. An assertion is used because after a failure used could not
        // be relied on to move forward.
        ASSERT_EQ(decodeFrame(all.data() + off, all.size() - off, state, &f, &used, &error), DecodeResult::kFrame)
                << describe(error) << " at " << off;
        kinds.push_back(f.kind);
        switch (kinds.size()) {
            case 1:
                // Keeping the state is the caller's job. Without this step the call that follows
                // would be refused with kNoGreeting.
                state.greeted = true;
                break;
            case 2:
                EXPECT_EQ(used, call.size());
                EXPECT_EQ(f.call.chainCount, 1u);
                EXPECT_EQ(f.dataSize, 24u);
                // The data pointer leads into the input itself, here at 16 + 8 + 40 + 8 = 72, and
                // not to a copy. The input must therefore stay in place as long as the frame's
                // data is used.
                EXPECT_EQ(f.data, all.data() + off + 8 + sizeof(TransactionHeader) + sizeof(ChainLink));
                // Asserted, not expected, because the next line indexes the vector.
                ASSERT_EQ(f.offsets.size(), 1u);
                EXPECT_EQ(f.offsets[0], 4u);
                break;
            case 3:
                // Nothing of the call before stays with the frame.
                EXPECT_EQ(f.call.flags, kOneway);
                EXPECT_EQ(f.dataSize, 4u);
                // The call before left one offset and 24 data bytes, so a stale offset would point
                // to an object this 4-byte call does not have.
                EXPECT_TRUE(f.offsets.empty());
                break;
            case 4:
                EXPECT_EQ(f.reply.seq, 1u);
                // A negative status is part of what the peer says, not a decoding failure: the
                // frame still comes out as kFrame.
                EXPECT_EQ(f.reply.status, -1);
                EXPECT_EQ(f.dataSize, 0u);
                break;
        }
        off += used;
    }
    // The one-way call has the same kind as the two-way one; its flags tell them apart.
    EXPECT_EQ(kinds, (std::vector<DecodedFrame::Kind>{DecodedFrame::Kind::kHello, DecodedFrame::Kind::kTransaction,
                                                      DecodedFrame::Kind::kTransaction, DecodedFrame::Kind::kReply}));
}

}  // namespace
