// The kernel driver transport. Each thread keeps its own command and return
// buffers; commands that need not leave at once (buffer frees, reference
// acknowledgements) ride along with the thread's next BINDER_WRITE_READ.
#include "DriverTransport.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CallingContext.h"
#include "ParcelAccess.h"

namespace android {
namespace binder_internal {

// Carries calls, replies and reference traffic between this process and the kernel driver.
// transact queues a BC_TRANSACTION and sits in waitForResponse, which reads returns and hands what
// is not its answer to executeReturn, so an incoming call can run on a thread that waits for its
// own reply. Pool threads read in joinThreadPool and use the same executeReturn;
// executeTransaction runs the target and sendReply answers. Queued commands and unread returns
// live in one DriverThread per thread and need no lock, while mLock guards the context manager's
// object and flag.
struct DriverThread {
    CommandWriter out;
    uint8_t in[256];
    size_t inPos = 0;
    size_t inSize = 0;
    bool exited = false;
    // Queued commands the driver waits for (reference acknowledgements):
    // sent before the thread goes quiet.
    bool urgent = false;

    ~DriverThread();
};

namespace {
DriverTransport* gDriver = nullptr;
thread_local DriverThread tThread;
}  // namespace

DriverThread::~DriverThread() {
    if (gDriver != nullptr && !exited) gDriver->threadExit(*this);
}

std::string DriverTransport::devicePath() {
    const char* v = getenv("BINDER_DEVICE");
    return v != nullptr && *v != '\0' ? v : "/dev/binder";
}

DriverTransport::DriverTransport() : mPid(getpid()) {}

DriverTransport::~DriverTransport() {
    // Never reached: the process state lives as long as the process.
}

bool DriverTransport::open(const std::string& path) {
    mOpen = mDevice.open(path);
    if (mOpen) {
        mDevice.setMaxThreads(static_cast<uint32_t>(mPool.max()));
        gDriver = this;
    }
    return mOpen;
}

DriverThread& DriverTransport::thread() { return tThread; }

void DriverTransport::threadExit(DriverThread& t) {
    t.exited = true;
    // Queued frees and releases go out first: after BINDER_THREAD_EXIT the driver drops its state
    // for this thread, and commands still in out would be lost with it.
    if (!t.out.empty()) talk(t, false);
    int32_t unused = 0;
    ioctl(mDevice.fd(), BINDER_THREAD_EXIT, &unused);
}

void DriverTransport::flushCommands() {
    DriverThread& t = thread();
    if (mOpen && !t.out.empty()) talk(t, false);
}

int DriverTransport::talk(DriverThread& t, bool doRead) {
    if (!mOpen) return -EBADF;
    // Returns left unread from the last call are served before more are read.
    const bool read = doRead && t.inPos >= t.inSize;
    if (!read && t.out.empty()) return 0;
    size_t consumed = 0, got = 0;
    const int rc = mDevice.writeRead(t.out.data(), t.out.size(), &consumed, t.in, read ? sizeof t.in : 0, &got);
    // Only the bytes the driver took are dropped, also when the call failed; the rest stay at the
    // front for the next talk. urgent falls only once nothing is left.
    t.out.consume(consumed);
    if (t.out.empty()) t.urgent = false;
    if (read) {
        t.inPos = 0;
        t.inSize = got;
    }
    return rc;
}

bool DriverTransport::nextReturn(DriverThread& t, uint32_t* cmd, const uint8_t** payload, size_t* size) {
    // A fresh reader starts at the first unread byte each time, so the position lives in t alone
    // and a nested wait on this thread carries on from it. A 16-byte payload moves inPos by 20.
    ReturnReader r(t.in + t.inPos, t.inSize - t.inPos);
    if (!r.next(cmd, payload, size)) {
        if (r.truncated()) {
            __android_log_print(ANDROID_LOG_WARN, "binder", "driver return cut short, %zu bytes dropped\n",
                                t.inSize - t.inPos);
        }
        // This covers a cut-off tail as well: if it were kept, the wait loops would go on seeing
        // unread bytes and not read again.
        t.inPos = t.inSize;
        return false;
    }
    t.inPos += sizeof(uint32_t) + *size;
    return true;
}

// Loops until the answer it was asked for. With wantReply it passes over BR_TRANSACTION_COMPLETE
// and ends at BR_REPLY; without it, for one-way calls and for the replies of sendReply, the
// completion is the end. A dead, failed or frozen reply ends it either way. Other returns are
// executed inside the loop, so it can be entered again on the same thread before it returns.
status_t DriverTransport::waitForResponse(DriverThread& t, Parcel* reply, bool wantReply) {
    for (;;) {
        if (t.inPos >= t.inSize) {
            const int rc = talk(t, true);
            if (rc < 0) return rc == -EBADF ? DEAD_OBJECT : FAILED_TRANSACTION;
            continue;
        }
        uint32_t cmd;
        const uint8_t* p;
        size_t n;
        if (!nextReturn(t, &cmd, &p, &n)) continue;
        switch (cmd) {
            case BR_TRANSACTION_COMPLETE:
                if (!wantReply) return NO_ERROR;
                break;
            case BR_DEAD_REPLY:
                return DEAD_OBJECT;
            case BR_FAILED_REPLY:
            case BR_FROZEN_REPLY:
                return FAILED_TRANSACTION;
            case BR_REPLY: {
                binder_transaction_data tr;
                memcpy(&tr, p, sizeof tr);
                status_t status = NO_ERROR;
                if ((tr.flags & TF_STATUS_CODE) != 0) {
                    int32_t code = FAILED_TRANSACTION;
                    // A status reply carries its code in the buffer. If the buffer is too short or
                    // lies outside the mapping, the preset FAILED_TRANSACTION stands.
                    if (tr.data_size >= sizeof code && mDevice.inMapping(tr.data.ptr.buffer, sizeof code)) {
                        memcpy(&code, reinterpret_cast<const void*>(static_cast<uintptr_t>(tr.data.ptr.buffer)),
                               sizeof code);
                    }
                    // A status reply does not count as success: a code of 0 becomes
                    // FAILED_TRANSACTION, since no parcel was read to go with it.
                    status = code == NO_ERROR ? FAILED_TRANSACTION : code;
                } else if (reply != nullptr) {
                    const char* err = nullptr;
                    status = readParcel(t, tr, reply, &err);
                    if (status != NO_ERROR) {
                        __android_log_print(ANDROID_LOG_WARN, "binder", "refused reply: %s\n", err);
                        reply->freeData();
                    }
                }
                // Queued for refused and status replies as well, because a reply's buffer takes
                // room in the mapping until it is freed. readParcel has built its own bytes by
                // now, so the mapping is no longer needed.
                t.out.put(BC_FREE_BUFFER, static_cast<binder_uintptr_t>(tr.data.ptr.buffer));
                if (wantReply) return status;
                break;
            }
            default:
                executeReturn(t, cmd, p, n);
                break;
        }
    }
}

status_t DriverTransport::readParcel(DriverThread& t, const binder_transaction_data& tr, Parcel* out,
                                     const char** err) {
    const uint64_t data = tr.data.ptr.buffer;
    const uint64_t offsets = tr.data.ptr.offsets;
    if (!mDevice.inMapping(data, tr.data_size) || (tr.offsets_size != 0 && !mDevice.inMapping(offsets, tr.offsets_size))) {
        *err = "buffer outside the receive mapping";
        return BAD_VALUE;
    }
    std::vector<int> fds;
    const status_t st = parseDriverBuffer(
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(data)), tr.data_size,
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(offsets)), tr.offsets_size,
        [&](const flat_binder_object& obj) { return mObjects.unflatten(t.out, obj); }, out, &fds, err);
    // File descriptors do not travel here; those the driver installed are closed.
    for (int fd : fds) close(fd);
    return st;
}

bool DriverTransport::flatten(const sp<IBinder>& binder, FlatBinder* out) {
    flat_binder_object obj;
    if (binder == nullptr || !mObjects.flatten(binder, &obj)) return false;
    out->kind = kFlatBinderKind;
    out->ownerPid = obj.hdr.type == BINDER_TYPE_BINDER ? static_cast<uint32_t>(mPid) : 0;
    out->token = obj.hdr.type == BINDER_TYPE_BINDER ? obj.binder : obj.handle;
    return true;
}

status_t DriverTransport::transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                                   uint32_t flags) {
    if (!mOpen) return DEAD_OBJECT;
    const size_t objects = ParcelAccess::objectCount(data);
    // The offsets array counts toward the limit with 8 bytes per object. A parcel of 1048568 bytes
    // with one object just fits; with two objects it is refused.
    if (data.dataSize() + objects * sizeof(binder_size_t) > kDriverMaxTransactionBytes) return FAILED_TRANSACTION;
    DriverBuffer buf;
    if (buildDriverBuffer(data, [this](const sp<IBinder>& b, flat_binder_object* o) { return mObjects.flatten(b, o); },
                          &buf) != NO_ERROR) {
        return BAD_VALUE;
    }
    const bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
    binder_transaction_data tr;
    memset(&tr, 0, sizeof tr);
    tr.target.handle = static_cast<uint32_t>(handle);
    tr.code = code;
    tr.flags = oneway ? TF_ONE_WAY : 0;
    tr.data_size = buf.data.size();
    tr.offsets_size = buf.offsets.size() * sizeof(binder_size_t);
    // tr holds raw pointers into buf, so buf has to stay alive until waitForResponse has let the
    // driver read them.
    tr.data.ptr.buffer = reinterpret_cast<uintptr_t>(buf.data.data());
    tr.data.ptr.offsets = reinterpret_cast<uintptr_t>(buf.offsets.data());
    if (mTrace.enabled()) {
        mTrace.line("send-call", 0, 0, static_cast<uint64_t>(handle), code, flags, nullptr, data.data(), data.dataSize());
    }
    DriverThread& t = thread();
    t.out.put(BC_TRANSACTION, tr);
    Parcel scratch;
    Parcel* into = reply != nullptr ? reply : &scratch;
    if (!oneway) into->freeData();
    const status_t st = waitForResponse(t, oneway ? nullptr : into, !oneway);
    // Acknowledgements queued while waiting are pushed out now, as this thread may not talk to the
    // driver again for a long time. Mere buffer frees do not set urgent and wait for the next
    // write.
    if (t.urgent) {
        t.urgent = false;
        talk(t, false);
    }
    // The buffer was copied by the driver when it took the command; nothing
    // of it may stay queued once it goes out of scope.
    if (!oneway && reply != nullptr) {
        if (mTrace.enabled()) {
            mTrace.line("recv-reply", 0, 0, static_cast<uint64_t>(handle), code, 0, &st,
                        st == NO_ERROR ? reply->data() : nullptr, st == NO_ERROR ? reply->dataSize() : 0);
        }
        reply->setDataPosition(0);
    }
    if (st == FAILED_TRANSACTION) {
        __android_log_print(ANDROID_LOG_WARN, "binder",
                            "transaction %u to handle %d failed (refused by the driver or no buffer space "
                            "left at the receiver)\n",
                            code, handle);
    }
    return st;
}

void DriverTransport::executeReturn(DriverThread& t, uint32_t cmd, const uint8_t* p, size_t n) {
    switch (cmd) {
        case BR_TRANSACTION: {
            binder_transaction_data tr;
            // The payload is copied out before anything else, because p points into t.in and a
            // nested read would overwrite it. Its size needs no check of its own: nextReturn took
            // it from the same command word that the case matched.
            memcpy(&tr, p, sizeof tr);
            executeTransaction(t, tr);
            break;
        }
        case BR_INCREFS:
        case BR_ACQUIRE:
        case BR_RELEASE:
        case BR_DECREFS: {
            binder_ptr_cookie pc;
            memcpy(&pc, p, sizeof pc);
            mObjects.nodeCommand(t.out, cmd, pc, &t.urgent);
            break;
        }
        case BR_DEAD_BINDER: {
            binder_uintptr_t cookie;
            memcpy(&cookie, p, sizeof cookie);
            const sp<BpBinder> proxy = mObjects.deadBinder(t.out, cookie);
            // The releases queued by deadBinder leave before the recipients run, so one that looks
            // for a new context manager does not find the old reference on handle 0 still in
            // place.
            talk(t, false);
            if (proxy != nullptr) proxy->sendObituary();
            break;
        }
        case BR_SPAWN_LOOPER:
            spawnPooledThread(false);
            break;
        case BR_ERROR: {
            int32_t e;
            memcpy(&e, p, sizeof e);
            __android_log_print(ANDROID_LOG_WARN, "binder", "driver error %d\n", e);
            break;
        }
        case BR_REPLY: {  // a reply nobody waits for: only its buffer matters
            binder_transaction_data tr;
            memcpy(&tr, p, sizeof tr);
            t.out.put(BC_FREE_BUFFER, static_cast<binder_uintptr_t>(tr.data.ptr.buffer));
            break;
        }
        default:  // BR_NOOP, BR_OK, BR_CLEAR_DEATH_NOTIFICATION_DONE, and returns we have no use for
            (void)n;
            break;
    }
}

void DriverTransport::localDestroyed(BBinder* /*binder*/, uint64_t token) { mObjects.localDestroyed(token); }

void DriverTransport::proxyReleased(int32_t handle, BpBinder* proxy) {
    uint64_t cookie = 0;
    // False means that the references already went back with the death notice or that the proxy is
    // unknown. Sending them again could take counts that belong to a newer proxy of the handle.
    if (!mObjects.proxyReleased(handle, proxy, &cookie)) return;
    DriverThread& t = thread();
    const uint32_t h = static_cast<uint32_t>(handle);
    binder_handle_cookie hc;
    hc.handle = h;
    hc.cookie = cookie;
    t.out.put(BC_CLEAR_DEATH_NOTIFICATION, hc);
    t.out.put(BC_RELEASE, h);
    t.out.put(BC_DECREFS, h);
    talk(t, false);
}

void DriverTransport::executeTransaction(DriverThread& t, const binder_transaction_data& tr) {
    const bool oneway = (tr.flags & TF_ONE_WAY) != 0;
    Parcel data;
    const char* err = nullptr;
    status_t st = readParcel(t, tr, &data, &err);
    sp<BBinder> target;
    if (st == NO_ERROR) {
        // Target 0 stands for the context manager and is not looked up among the nodes. The strong
        // reference is taken under mLock, so the target stays alive after the lock is released.
        if (tr.target.ptr == 0) {
            std::lock_guard<std::mutex> lock(mLock);
            if (mIsContextManager && mContextObject != nullptr) target = mContextObject->localBinder();
        } else {
            target = mObjects.local(tr.target.ptr);
        }
        if (target == nullptr) {
            err = "no such object";
            st = DEAD_OBJECT;
        }
    }
    if (st != NO_ERROR) {
        __android_log_print(ANDROID_LOG_WARN, "binder", "refused transaction from pid %d: %s\n",
                            static_cast<int>(tr.sender_pid), err);
        t.out.put(BC_FREE_BUFFER, static_cast<binder_uintptr_t>(tr.data.ptr.buffer));
        // A synchronous caller is blocked until something comes back, so a refusal is answered
        // with the status; a one-way caller gets nothing.
        if (!oneway) {
            Parcel empty;
            sendReply(t, empty, st);
        }
        return;
    }
    if (mTrace.enabled()) {
        mTrace.line("recv-call", tr.sender_pid, mPid, tr.target.ptr, tr.code, tr.flags & TF_ONE_WAY, nullptr,
                    data.data(), data.dataSize());
    }
    // The sync buffer goes back at once; a one-way buffer only after the call
    // ran, since the driver holds the object's next one-way call until then.
    if (!oneway) t.out.put(BC_FREE_BUFFER, static_cast<binder_uintptr_t>(tr.data.ptr.buffer));
    Parcel reply;
    status_t result;
    {
        const uint32_t flags = oneway ? IBinder::FLAG_ONEWAY : 0;
        // caller lives for this block only. Its destructor has run before sendReply, whose wait
        // can execute further calls on this thread.
        CallingContext caller(IPCThreadState::self(), tr.sender_pid, tr.sender_euid, flags);
        result = target->transact(tr.code, data, oneway ? nullptr : &reply, flags);
    }
    if (oneway) {
        t.out.put(BC_FREE_BUFFER, static_cast<binder_uintptr_t>(tr.data.ptr.buffer));
        return;
    }
    if (mTrace.enabled()) {
        mTrace.line("send-reply", tr.sender_pid, mPid, tr.target.ptr, tr.code, 0, &result,
                    result == NO_ERROR ? reply.data() : nullptr, result == NO_ERROR ? reply.dataSize() : 0);
    }
    sendReply(t, reply, result);
}

void DriverTransport::sendReply(DriverThread& t, const Parcel& reply, status_t status) {
    DriverBuffer buf;
    // A reply that is too large or cannot be flattened still produces an answer: the status is
    // changed here and goes out in place of the data.
    if (status == NO_ERROR) {
        const size_t objects = ParcelAccess::objectCount(reply);
        if (reply.dataSize() + objects * sizeof(binder_size_t) > kDriverMaxTransactionBytes) {
            status = FAILED_TRANSACTION;
        } else if (buildDriverBuffer(reply,
                                     [this](const sp<IBinder>& b, flat_binder_object* o) { return mObjects.flatten(b, o); },
                                     &buf) != NO_ERROR) {
            status = BAD_VALUE;
        }
    }
    binder_transaction_data tr;
    memset(&tr, 0, sizeof tr);
    // Taken after the checks above, which may have changed status, and kept in a local because tr
    // points at it until waitForResponse has sent the command.
    int32_t code = status;
    if (status == NO_ERROR) {
        tr.data_size = buf.data.size();
        tr.offsets_size = buf.offsets.size() * sizeof(binder_size_t);
        tr.data.ptr.buffer = reinterpret_cast<uintptr_t>(buf.data.data());
        tr.data.ptr.offsets = reinterpret_cast<uintptr_t>(buf.offsets.data());
    } else {
        tr.flags = TF_STATUS_CODE;
        tr.data_size = sizeof code;
        tr.data.ptr.buffer = reinterpret_cast<uintptr_t>(&code);
    }
    t.out.put(BC_REPLY, tr);
    // The reply's bytes are read by the driver within this call.
    waitForResponse(t, nullptr, false);
}

sp<IBinder> DriverTransport::strongProxyForHandle(int32_t handle) {
    DriverThread& t = thread();
    sp<IBinder> p = mObjects.proxy(t.out, handle);
    // The references that proxy queued for a new handle are sent at once instead of waiting for
    // this thread's next call.
    talk(t, false);
    return p;
}

bool DriverTransport::isHandleAlive(int32_t handle) { return mObjects.isAlive(handle); }

sp<IBinder> DriverTransport::contextObject() {
    if (!mOpen) return nullptr;
    {
        // mLock is released before transact below: its wait can run incoming calls, and
        // executeTransaction locks mLock for target 0, which would deadlock on the same thread.
        std::lock_guard<std::mutex> lock(mLock);
        if (mIsContextManager) return mContextObject;
    }
    if (sp<BpBinder> p = mObjects.liveProxy(0)) return p;
    // Handle 0 always names the current context manager; a ping says whether
    // there is one before references are taken on it.
    Parcel ping, pong;
    if (transact(0, IBinder::PING_TRANSACTION, ping, &pong, 0) != NO_ERROR) return nullptr;
    return strongProxyForHandle(0);
}

bool DriverTransport::becomeContextManager(const sp<IBinder>& object) {
    if (!mOpen || object == nullptr || object->localBinder() == nullptr) return false;
    // A manager that just ended is let go by the driver a moment later.
    int rc = -EBUSY;
    // Only EBUSY is tried again: 200 rounds with 10 ms between them give an ended manager about
    // two seconds. Another error ends the loop at once.
    for (int i = 0; i < 200 && (rc = mDevice.setContextManager()) == -EBUSY; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rc != 0) {
        __android_log_print(ANDROID_LOG_ERROR, "binder", "cannot become the context manager: %s\n", strerror(-rc));
        return false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mContextObject = object;
    mIsContextManager = true;
    return true;
}

bool DriverTransport::isContextManager() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mIsContextManager;
}

void DriverTransport::startThreadPool() { mPool.start(); }

// The driver asks for a thread (BR_SPAWN_LOOPER) only below the maximum it
// was given, so every request is met.
void DriverTransport::spawnPooledThread(bool isMain) { mPool.spawn(isMain); }

status_t DriverTransport::setMaxThreads(size_t maxThreads) {
    mPool.setMax(maxThreads);
    if (mOpen && !mDevice.setMaxThreads(static_cast<uint32_t>(maxThreads))) return BAD_VALUE;
    return NO_ERROR;
}

size_t DriverTransport::maxThreads() const { return mPool.max(); }

void DriverTransport::joinThreadPool(bool isMain) {
    if (!mOpen) return;
    mPool.joined();
    IPCThreadState::self();
    DriverThread& t = thread();
    // BC_ENTER_LOOPER is for a thread that joins by itself, BC_REGISTER_LOOPER for one the driver
    // asked for and counts against its maximum. The command leaves with the first read below.
    t.out.put(isMain ? BC_ENTER_LOOPER : BC_REGISTER_LOOPER);
    for (;;) {
        if (t.inPos >= t.inSize) {
            // The same call writes what the last return queued, such as acknowledgements and the
            // buffer of a finished one-way call, and then waits for more work. That is why urgent
            // is not looked at here.
            const int rc = talk(t, true);
            if (rc < 0 && rc != -EAGAIN) {
                __android_log_print(ANDROID_LOG_ERROR, "binder", "pool thread leaves: %s\n", strerror(-rc));
                break;
            }
            continue;
        }
        uint32_t cmd;
        const uint8_t* p;
        size_t n;
        if (nextReturn(t, &cmd, &p, &n)) executeReturn(t, cmd, p, n);
    }
    // Tells the driver that this thread no longer takes work. The talk has no read, so no new call
    // is picked up on the way out.
    t.out.put(BC_EXIT_LOOPER);
    talk(t, false);
}

}  // namespace binder_internal
}  // namespace android
