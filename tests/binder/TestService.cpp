// Proxy, stub and implementation of the test interface.
#include "TestService.h"
#include "Waits.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <binder/IPCThreadState.h>

namespace android {

// Caller's side of the interface. Each method writes the token, then the arguments in the order in
// which BnTestService::onTransact reads them; a change on one side needs the same change on the
// other. The status of transact is not passed on: a method returns what it can read from the
// reply, and an empty reply reads as 0.
class BpTestService : public BpInterface<ITestService> {
public:
    explicit BpTestService(const sp<IBinder>& impl) : BpInterface<ITestService>(impl) {}

    int32_t echo(int32_t v) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        data.writeInt32(v);
        remote()->transact(ECHO, data, &reply);
        return reply.readInt32();
    }
    int32_t callBack(const sp<ITestService>& peer, int32_t depth) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        data.writeStrongBinder(IInterface::asBinder(peer));
        data.writeInt32(depth);
        remote()->transact(CALL_BACK, data, &reply);
        return reply.readInt32();
    }
    // One-way: there is no reply, and the call returns without waiting for the service to record
    // the pair.
    void record(int32_t sender, int32_t seq) override {
        Parcel data;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        data.writeInt32(sender);
        data.writeInt32(seq);
        remote()->transact(RECORD, data, nullptr, IBinder::FLAG_ONEWAY);
    }
    // One-way, because the service blocks in hold() until letGo() comes; a caller waiting for a
    // reply could not send that letGo() from the same thread.
    void hold() override {
        Parcel data;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        remote()->transact(HOLD, data, nullptr, IBinder::FLAG_ONEWAY);
    }
    int32_t letGo() override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        remote()->transact(LET_GO, data, &reply);
        return reply.readInt32();
    }
    std::vector<std::pair<int32_t, int32_t>> recorded() override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        remote()->transact(GET_RECORDED, data, &reply);
        std::vector<std::pair<int32_t, int32_t>> out;
        const int32_t n = reply.readInt32();
        // The count comes from the other process, so the loop also stops when less than one pair
        // of 8 bytes is left. A count of 3 with 16 bytes behind it gives two pairs.
        for (int32_t i = 0; i < n && reply.dataAvail() >= 8; i++) {
            // Read in a statement of its own: C++ does not fix the order in which function
            // arguments are evaluated, so two reads inside one call could swap the pair.
            const int32_t s = reply.readInt32();
            out.emplace_back(s, reply.readInt32());
        }
        return out;
    }
    int32_t sleepMs(int32_t ms) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        data.writeInt32(ms);
        remote()->transact(SLEEP, data, &reply);
        return reply.readInt32();
    }
    void caller(int32_t* pid, int32_t* uid) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        remote()->transact(GET_CALLER, data, &reply);
        *pid = reply.readInt32();
        *uid = reply.readInt32();
    }
    // The reply stays empty, but passing one makes the call two-way, so a successful store has
    // finished before the caller goes on, for example to stored().
    void store(const sp<IBinder>& b) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        data.writeStrongBinder(b);
        remote()->transact(STORE, data, &reply);
    }
    sp<IBinder> stored() override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        remote()->transact(GET_STORED, data, &reply);
        return reply.readStrongBinder();
    }
    int32_t callStored(int32_t v) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        data.writeInt32(v);
        remote()->transact(CALL_STORED, data, &reply);
        return reply.readInt32();
    }
    int32_t storedCaller() override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        remote()->transact(STORED_CALLER, data, &reply);
        return reply.readInt32();
    }
    int32_t echoBytes(const std::vector<uint8_t>& in) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        // write() adds padding but no length, so the count has to go first for the receiver to
        // know where the bytes end.
        data.writeInt32(static_cast<int32_t>(in.size()));
        data.write(in.data(), in.size());
        remote()->transact(ECHO_BYTES, data, &reply);
        return reply.readInt32();
    }

    int32_t relay(const sp<ITestService>& peer, int32_t depth) override {
        Parcel data, reply;
        data.writeInterfaceToken(ITestService::getInterfaceDescriptor());
        data.writeStrongBinder(IInterface::asBinder(peer));
        data.writeInt32(depth);
        remote()->transact(RELAY, data, &reply);
        return reply.readInt32();
    }
};

// Defines the descriptor and the conversion behind interface_cast, which creates a BpTestService
// for a remote binder; that class must therefore be complete above this line.
IMPLEMENT_META_INTERFACE(TestService, "test.ITestService")

status_t BnTestService::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // Codes outside the range go to BBinder before the token check, since the general binder
    // requests handled there don't carry this interface's token. The test relies on ECHO being the
    // lowest code and MIRROR the highest.
    if (code < ECHO || code > MIRROR) return BBinder::onTransact(code, data, reply, flags);
    // This also moves the position past the token, so the reads in the cases below start at the
    // first argument.
    if (!data.checkInterface(this)) return PERMISSION_DENIED;
    switch (code) {
        case ECHO:
            reply->writeInt32(echo(data.readInt32()));
            return NO_ERROR;
        case CALL_BACK: {
            // The binder is taken out first, in its own statement, because the proxy wrote it in
            // front of depth and the order of reads within one call is not fixed.
            sp<ITestService> peer = interface_cast<ITestService>(data.readStrongBinder());
            reply->writeInt32(callBack(peer, data.readInt32()));
            return NO_ERROR;
        }
        case HOLD:
            hold();
            return NO_ERROR;
        case LET_GO:
            reply->writeInt32(letGo());
            return NO_ERROR;
        case RECORD: {
            const int32_t sender = data.readInt32();
            record(sender, data.readInt32());
            return NO_ERROR;
        }
        case GET_RECORDED: {
            // recorded() returns a copy, so the count and the pairs agree even when more records
            // arrive while the reply is written.
            const auto list = recorded();
            reply->writeInt32(static_cast<int32_t>(list.size()));
            for (const auto& [s, q] : list) {
                reply->writeInt32(s);
                reply->writeInt32(q);
            }
            return NO_ERROR;
        }
        case SLEEP:
            reply->writeInt32(sleepMs(data.readInt32()));
            return NO_ERROR;
        case GET_CALLER: {
            int32_t pid = 0, uid = 0;
            caller(&pid, &uid);
            reply->writeInt32(pid);
            reply->writeInt32(uid);
            return NO_ERROR;
        }
        case STORE:
            store(data.readStrongBinder());
            return NO_ERROR;
        case GET_STORED:
            reply->writeStrongBinder(stored());
            return NO_ERROR;
        case CALL_STORED:
            reply->writeInt32(callStored(data.readInt32()));
            return NO_ERROR;
        case STORED_CALLER:
            reply->writeInt32(storedCaller());
            return NO_ERROR;
        case ECHO_BYTES: {
            const int32_t n = data.readInt32();
            // The count is checked against what the parcel still holds before memory is allocated
            // for it. A negative or too large count gives an empty vector, and the answer is then
            // 0.
            std::vector<uint8_t> in(n > 0 && static_cast<size_t>(n) <= data.dataAvail() ? n : 0);
            data.read(in.data(), in.size());
            reply->writeInt32(echoBytes(in));
            return NO_ERROR;
        }
        case RELAY: {
            sp<ITestService> peer = interface_cast<ITestService>(data.readStrongBinder());
            reply->writeInt32(relay(peer, data.readInt32()));
            return NO_ERROR;
        }
        case MIRROR: {
            const int32_t n = data.readInt32();
            // Points into data without copying. A negative count never reaches the cast, where -1
            // would turn into a huge size; it takes the null path and ends in BAD_VALUE, as does a
            // count beyond the end.
            const void* bytes = n >= 0 ? data.readInplace(static_cast<size_t>(n)) : nullptr;
            if (bytes == nullptr) return BAD_VALUE;
            reply->writeInt32(n);
            reply->write(bytes, static_cast<size_t>(n));
            // The binder stands behind the bytes and their padding, which readInplace has already
            // skipped. The status of this last write becomes the result of the transaction.
            return reply->writeStrongBinder(data.readStrongBinder());
        }
    }
    return UNKNOWN_TRANSACTION;
}

// The kernel's thread id, which tells apart the threads that served calls.
static pid_t tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Notes the serving thread for threads(). The answer differs from the argument, so a caller can
// see that the value was really worked on: 4 comes back as 5.
int32_t TestService::echo(int32_t v) {
    std::lock_guard<std::mutex> lock(mLock);
    mThreads.push_back(tid());
    return v + 1;
}

// Two objects call each other in turn, each passing itself as the next peer, until depth reaches
// 0. The innermost call returns 100 and each level on the way back adds 1, so depth 3 between two
// such services gives 103 when all calls succeed.
int32_t TestService::callBack(const sp<ITestService>& peer, int32_t depth) {
    {
        // The inner block releases the lock before the nested call. The peer calls back into this
        // object, which takes mLock again, and a std::mutex held across that call would deadlock.
        std::lock_guard<std::mutex> lock(mLock);
        mThreads.push_back(tid());
    }
    if (depth <= 0 || peer == nullptr) return 100;
    return peer->callBack(this, depth - 1) + 1;
}

void TestService::record(int32_t sender, int32_t seq) {
    // Sleeps before taking the lock: if 7 and 8 were served at the same time, 8 would be stored
    // first.
    if (seq % 7 == 0) usleep(50);  // uneven work, so that reordering would show
    std::lock_guard<std::mutex> lock(mLock);
    mRecorded.emplace_back(sender, seq);
}

// Holds and releases are counted, so that a letGo can never end a hold that
// is already on its way out and leave the next one waiting.
void TestService::hold() {
    std::unique_lock<std::mutex> lock(mLock);
    // The hold takes a number and waits for that many releases. With 4 begun and 4 ended it
    // becomes number 5; if number 6 joins, the first letGo raises mHoldsEnded to 5 and frees only
    // number 5.
    const uint64_t mine = ++mHoldsBegun;
    // Wakes a letGo() that came before this hold. It can go on once wait_for below gives up the
    // lock.
    mHoldChanged.notify_all();
    mHoldChanged.wait_for(lock, testsupport::kEventTimeout, [&] { return mHoldsEnded >= mine; });
}

int32_t TestService::letGo() {
    std::unique_lock<std::mutex> lock(mLock);
    // A one-way hold may still be on its way when letGo arrives, so this waits for one to begin.
    // If none does within the time limit, the answer is 0 and no count changes.
    const bool waiting = mHoldChanged.wait_for(lock, testsupport::kEventTimeout,
                                               [&] { return mHoldsBegun > mHoldsEnded; });
    if (!waiting) return 0;
    mHoldsEnded++;
    // Holds and releases wait on the same condition variable with different predicates, so all are
    // woken and each checks its own.
    mHoldChanged.notify_all();
    return 1;
}

std::vector<std::pair<int32_t, int32_t>> TestService::recorded() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRecorded;
}

int32_t TestService::sleepMs(int32_t ms) {
    // usleep takes microseconds, so 20 ms becomes 20000. No lock is held, and other calls can be
    // served meanwhile.
    usleep(static_cast<useconds_t>(ms) * 1000);
    return ms;
}

// The caller's identity belongs to the thread that serves the transaction, so it has to be read on
// that thread, during the call.
void TestService::caller(int32_t* pid, int32_t* uid) {
    *pid = IPCThreadState::self()->getCallingPid();
    *uid = static_cast<int32_t>(IPCThreadState::self()->getCallingUid());
}

void TestService::store(const sp<IBinder>& b) {
    sp<IBinder> old;  // dropped outside the lock
    // Locals are destroyed in reverse order: the lock goes first, then old. If old held the last
    // reference, the destructor of that object runs without mLock and can't block on it.
    std::lock_guard<std::mutex> lock(mLock);
    old = mStored;
    mStored = b;
}

sp<IBinder> TestService::stored() {
    std::lock_guard<std::mutex> lock(mLock);
    return mStored;
}

// stored() hands out its own reference and has released the lock on return, so the stored object
// may call back here during echo. With nothing stored the answer is -1.
int32_t TestService::callStored(int32_t v) {
    sp<ITestService> s = interface_cast<ITestService>(stored());
    return s != nullptr ? s->echo(v) : -1;
}

// Returns the pid that the stored object sees as its caller, not the pid of whoever called this
// method; -1 when nothing is stored.
int32_t TestService::storedCaller() {
    sp<ITestService> s = interface_cast<ITestService>(stored());
    if (s == nullptr) return -1;
    int32_t pid = 0, uid = 0;
    s->caller(&pid, &uid);
    return pid;
}

int32_t TestService::echoBytes(const std::vector<uint8_t>& in) { return static_cast<int32_t>(in.size()); }

// Starts the callBack chain from the stored object instead of this one, which brings a further
// object into the nested calls. The result follows the same count, so depth 2 gives 102 when
// stored object and peer both count like callBack above.
int32_t TestService::relay(const sp<ITestService>& peer, int32_t depth) {
    sp<ITestService> s = interface_cast<ITestService>(stored());
    return s != nullptr ? s->callBack(peer, depth) : -1;
}

// One entry for each echo and callBack, in the order they took the lock; a thread that served
// several calls appears several times.
std::vector<pid_t> TestService::threads() {
    std::lock_guard<std::mutex> lock(mLock);
    return mThreads;
}

}  // namespace android
