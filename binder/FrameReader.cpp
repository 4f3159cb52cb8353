// What comes in on a connection: bytes read with the reader role held
// (taken, parked and let go through ReaderRoles), decoded by the frame
// decoder, what each frame asks for carried out (the references it carries,
// a lane, a refusal), and the calls and replies handed to the Dispatcher.
#include <android/log.h>
#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>

#include <algorithm>

#include "FrameDecoder.h"
#include "ParcelAccess.h"
#include "SessionLimits.h"
#include "SocketTransport.h"

namespace android {
namespace binder_internal {

bool SocketTransport::readFrames(const sp<Connection>& conn, ThreadContext& t, Items& out, ReadError* err,
                                 bool wait) {
    Connection& c = *conn;
    for (;;) {
        // A read goes to the thread's block and is parsed there; only a
        // frame not yet complete is kept with the connection, so an idle
        // connection holds no buffer.
        const bool partial = c.inLen > 0;
        ReadBlock& block = partial ? c.in : t.readBuffer;
        size_t want = kReadChunk;
        bool large = false;
        if (partial && c.inLen >= sizeof(FrameHeader)) {
            FrameHeader h;
            memcpy(&h, c.in.data(), sizeof h);
            // A large frame's rest is read into its own block in one go,
            // and no further, so that its parcel can take the block over.
            if (h.length <= kMaxFrameBody && sizeof h + h.length > c.inLen + kReadChunk) {
                want = sizeof h + h.length - c.inLen;
                large = true;
            }
        }
        const size_t have = partial ? c.inLen : 0;
        if (!block.reserve(have + want)) {
            *err = "no memory to read into";
            return true;
        }
        uint8_t* buf = block.data() + have;
        const size_t space = large ? want : block.capacity() - have;
        Sender from;
        const ssize_t n = c.channel.receive(buf, space, wait, &from);
        if (n > 0) {
            wait = false;
            // A descriptor belongs to the lane frame these bytes hold or begin;
            // one the kernel could not give us leaves its place (-1), so that
            // the frame is refused by itself and the connection stays.
            if (from.fd >= 0) {
                c.inFds.push_back(from.fd);
            } else if (from.lostDescriptors) {
                c.inFds.push_back(-1);
            }
            if (from.extraDescriptors) {
                *err = "lane frame with more than one descriptor";
                return true;
            }
            if (from.pid == 0) {
                // Only bytes written before the lane was taken up (and its
                // credentials asked for) come without them: on a lane a peer
                // gave us they would speak with the connection's identity,
                // not the writer's, so they end the lane.
                if (c.base != nullptr && !c.madeHere) {
                    *err = "lane used before it was taken up";
                    return true;
                }
                from = Sender{c.peerPid, c.peerUid, -1, false, false};
            }
            ReadError parseErr;
            const size_t len = have + static_cast<size_t>(n);
            // The last frame's parcel may take the block, and then nothing is left.
            const size_t used = parseFrames(conn, block.data(), len, from, out, &parseErr, &block);
            if (partial) {
                c.inLen = len - used;
                if (c.inLen == 0) {
                    c.in.reset();
                } else if (used > 0) {
                    memmove(c.in.data(), c.in.data() + used, c.inLen);
                }
            } else if (used < len) {
                if (used == 0 && len >= kAdoptBytes) {
                    c.in.swap(t.readBuffer);  // a large frame that began the read: kept where it is
                } else if (c.in.reserve(len - used)) {
                    memcpy(c.in.data(), t.readBuffer.data() + used, len - used);
                } else if (!parseErr) {
                    parseErr = "no memory to read into";
                }
                c.inLen = len - used;
            }
            // Only an unfinished lane frame may leave its descriptor waiting.
            if (!parseErr && c.inFds.size() > (c.inLen > 0 ? 1u : 0u)) {
                parseErr = "descriptor without a lane frame";
            }
            if (parseErr) {
                *err = parseErr;
                return true;
            }
            if (static_cast<size_t>(n) == space) continue;  // there may be more
            return true;
        }
        if (n == 0) {
            if (c.inLen != 0) {
                *err = "truncated frame";
            } else {
                err->end = ReadEnd::kClosed;
            }
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait) return false;  // the wait ran out with nothing read
        } else if (errno == ECONNRESET) {
            // Gone with bytes of ours unread: an exit like any other, unless
            // it left a frame unfinished.
            if (c.inLen != 0) {
                *err = "truncated frame";
            } else {
                err->end = ReadEnd::kReset;
            }
        } else {
            *err = "read failed";
        }
        return true;
    }
}

// A lane made here is used once its greeting came: the opener reads it.
ReadError SocketTransport::awaitGreeting(const sp<Connection>& lane, ThreadContext& t) {
    ReadError err;
    while (!err && !lane->helloSeen.load()) {
        Items items;
        readFrames(lane, t, items, &err, true);
        if (!items.empty() && !err) err = "lane used before its greeting";
    }
    return err;
}

size_t SocketTransport::parseFrames(const sp<Connection>& conn, const uint8_t* data, size_t len,
                                    const Sender& from, Items& out, ReadError* err, ReadBlock* block) {
    size_t off = 0;
    DecodedFrame frame;
    while (!*err) {
        // Read again for every frame: a greeting changes it for the next.
        const DecodeState state{conn->helloSeen.load(std::memory_order_relaxed), conn->base != nullptr};
        size_t used = 0;
        DecodeError wrong = DecodeError::kNone;
        if (decodeFrame(data + off, len - off, state, &frame, &used, &wrong) != DecodeResult::kFrame) {
            if (wrong != DecodeError::kNone) *err = describe(wrong);
            break;
        }
        // A large payload that ends the bytes stays where it was read: its
        // parcel takes the block.
        const bool keep = block != nullptr && off + used == len && frame.dataSize >= kAdoptBytes &&
                          (frame.kind == DecodedFrame::Kind::kTransaction || frame.kind == DecodedFrame::Kind::kReply);
        handleFrame(conn, frame, from, out, err, keep ? block : nullptr);
        off += used;
    }
    return off;
}

void SocketTransport::handleFrame(const sp<Connection>& conn, DecodedFrame& f, const Sender& from, Items& out,
                                  ReadError* err, ReadBlock* block) {
    switch (f.kind) {
        case DecodedFrame::Kind::kHello:
            conn->helloSeen = true;
            if (conn->holdsUngreetedPlace.exchange(false)) mServer.greeted(conn->peerUid);
            return;
        case DecodedFrame::Kind::kTransaction: {
            const TransactionHeader& h = f.call;
            const bool oneway = (h.flags & IBinder::FLAG_ONEWAY) != 0;
            if (!oneway && conn->callsInFlight.load() >= kMaxCallsInFlight) {
                *err = "too many calls at once";
                return;
            }
            const size_t cost = f.cost();
            auto item = std::make_unique<Incoming>();
            item->kind = Incoming::kTransaction;
            item->token = h.token;
            item->code = h.code;
            item->flags = h.flags;
            item->targetTid = h.targetTid;
            item->callerPid = from.pid;
            item->callerUid = from.uid;
            item->cost = cost;
            item->chain.resize(h.chainCount);
            if (h.chainCount != 0) memcpy(item->chain.data(), f.chain, h.chainCount * sizeof(ChainLink));
            const Resolve r = resolveObjects(conn, f, item->parcel, block);
            if (h.token == 0) {
                std::lock_guard<std::mutex> lock(mLock);
                if (mIsContextManager) item->target = mContextObject;
            } else {
                item->target = mObjects.givenTo(h.token, homeOf(conn)->id);
            }
            if (item->target == nullptr) {
                refuseCall(conn, h, cost, "call to an object the peer was never given");
                return;
            }
            if (r == Resolve::kRefused) {
                refuseCall(conn, h, cost, "call carrying an object the peer was never given");
                return;
            }
            // Counted from here: the item's end is the call's answer.
            if (!oneway) {
                conn->callsInFlight++;
                item->seq = h.seq;
            }
            item->conn = conn;
            out.push_back(std::move(item));
            return;
        }
        case DecodedFrame::Kind::kReply: {
            auto item = std::make_unique<Incoming>();
            item->kind = Incoming::kReply;
            item->conn = conn;
            item->seq = f.reply.seq;
            item->status = f.reply.status;
            if (resolveObjects(conn, f, item->parcel, block) == Resolve::kRefused) {
                // The call fails; its caller reads zeros, and the connection stays.
                __android_log_print(ANDROID_LOG_WARN, kTag,
                                    "reply from pid %d carries an object it was never given: call failed\n",
                                    conn->peerPid);
                ParcelAccess::assign(item->parcel, nullptr, 0);
                item->status = FAILED_TRANSACTION;
            }
            out.push_back(std::move(item));
            return;
        }
        case DecodedFrame::Kind::kLane:
            mConns.adoptLane(conn, err);
            return;
        case DecodedFrame::Kind::kRef:
            handleRefFrame(conn, f.command, f.ref, err);
            return;
    }
}

// A call that cannot be proven to name only objects the sender was given
// fails by itself, as the driver fails a transaction with an invalid handle.
void SocketTransport::refuseCall(const sp<Connection>& conn, const TransactionHeader& h, size_t cost,
                                 const char* why) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "refused a call from pid %d: %s\n", conn->peerPid, why);
    if ((h.flags & IBinder::FLAG_ONEWAY) != 0) {
        mDispatcher.onewayDone(conn, h.token, cost);
        return;
    }
    const Parcel empty;
    mDispatcher.sendReply(conn, h.seq, FAILED_TRANSACTION, empty, h.token, h.code, h.flags);
}

void SocketTransport::handleRefFrame(const sp<Connection>& conn, uint32_t command, const RefFrame& f,
                                     ReadError* err) {
    if (command == CMD_ONEWAY_DONE) {
        std::lock_guard<std::mutex> lock(conn->lock);
        auto it = conn->onewaySent.find(f.token);
        if (it == conn->onewaySent.end()) return;
        it->second -= std::min<size_t>(it->second, f.count);
        if (it->second == 0) conn->onewaySent.erase(it);
        conn->onewayFullLogged = false;
        return;
    }
    if (f.token == 0) return;  // the context object is not counted
    const char* why = nullptr;
    switch (mObjects.applyRefFrame(command, f.token, f.count, conn->id, &why)) {
        case ObjectTable::RefResult::kDone:
            return;
        case ObjectTable::RefResult::kRefused:
            // Names an object this process does not have: perhaps forged by
            // a third process; the peer that passed it on is not at fault.
            __android_log_print(ANDROID_LOG_WARN, kTag, "pid %d: %s, refused\n", conn->peerPid, why);
            return;
        case ObjectTable::RefResult::kBroken:
            *err = why;
            return;
    }
}

SocketTransport::Resolve SocketTransport::resolveObjects(const sp<Connection>& conn, const DecodedFrame& frame,
                                                         Parcel& parcel, ReadBlock* block) {
    // The object table was checked with the frame.
    const uint32_t* offsets = frame.offsets.data();
    const size_t count = frame.offsets.size();
    if (block != nullptr) {
        // The frame's parcel bytes and its object table end the block.
        const size_t at = static_cast<size_t>(frame.data - block->data());
        const size_t end = at + frame.dataSize + count * sizeof(uint32_t);
        uint8_t* start = block->release(end);
        ParcelAccess::adopt(parcel, start, start + at, frame.dataSize, end - at);
    } else {
        ParcelAccess::assign(parcel, frame.data, frame.dataSize);
    }
    const uint8_t* data = parcel.data();
    for (size_t i = 0; i < count; i++) {
        const size_t off = offsets[i];
        FlatBinder f;
        memcpy(&f, data + off, sizeof f);
        const pid_t owner = static_cast<pid_t>(f.ownerPid);
        sp<IBinder> b;
        if (owner == mPid) {
            if (f.token == 0) {
                std::lock_guard<std::mutex> lock(mLock);
                if (mIsContextManager) b = mContextObject;
            } else {
                b = mObjects.givenTo(f.token, homeOf(conn)->id);
            }
            if (b == nullptr) return Resolve::kRefused;
        } else if (owner == conn->peerPid) {
            b = proxyFor(homeOf(conn), f.token);
        } else {
            // Handed on by a third process: take up the reference at the
            // owner, which refuses it by itself when it was never handed on.
            sp<Connection> ownerConn = mConns.connectionTo(owner);
            if (!ownerConn->gone() && f.token != 0) mConns.sendRef(ownerConn, CMD_CLAIM, f.token, 1);
            b = proxyFor(ownerConn, f.token);
        }
        ParcelAccess::addObject(parcel, off, b);
    }
    return Resolve::kOk;
}

void SocketTransport::parkTimerFired() {
    std::vector<sp<Connection>> conns;
    mConns.forEach([&](const sp<Connection>& c) { conns.push_back(c); });
    mReaders.parkTimerFired(conns);
}

// Serves what came on a connection this thread parked, until a read brings
// no call for it to run; then the connection is watched again. The read waits
// on the socket for the next call of the burst or stream, up to the
// connection's receive timeout, as a plain socket server would, instead of
// going back to epoll and being woken there.
void SocketTransport::resumeParked(const sp<Connection>& conn, ThreadContext& t) {
    for (;;) {
        if (!mReaders.resume(conn, t)) return;
        std::unique_ptr<Incoming> mine = readAndDispatch(conn, t, true, true);
        if (mine == nullptr) return;
        mPool.maybeSpawn();
        mDispatcher.execute(t, std::move(mine));
    }
}

void SocketTransport::readEnded(const sp<Connection>& conn, const ReadError& err) {
    switch (err.end) {
        case ReadEnd::kNone:
            return;
        case ReadEnd::kClosed:
            mConns.connectionDied(conn, nullptr, true);
            return;
        case ReadEnd::kReset:
            mConns.connectionDied(conn, nullptr);
            return;
        case ReadEnd::kFault:
            mConns.connectionDied(conn, err.reason);
            return;
    }
}

void SocketTransport::handleReadable(const sp<Connection>& conn, ThreadContext& t, Items& runnable,
                                     bool keepOne) {
    if (!mReaders.takeForEvent(conn)) return;
    std::unique_ptr<Incoming> mine = readAndDispatch(conn, t, keepOne && runnable.empty());
    if (mine != nullptr) runnable.push_back(std::move(mine));
}

// With the reader role held: reads (wait: blocking, for the next call of a
// burst), sorts, and lets go of the role, parked when the call kept to run is
// one-way or part of a burst.
std::unique_ptr<Incoming> SocketTransport::readAndDispatch(const sp<Connection>& conn, ThreadContext& t,
                                                           bool keepOne, bool wait) {
    Items items;
    ReadError err;
    if (!readFrames(conn, t, items, &err, wait)) {
        mReaders.release(conn, true);
        return nullptr;
    }
    std::unique_ptr<Incoming> mine = mDispatcher.dispatch(items, &t, keepOne);
    if (err) readEnded(conn, err);
    // A synchronous call leaves the connection to epoll while it runs, so
    // that another thread reads the next call at once; within a burst it is
    // parked as a one-way call is, and its thread waits on it afterwards.
    if (mine != nullptr && !err &&
        ((mine->flags & IBinder::FLAG_ONEWAY) != 0 || wait ||
         nowNs() - conn->lastReplyAt.load(std::memory_order_relaxed) < kBurstGapNs)) {
        mReaders.park(conn, t);
    } else {
        mReaders.release(conn, true);
    }
    return mine;
}

}  // namespace binder_internal
}  // namespace android
