// Transaction trace lines; the format is described in docs/binder.md.
#include "Trace.h"

#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace android {
namespace binder_internal {

// Picks the output once, from BINDER_TRACE, and then writes each traced transaction as one line of
// text. Unset, empty or 0 leaves mOut null, and so does a file that cannot be opened; line then
// returns at once. A value starting with a slash is a path to append to, and other values select
// stderr.
Trace::Trace() {
    const char* v = getenv("BINDER_TRACE");
    if (v == nullptr || *v == '\0' || strcmp(v, "0") == 0) return;
    if (v[0] == '/') {
        mOut = fopen(v, "ae");
        if (mOut != nullptr) setvbuf(mOut, nullptr, _IOLBF, 0);
    } else {
        mOut = stderr;
    }
}

void Trace::line(const char* direction, pid_t peer, pid_t owner, uint64_t token, uint32_t code,
                 uint32_t flags, const int32_t* status, const uint8_t* data, size_t size) {
    if (mOut == nullptr) return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(160 + size * 2);
    char head[224];
    char st[24] = "";
    if (status != nullptr) snprintf(st, sizeof st, " status=%d", *status);
    snprintf(head, sizeof head,
             "binder-trace %ld.%06ld pid=%d tid=%ld %s peer=%d target=%d:%016llx code=0x%08x flags=0x%x%s size=%zu ",
             static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec), getpid(),
             static_cast<long>(syscall(SYS_gettid)), direction, peer, owner,
             static_cast<unsigned long long>(token), code, flags, st, size);
    text += head;
    for (size_t i = 0; i < size; i++) {
        // High digit first: byte 0xA7 becomes a7.
        text += kHex[data[i] >> 4];
        text += kHex[data[i] & 15];
    }
    text += '\n';
    // One fputs for the whole line: stdio locks the stream per call, so lines from several threads
    // do not mix.
    fputs(text.c_str(), mOut);
}

}  // namespace binder_internal
}  // namespace android
