// Console log sink: every __android_log_* call prints to standard output as
// "letter/tag( pid tid): text", one console line per text line.
#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Turns log calls into console lines. The formatting entry points write their text into a stack
// buffer and hand it on to __android_log_write, the one place that prints; it splits the text at
// newlines and puts the prefix before each piece. __android_log_assert takes the same path and
// then ends the process.
constexpr size_t kFormatBufferSize = 1024;  // longer formatted texts are cut
constexpr size_t kLineBufferSize = 128;     // at most 127 characters per line

char priorityLetter(int prio) {
    static const char kLetters[] = "VDIWEF";
    if (prio >= ANDROID_LOG_VERBOSE && prio <= ANDROID_LOG_FATAL) {
        // ANDROID_LOG_INFO is 4 and ANDROID_LOG_VERBOSE is 2, so index 2 gives 'I'.
        return kLetters[prio - ANDROID_LOG_VERBOSE];
    }
    return 'X';
}

}  // namespace

extern "C" {

int __android_log_write(int prio, const char* tag, const char* text) {
    const char priority = priorityLetter(prio);
    if (tag == nullptr) tag = "";
    if (text == nullptr) return 0;

    const char* end = text + strlen(text);
    const int pid = getpid();
    const int tid = static_cast<int>(syscall(SYS_gettid));
    char lineBuf[kLineBufferSize];
    // "a\n\nb" prints three lines, the middle one empty; "a\n" prints one, and an empty text none.
    // Without a newline last is end, so first moves past end and the loop stops.
    for (const char* first = text; first < end;) {
        const char* newline = static_cast<const char*>(memchr(first, '\n', end - first));
        const char* last = newline ? newline : end;
        size_t lineLen = last - first;
        // The rest of a long line is dropped, not wrapped: of 200 characters 127 are printed, as
        // first goes on from last.
        if (lineLen > kLineBufferSize - 1) lineLen = kLineBufferSize - 1;
        memcpy(lineBuf, first, lineLen);
        lineBuf[lineLen] = '\0';
        printf("%c/%8s( %d %d): %s\n", priority, tag, pid, tid, lineBuf);
        first = last + 1;
    }
    return 0;
}

int __android_log_buf_write(int /*bufID*/, int prio, const char* tag, const char* text) {
    return __android_log_write(prio, tag, text);
}

int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    char buf[kFormatBufferSize];
    vsnprintf(buf, sizeof buf, fmt, ap);
    return __android_log_write(prio, tag, buf);
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int result = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return result;
}

// Formats by itself because __android_log_vprint takes no buffer id to pass on.
int __android_log_buf_print(int bufID, int prio, const char* tag, const char* fmt, ...) {
    char buf[kFormatBufferSize];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return __android_log_buf_write(bufID, prio, tag, buf);
}

void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
    char buf[kFormatBufferSize];
    // A given format wins over the condition text, which is then not printed.
    if (fmt != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
    } else if (cond != nullptr) {
        snprintf(buf, sizeof buf, "Assertion failed: %s", cond);
    } else {
        snprintf(buf, sizeof buf, "Unspecified assertion failed");
    }
    __android_log_write(ANDROID_LOG_FATAL, tag, buf);
    // The line must reach a piped console before the process ends.
    fflush(stdout);
    abort();
}

}  // extern "C"
