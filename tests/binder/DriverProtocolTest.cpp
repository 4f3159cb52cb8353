// The driver protocol layer: buffers the driver hands us are checked before
// anything in them is followed, parcels widen to the driver's objects and
// back, and (where a binder device exists) a raw exchange between two
// processes: a transaction to the context manager with the caller's identity
// from the driver, its reply and buffer frees, and a death notice.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <binder/Binder.h>

#include "../support/BinderDevice.h"
#include "DriverProtocol.h"
#include "ParcelAccess.h"
#include "WireFormat.h"

using namespace android;
using namespace android::binder_internal;

namespace {

std::vector<uint8_t> bytesOf(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// Zeroing comes first because handle is 32 bits wide in a slot shared with a 64-bit pointer.
// Without the memset, the other half of that slot, the flags and the cookie would carry whatever
// the stack held.
flat_binder_object handleObject(uint32_t type, uint32_t handle) {
    flat_binder_object o;
    memset(&o, 0, sizeof o);
    o.hdr.type = type;
    o.handle = handle;
    return o;
}

// A buffer as the driver would deliver it: an int32, one object, an int32.
struct Delivered {
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
    // The int 7 takes bytes 0 to 3, the 24-byte object 4 to 27 and the int 9 bytes 28 to 31, so
    // the single offset is 4. Data and offsets are separate vectors, which lets a test spoil one
    // and leave the other as it was.
    Delivered(const flat_binder_object& obj) {
        const int32_t a = 7, b = 9;
        data = bytesOf(&a, 4);
        const auto o = bytesOf(&obj, sizeof obj);
        data.insert(data.end(), o.begin(), o.end());
        const auto bb = bytesOf(&b, 4);
        data.insert(data.end(), bb.begin(), bb.end());
        offsets = {4};
    }
};

// Hands the buffer over as raw pointers, so d must outlive the call. The offsets size goes in
// bytes, 8 for one offset, not as a count. The factory bumps made for each binder it creates,
// which shows whether a refusal came before or after objects were built.
status_t parse(const Delivered& d, Parcel* out, std::vector<int>* fds, const char** err, int* made) {
    return parseDriverBuffer(
        d.data.data(), d.data.size(), reinterpret_cast<const uint8_t*>(d.offsets.data()),
        d.offsets.size() * sizeof(binder_size_t),
        [made](const flat_binder_object&) -> sp<IBinder> {
            (*made)++;
            return new BBinder();
        },
        out, fds, err);
}

}  // namespace

TEST(DriverBufferTest, ParcelObjectsWidenToDriverObjectsAndBack) {
    Parcel p;
    p.writeInt32(7);
    sp<IBinder> obj = new BBinder();
    // The parcel's table names the binder; the driver form comes from the flattener.
    ParcelAccess::assign(p, nullptr, 0);
    // Assigning null with length zero empties the parcel, so the leading int is written a second
    // time. The size check further down counts just one int in front of the object.
    p.writeInt32(7);
    const size_t at = p.dataPosition();
    // The slot carries a kind and no identity; it reserves room in the data. Its position, 4, is
    // taken before the write because writing moves the position on, and addObject must name where
    // the slot begins.
    const FlatBinder slot{kFlatBinderKind, 0, 0};
    p.write(&slot, sizeof slot);
    ParcelAccess::addObject(p, at, obj);
    p.writeInt32(9);

    DriverBuffer buf;
    // The flattener ignores the binder it is given and answers with a fixed handle, so a 5 in the
    // finished buffer can have come from this callback alone.
    ASSERT_EQ(NO_ERROR, buildDriverBuffer(
                            p,
                            [](const sp<IBinder>&, flat_binder_object* o) {
                                *o = handleObject(BINDER_TYPE_HANDLE, 5);
                                return true;
                            },
                            &buf));
    // The 16-byte slot has grown to a 24-byte driver object: the buffer is 4 + 24 + 4 = 32 bytes,
    // and the last int has moved from byte 20 to byte 28. The offset stays 4, as nothing before
    // the object changed size.
    ASSERT_EQ(4 + sizeof(flat_binder_object) + 4, buf.data.size());
    ASSERT_EQ(std::vector<binder_size_t>{4}, buf.offsets);
    flat_binder_object back;
    memcpy(&back, buf.data.data() + 4, sizeof back);
    EXPECT_EQ(BINDER_TYPE_HANDLE, back.hdr.type);
    EXPECT_EQ(5u, back.handle);

    Parcel in;
    const char* err = nullptr;
    int made = 0;
    // The object just built goes back in as if delivered, between the same two ints. Reading 7, a
    // binder and 9 in order shows that narrowing kept the neighbours in place.
    Delivered d(back);
    ASSERT_EQ(NO_ERROR, parse(d, &in, nullptr, &err, &made));
    EXPECT_EQ(1, made);
    EXPECT_EQ(4 + sizeof(FlatBinder) + 4, in.dataSize());
    EXPECT_EQ(7, in.readInt32());
    EXPECT_NE(nullptr, in.readStrongBinder());
    EXPECT_EQ(9, in.readInt32());
}

TEST(DriverBufferTest, BadOffsetsAndObjectsAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        std::function<void(Delivered&)> spoil;
    };
    // Some offsets look plausible at first. In the 32-byte buffer, "cut by the end" starts at 24,
    // inside the data, but would end at 48. The huge one is 2^64 - 4, a multiple of four; adding
    // the object's 24 bytes wraps round to 20, which a plain end check would accept.
    const std::vector<Case> cases = {
        {"offset past the end", [](Delivered& d) { d.offsets = {1000}; }},
        {"object cut by the end", [](Delivered& d) { d.offsets = {d.data.size() - 8}; }},
        {"unaligned offset", [](Delivered& d) { d.offsets = {5}; }},
        {"overlapping objects", [](Delivered& d) { d.offsets = {4, 8}; }},
        {"descending offsets", [](Delivered& d) {
             // The buffer grows from 32 to 56 bytes and a second copy of the object lands at 32 to
             // 55. Both objects are then whole and apart, so the order of the offsets, 32 before
             // 4, is what is left to refuse.
             d.data.resize(d.data.size() + sizeof(flat_binder_object));
             memcpy(d.data.data() + 8 + sizeof(flat_binder_object), d.data.data() + 4, sizeof(flat_binder_object));
             d.offsets = {8 + sizeof(flat_binder_object), 4};
         }},
        {"unknown type", [](Delivered& d) { d.data[4] = 0x55; }},
        {"scatter-gather pointer", [](Delivered& d) {
             // The type is the object's first field, so writing four bytes at offset 4 changes the
             // type and nothing else. BINDER_TYPE_PTR is a genuine driver type, unlike the 0x55
             // case.
             const uint32_t t = BINDER_TYPE_PTR;
             memcpy(d.data.data() + 4, &t, 4);
         }},
        {"huge offset", [](Delivered& d) { d.offsets = {~binder_size_t{0} - 3}; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh, well-formed buffer, so its one change is the reason for
        // the refusal.
        Delivered d(handleObject(BINDER_TYPE_HANDLE, 1));
        c.spoil(d);
        Parcel out;
        const char* err = nullptr;
        int made = 0;
        EXPECT_NE(NO_ERROR, parse(d, &out, nullptr, &err, &made)) << c.what;
        EXPECT_NE(nullptr, err) << c.what;
        // A count of zero means the checks ran ahead of the factory. A refusal after that point
        // would already have created a binder.
        EXPECT_EQ(0, made) << c.what;
    }
    // An offsets size that is no whole number of offsets.
    Delivered d(handleObject(BINDER_TYPE_HANDLE, 1));
    Parcel out;
    const char* err = nullptr;
    // Called directly because parse works the size out from the vector and could not produce 5.
    // Five bytes still lie within the 8 that the vector holds.
    EXPECT_NE(NO_ERROR, parseDriverBuffer(d.data.data(), d.data.size(),
                                          reinterpret_cast<const uint8_t*>(d.offsets.data()), 5,
                                          [](const flat_binder_object&) { return sp<IBinder>(); }, &out,
                                          nullptr, &err));
}

TEST(DriverBufferTest, FileDescriptorsAreRefusedAndHandedBackForClosing) {
    binder_fd_object fdo;
    memset(&fdo, 0, sizeof fdo);
    fdo.hdr.type = BINDER_TYPE_FD;
    fdo.fd = 42;
    flat_binder_object obj;
    static_assert(sizeof fdo == sizeof obj, "fd object and flat object share a size");
    // The descriptor form is laid over the flat form so that Delivered can carry it. The 42 is a
    // plain number here; no such descriptor is opened or closed.
    memcpy(&obj, &fdo, sizeof obj);
    Delivered d(obj);
    Parcel out;
    std::vector<int> fds;
    const char* err = nullptr;
    int made = 0;
    EXPECT_NE(NO_ERROR, parse(d, &out, &fds, &err, &made));
    // The driver installs descriptors in the receiving process at delivery, so refusing the buffer
    // does not undo them. The parser therefore reports their numbers even when it fails, and the
    // caller can close them.
    EXPECT_EQ(std::vector<int>{42}, fds);
    EXPECT_EQ(0, made);
}

TEST(DriverReturnTest, ReturnsAreWalkedBySizeAndATruncatedOneEndsTheWalk) {
    CommandWriter w;
    w.put(BR_NOOP);
    w.put(BR_DEAD_BINDER, binder_uintptr_t{77});
    w.put(_IOR('r', 99, uint64_t), uint64_t{1});  // unknown to us: skipped by its size
    w.put(BR_TRANSACTION_COMPLETE);
    // Copied out of the writer so that a stray byte can follow. Four 4-byte codes and two 8-byte
    // payloads come to 32 bytes; the 33rd is too short to be a code.
    std::vector<uint8_t> bytes(w.data(), w.data() + w.size());
    bytes.push_back(0x11);  // a return cut short

    ReturnReader r(bytes.data(), bytes.size());
    std::vector<uint32_t> seen;
    uint32_t cmd;
    const uint8_t* p;
    size_t n;
    while (r.next(&cmd, &p, &n)) {
        seen.push_back(cmd);
        if (cmd == BR_DEAD_BINDER) {
            binder_uintptr_t cookie;
            // Copied, not cast: a payload follows a 4-byte code, so it need not be aligned for a
            // 64-bit value.
            memcpy(&cookie, p, sizeof cookie);
            EXPECT_EQ(77u, cookie);
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{BR_NOOP, BR_DEAD_BINDER, _IOR('r', 99, uint64_t), BR_TRANSACTION_COMPLETE}), seen);
    EXPECT_TRUE(r.truncated());

    const uint8_t half[6] = {0};  // BR_ERROR wants 4 bytes of payload
    uint32_t err = BR_ERROR;
    // Here the code is whole, but one of its four payload bytes is all that follows. The reader
    // must hold the return back, since a caller trusting its size would read past the end.
    std::vector<uint8_t> cut = bytesOf(&err, 4);
    cut.push_back(half[0]);
    ReturnReader r2(cut.data(), cut.size());
    EXPECT_FALSE(r2.next(&cmd, &p, &n));
    EXPECT_TRUE(r2.truncated());
}

// ---- On a binder device: two processes speak the protocol directly.

namespace {

// Reads returns until one of the wanted kinds; copies its payload.
bool readUntil(DriverDevice& dev, CommandWriter& out, std::initializer_list<uint32_t> wanted, uint32_t* got,
               std::vector<uint8_t>* payload) {
    uint8_t in[256];
    // The limit counts exchanges with the driver, so a stream of unwanted returns ends in false
    // instead of looping for good.
    for (int rounds = 0; rounds < 100; rounds++) {
        size_t consumed = 0, n = 0;
        if (dev.writeRead(out.data(), out.size(), &consumed, in, sizeof in, &n) != 0) return false;
        // Drops the commands the driver has taken; otherwise the next round would send them again.
        out.consume(consumed);
        ReturnReader r(in, n);
        uint32_t cmd;
        const uint8_t* p;
        size_t size;
        while (r.next(&cmd, &p, &size)) {
            for (uint32_t w : wanted) {
                if (cmd == w) {
                    *got = cmd;
                    // The payload is copied because in is a local array. Returns ahead of the
                    // wanted one are passed over and those after it in the same read go no
                    // further, so callers list each kind they need to see.
                    payload->assign(p, p + size);
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

TEST(DriverRawTest, TransactionReplyIdentityAndDeathThroughTheDriver) {
    const std::string dev = testsupport::takePrivateBinderDevice();
    if (dev.empty()) GTEST_SKIP() << "no private binder device (runs in tools/vm-test.sh)";

    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    // Taken before the fork so the child can compare it with the sender the driver reports.
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The context manager: answers one call with the caller's pid and uid.
        DriverDevice d;
        // Each process opens the device for itself after the fork, because the driver ties its
        // state and the mapping to the process. The child leaves through _exit, so it does not run
        // on into the test framework; each code marks the step that failed.
        if (!d.open(dev) || d.setContextManager() != 0) _exit(2);
        CommandWriter out;
        out.put(BC_ENTER_LOOPER);
        (void)!write(ready[1], "x", 1);
        uint32_t cmd;
        std::vector<uint8_t> pl;
        if (!readUntil(d, out, {BR_TRANSACTION}, &cmd, &pl)) _exit(3);
        binder_transaction_data tr;
        memcpy(&tr, pl.data(), sizeof tr);
        if (tr.sender_pid != parent || tr.code != 0x42) _exit(4);
        const int32_t answer[3] = {static_cast<int32_t>(tr.sender_pid), static_cast<int32_t>(tr.sender_euid),
                                   static_cast<int32_t>(tr.data_size)};
        binder_transaction_data rep;
        memset(&rep, 0, sizeof rep);
        rep.data_size = sizeof answer;
        rep.data.ptr.buffer = reinterpret_cast<uintptr_t>(answer);
        // The request's buffer can go first: tr is a copy, and the answer lives in a local array.
        // Both commands leave in the readUntil below, and answer must stay alive until then, as
        // rep holds just its address.
        out.put(BC_FREE_BUFFER, static_cast<binder_uintptr_t>(tr.data.ptr.buffer));
        out.put(BC_REPLY, rep);
        if (!readUntil(d, out, {BR_TRANSACTION_COMPLETE}, &cmd, &pl)) _exit(5);
        pause();  // until killed: the caller then hears of its death
        _exit(0);
    }
    char c;
    // Waits for the child's byte, written after it became context manager, so that handle 0 has
    // someone behind it.
    ASSERT_EQ(1, read(ready[0], &c, 1));

    DriverDevice d;
    ASSERT_TRUE(d.open(dev));
    CommandWriter out;
    const int32_t payload = 1234;
    binder_transaction_data tr;
    memset(&tr, 0, sizeof tr);
    tr.target.handle = 0;
    tr.code = 0x42;
    tr.data_size = sizeof payload;
    tr.data.ptr.buffer = reinterpret_cast<uintptr_t>(&payload);
    out.put(BC_TRANSACTION, tr);
    uint32_t cmd = 0;
    std::vector<uint8_t> pl;
    // The two failure returns are listed so that a failed call ends the wait at once.
    // BR_TRANSACTION_COMPLETE arrives as well and is passed over.
    ASSERT_TRUE(readUntil(d, out, {BR_REPLY, BR_DEAD_REPLY, BR_FAILED_REPLY}, &cmd, &pl));
    ASSERT_EQ(BR_REPLY, cmd);
    binder_transaction_data rep;
    memcpy(&rep, pl.data(), sizeof rep);
    ASSERT_EQ(12u, rep.data_size);
    ASSERT_TRUE(d.inMapping(rep.data.ptr.buffer, rep.data_size));
    int32_t answer[3];
    // The reply's data sits in this process's mapping of the device and belongs to the driver
    // until BC_FREE_BUFFER, so it is copied out before that is queued.
    memcpy(answer, reinterpret_cast<const void*>(static_cast<uintptr_t>(rep.data.ptr.buffer)), sizeof answer);
    EXPECT_EQ(getpid(), answer[0]);
    EXPECT_EQ(static_cast<int32_t>(geteuid()), answer[1]);
    EXPECT_EQ(4, answer[2]);
    EXPECT_FALSE(d.inMapping(reinterpret_cast<uintptr_t>(&payload), 4));

    // Hold the manager and ask to hear of its death; then it is killed.
    out.put(BC_FREE_BUFFER, static_cast<binder_uintptr_t>(rep.data.ptr.buffer));
    out.put(BC_INCREFS, uint32_t{0});
    out.put(BC_ACQUIRE, uint32_t{0});
    binder_handle_cookie hc;
    hc.handle = 0;
    hc.cookie = 0xdead;
    out.put(BC_REQUEST_DEATH_NOTIFICATION, hc);
    out.put(BC_ENTER_LOOPER);  // death notices go to looper threads
    size_t consumed = 0, n = 0;
    // A read size of zero sends the commands without waiting for returns. The references and the
    // death request are thus with the driver before the child is killed.
    ASSERT_EQ(0, d.writeRead(out.data(), out.size(), &consumed, nullptr, 0, &n));
    out.consume(consumed);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(readUntil(d, out, {BR_DEAD_BINDER}, &cmd, &pl));
    binder_uintptr_t cookie;
    memcpy(&cookie, pl.data(), sizeof cookie);
    EXPECT_EQ(0xdeadu, cookie);
    // Acknowledges the notice, then gives the references back in the reverse order of taking them,
    // strong before weak.
    out.put(BC_DEAD_BINDER_DONE, cookie);
    out.put(BC_RELEASE, uint32_t{0});
    out.put(BC_DECREFS, uint32_t{0});
    ASSERT_EQ(0, d.writeRead(out.data(), out.size(), &consumed, nullptr, 0, &n));
}
