// What the wire recording is made of: marked values that differ from call to
// call, a text form of every value a side sends or sees, and a remote object
// that hands each request to a stub in the same process and keeps both
// parcels' bytes.
#pragma once

#include <binder/Binder.h>
#include <binder/IPCThreadState.h>
#include <binder/Parcel.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

namespace wirerecord {

// Values that change from one to the next, with high bits and signs set
// often, so a narrowing or a wrong width shows.
class Seed {
public:
    explicit Seed(uint32_t start) : n_(start) {}
    int64_t next() {
        ++n_;
        const uint64_t v = (static_cast<uint64_t>(n_) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(n_) << 9);
        return static_cast<int64_t>(v);
    }
    uint32_t count() const { return n_; }

private:
    uint32_t n_;
};

class Out {
public:
    void line(const std::string& s) {
        if (open_) text += "\n";
        text += s;
        open_ = true;
    }
    void put(const std::string& s) { text += " " + s; }
    void end() {
        if (open_) text += "\n";
        open_ = false;
    }
    std::string text;

private:
    bool open_ = false;
};

inline std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i && i % 4 == 0) s += '.';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s.empty() ? "-" : s;
}

inline void fillBytes(uint8_t* p, size_t n, Seed& s) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(s.next());
}
inline void dumpBytes(Out& o, const uint8_t* p, size_t n) { o.put("[" + hex(p, n) + "]"); }

inline void fillParcel(android::Parcel& p, Seed& s) {
    for (int i = 0; i < 3; ++i) p.writeInt32(static_cast<int32_t>(s.next()));
    p.setDataPosition(0);
}
inline void fillRequest(android::Parcel& p, const android::String16& descriptor, Seed& s) {
    p.writeInterfaceToken(descriptor);
    for (int i = 0; i < 3; ++i) p.writeInt32(static_cast<int32_t>(s.next()));
    p.setDataPosition(0);
}
// What is left to read, from the parcel's position.
inline void dumpParcel(Out& o, const android::Parcel& p) {
    const size_t at = p.dataPosition();
    o.put("parcel[" + hex(p.data() + at, p.dataSize() - at) + "]");
}

// A stub takes the caller's strict-mode word from each request; every call
// starts from the same one so that no call's bytes depend on the one before.
inline void freshThread() { android::IPCThreadState::self()->setStrictModePolicy(0); }

// Overload ranks: a declared record, then the kinds every side knows.
struct Other {};
struct Known : Other {};
struct Record : Known {};

template <class T>
auto fillAs(T& v, Seed& s, Record) -> decltype(fillRec(v, s)) {
    fillRec(v, s);
}
template <class T>
void fillAs(T& v, Seed& s, Known) {
    if constexpr (std::is_same_v<T, bool>) {
        v = (s.next() & 1) != 0;
    } else if constexpr (std::is_enum_v<T>) {
        v = static_cast<T>(s.next() & 1);
    } else if constexpr (std::is_integral_v<T>) {
        v = static_cast<T>(s.next());
    } else if constexpr (std::is_same_v<T, android::String8>) {
        v = android::String8(("s" + std::to_string(s.next() & 0xffff)).c_str());
    }
    // Anything else (binders, hand-written structures) stays as it is.
}
template <class T>
void fillAny(T& v, Seed& s) {
    fillAs(v, s, Record{});
}

template <class T>
auto dumpAs(Out& o, const T& v, Record) -> decltype(dumpRec(o, v)) {
    dumpRec(o, v);
}
template <class T>
void dumpAs(Out& o, const T& v, Known) {
    if constexpr (std::is_same_v<T, bool>) {
        o.put(v ? "true" : "false");
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        o.put(std::to_string(static_cast<long long>(v)));
    } else if constexpr (std::is_same_v<T, android::String8>) {
        o.put("\"" + std::string(v.string(), v.size()) + "\"");
    } else if constexpr (std::is_pointer_v<T>) {
        o.put(v ? "pointer" : "null");
    } else {
        o.put(sizeof(v) ? "?" : "");
    }
}
template <class T>
void dumpAs(Out& o, const android::sp<T>& v, Record) {
    o.put(v != nullptr ? "binder" : "null-binder");
}
template <class T>
void dumpAny(Out& o, const T& v) {
    dumpAs(o, v, Record{});
}
template <class T>
void dumpResult(Out& o, const T& v) {
    o.put("->");
    dumpAny(o, v);
}

// The remote end of a proxy: keeps the request's bytes, hands the request to
// the stub and keeps the reply's bytes and status.
class Loopback : public android::BBinder {
public:
    Loopback(android::sp<android::BBinder> stub, Out& o) : stub_(std::move(stub)), o_(o) {}

    android::status_t onTransact(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                                 uint32_t flags) override {
        o_.line("  request code=" + std::to_string(code) + " flags=" + std::to_string(flags));
        o_.put(hex(data.data(), data.dataSize()));
        android::Parcel request, answer;
        request.setData(data.data(), data.dataSize());
        request.setDataPosition(0);
        const android::status_t status = stub_->transact(code, request, &answer, flags);
        o_.line("  reply status=" + std::to_string(status));
        o_.put(hex(answer.data(), answer.dataSize()));
        if (reply != nullptr) {
            reply->setData(answer.data(), answer.dataSize());
            reply->setDataPosition(0);
        }
        return status;
    }

private:
    android::sp<android::BBinder> stub_;
    Out& o_;
};

}  // namespace wirerecord
